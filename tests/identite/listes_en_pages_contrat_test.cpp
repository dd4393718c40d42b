// The identity area's long lists read a page at a time, in both stores: the start and the pages give
// the whole read's records in its order whatever cuts the pages (a number of records or of bytes),
// a record deleted between two pages is skipped, and one created after the start is not in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/secrets.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;

// A list being read, its records named by their keys.
struct Tirage {
  // Reads one more page on each call and returns its keys in page order. A failed read also gives
  // an empty vector, after recording a test failure.
  std::function<std::vector<std::string>()> Suivante;
  std::function<bool()> Finie;
};

// Hides the record type behind plain keys, so that lists of accounts, orphan objects and sessions
// go through the same test loops. The member pointer picks the key out of a record.
template <class T>
Tirage Tirer(ListeEnPages<T> l, std::string T::* cle) {
  // Both closures must move and question the same reader, and std::function needs copyable
  // captures: hence a shared pointer. Copies of a Tirage therefore share one reading position, and
  // the reader lives as long as the last closure.
  auto liste = std::make_shared<ListeEnPages<T>>(std::move(l));
  return {[liste, cle] {
            std::vector<std::string> cles;
            auto page = liste->Suivante(Contexte{});
            EXPECT_TRUE(page) << (page ? "" : page.error().Message());
            if (page) {
              for (const T& e : *page) { cles.push_back(e.*cle); }
            }
            return cles;
          },
          [liste] { return liste->Finie(); }};
}

// Declared ahead because the signatures in Famille take the fixture by reference, while the
// fixture's own definition comes later.
class ContratListesEnPages;

// One list of the area: how a test makes, removes and reads its records.
struct Famille {
  std::string Nom;
  // The list's i-th record, its text growing with i; its key.
  std::function<std::string(ContratListesEnPages&, int)> Creer;
  // Returns nothing, which the ASSERT_TRUE in its lambdas requires: a fatal assertion leaves the
  // lambda with a bare return.
  std::function<void(ContratListesEnPages&, const std::string&)> Supprimer;
  std::function<std::vector<std::string>(ContratListesEnPages&)> Entiere;
  std::function<Tirage(ContratListesEnPages&, BornePage)> EnPages;
};

class ContratListesEnPages : public ContratRacine<Depot> {
 protected:
  void SetUp() override {
    ContratRacine<Depot>::SetUp();
    // A fatal failure in the base SetUp returns from that function alone. Without this check the
    // next line would go on to use a store that may not have been set up.
    if (HasFatalFailure()) { return; }
    // The sessions family hangs its records on this account. It is also in the accounts list,
    // which therefore holds more than the records a test creates there.
    titulaire = creerCompte("titulaire@exemple.fr", "T");
  }

 public:
  // The families' functions take the fixture from outside it.
  using ContratRacine<Depot>::ctx;
  using ContratRacine<Depot>::depot;

  // Returns the identifier the store gave the account. A failed creation makes value() throw,
  // which ends the test here rather than handing an empty key to the later steps.
  std::string creerCompte(const std::string& email, const std::string& prenom) {
    Compte c;
    c.Prenom = prenom;
    c.InitialePublique = "X";
    c.EmailPrincipal = email;
    c.Statut = "cree";
    return depot->CreerCompte(ctx, c).value().ID;
  }
  // The whole list's keys, as the whole read gives them.
  template <class T>
  static std::vector<std::string> Cles(const std::vector<T>& v, std::string T::* cle) {
    std::vector<std::string> cles;
    for (const T& e : v) { cles.push_back(e.*cle); }
    return cles;
  }

  std::string titulaire{};
};

std::vector<Famille> Familles() {
  using C = ContratListesEnPages;
  return {
      {.Nom = "comptes",
       .Creer =
           [](C& t, int i) {
             // The index makes the address distinct, and the first name carries the size: 10
             // letters for i = 0, 82 for i = 8.
             return t.creerCompte("c" + std::to_string(i) + "@exemple.fr", std::string(10 + 9 * i, 'p'));
           },
       .Supprimer = [](C& t, const std::string& id) { ASSERT_TRUE(t.depot->SupprimerCompte(t.ctx, id)); },
       .Entiere = [](C& t) { return C::Cles(t.depot->TousLesComptes(t.ctx).value(), &Compte::ID); },
       .EnPages =
           [](C& t, BornePage b) {
             // The closures below run after this lambda has returned, so they capture a copy of
             // the store pointer, not the local or the fixture. The store itself must outlive the
             // reading.
             Depot* d = t.depot;
             return Tirer(ListeEnPages<Compte>(
                              [d](const Contexte& ctx, const BornePage& bp) { return d->DebutTousLesComptes(ctx, bp); },
                              [d](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& bp) {
                                return d->ComptesParIDs(ctx, ids, bp);
                              },
                              &Compte::ID, b),
                          &Compte::ID);
           }},
      {.Nom = "objets orphelins",
       .Creer =
           [](C& t, int i) {
             // The index inside the path keeps the keys distinct whatever the padding, and the
             // padding makes them longer as i grows. The key serves both as the record's text and
             // as its name in the comparisons.
             const std::string cle = "videos/" + std::to_string(i) + "/" + std::string(9 * i, 'k');
             EXPECT_TRUE(t.depot->NoterObjetOrphelin(t.ctx, cle, "suppression refusée"));
             // Noted at distinct instants, so that the journal's order is the order noted in both stores.
             std::this_thread::sleep_for(2ms);
             return cle;
           },
       .Supprimer = [](C& t, const std::string& cle) { ASSERT_TRUE(t.depot->SupprimerObjetOrphelin(t.ctx, cle)); },
       .Entiere = [](C& t) { return C::Cles(t.depot->ObjetsOrphelins(t.ctx).value(), &identite::ObjetOrphelin::Cle); },
       .EnPages =
           [](C& t, BornePage b) {
             Depot* d = t.depot;
             return Tirer(
                 ListeEnPages<identite::ObjetOrphelin>(
                     [d](const Contexte& ctx, const BornePage& bp) { return d->DebutObjetsOrphelins(ctx, bp); },
                     [d](const Contexte& ctx, const std::vector<std::string>& cles, const BornePage& bp) {
                       return d->ObjetsOrphelinsParCles(ctx, cles, bp);
                     },
                     &identite::ObjetOrphelin::Cle, b),
                 &identite::ObjetOrphelin::Cle);
           }},
      {.Nom = "sessions",
       .Creer =
           [](C& t, int i) {
             identite::Session s;
             // The hash depends on i, so it finds this very session again below, when its
             // identifier is read back.
             s.JetonHash = Sha256Hex("jeton " + std::to_string(i));
             s.CompteID = t.titulaire;
             s.ExpireLe = std::chrono::system_clock::now() + 24h;
             s.Appareil = std::string(10 + 9 * i, 'a');
             EXPECT_TRUE(t.depot->CreerSession(t.ctx, s));
             // Creation reports success or failure, so the identifier is read back from the store.
             // The first value() unwraps the call's result, the second the optional session;
             // either throws if there is nothing in it.
             return t.depot->SessionParJeton(t.ctx, s.JetonHash).value().value().ID;
           },
       .Supprimer =
           [](C& t, const std::string& id) {
             // The value inside the result is asserted, not just the call's success, so a call
             // that succeeds but reports a false value fails the test.
             ASSERT_TRUE(t.depot->SupprimerSessionDuCompte(t.ctx, t.titulaire, id).value());
           },
       .Entiere =
           [](C& t) { return C::Cles(t.depot->SessionsDuCompte(t.ctx, t.titulaire).value(), &identite::Session::ID); },
       .EnPages =
           [](C& t, BornePage b) {
             Depot* d = t.depot;
             // Copied by value into the closure, which is called for the start of the list after
             // this lambda's locals are gone.
             const std::string compte = t.titulaire;
             return Tirer(ListeEnPages<identite::Session>(
                              [d, compte](const Contexte& ctx, const BornePage& bp) {
                                return d->DebutSessionsDuCompte(ctx, compte, bp);
                              },
                              [d](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& bp) {
                                return d->SessionsParIDs(ctx, ids, bp);
                              },
                              &identite::Session::ID, b),
                          &identite::Session::ID);
           }},
  };
}

// Creations use the indices 0 to 8. The second test reuses the constant itself as index 9, which
// gives its late record a key none of the others has.
constexpr int kRecords = 9;

// Pages cut by their count, by their bytes (a record's text is 10 + 9 i bytes at least), or not at all.
TEST_P(ContratListesEnPages, LesPagesDonnentLaListeEntiereDansSonOrdre) {
  for (const Famille& f : Familles()) {
    SCOPED_TRACE(f.Nom);
    for (int i = 0; i < kRecords; ++i) { f.Creer(*this, i); }
    const std::vector<std::string> entiere = f.Entiere(*this);
    // At least, not exactly: the accounts list also contains the holder made in SetUp.
    ASSERT_GE(entiere.size(), static_cast<std::size_t>(kRecords));
    struct Cas {
      BornePage borne;
      std::size_t pagesAuMoins;
    };
    // Nine records two at a time need five pages. With 256 records allowed, the 60 bytes do the
    // cutting: texts growing from about 10 to 82 bytes add up to some 400, far more than two such
    // pages hold. The default bound must take the list whole.
    for (const Cas& c : {Cas{{.Records = 2}, 5}, Cas{{.Records = 256, .Octets = 60}, 3}, Cas{{}, 1}}) {
      SCOPED_TRACE(c.borne.Records);
      Tirage t = f.EnPages(*this, c.borne);
      std::vector<std::string> lues;
      std::size_t pages = 0;
      // The cap on pages turns a reader that never finishes, for instance one whose reads keep
      // failing, into a failed comparison instead of a hung test.
      while (!t.Finie() && pages < 100) {
        const std::vector<std::string> page = t.Suivante();
        EXPECT_FALSE(page.empty()) << "page " << pages;
        lues.insert(lues.end(), page.begin(), page.end());
        ++pages;
      }
      // Comparing the joined pages with the whole read catches a lost record, a repeated one and a
      // wrong order at once.
      EXPECT_EQ(lues, entiere);
      EXPECT_GE(pages, c.pagesAuMoins);
      if (c.pagesAuMoins == 1) { EXPECT_EQ(pages, 1u) << "a list within one page is one read"; }
    }
  }
}

TEST_P(ContratListesEnPages, UnRecordSupprimeEntreDeuxPagesManqueEtUnNouveauNyEstPas) {
  for (const Famille& f : Familles()) {
    SCOPED_TRACE(f.Nom);
    std::vector<std::string> cles;
    for (int i = 0; i < kRecords; ++i) { cles.push_back(f.Creer(*this, i)); }
    // The whole read is taken before any change and gives the store's own order, which need not be
    // the order of creation. Positions in it tell which page a record falls on.
    std::vector<std::string> attendues = f.Entiere(*this);
    Tirage t = f.EnPages(*this, {.Records = 3});
    // The first page is read before the store changes, so the list has started by then. It covers
    // positions 0 to 2; position 4 falls in the second page, 3 to 5, still unread.
    std::vector<std::string> lues = t.Suivante();
    ASSERT_EQ(lues.size(), 3u);
    // One record of the next page and one of the last go; a record comes.
    const std::string deLaSuivante = attendues[4], deLaDerniere = attendues[attendues.size() - 1];
    f.Supprimer(*this, deLaSuivante);
    f.Supprimer(*this, deLaDerniere);
    const std::string nouveau = f.Creer(*this, kRecords);
    // Unlike the first test, an empty page is accepted here: with ten accounts, the fourth page
    // would hold just the last one, which has been deleted.
    while (!t.Finie()) {
      const std::vector<std::string> page = t.Suivante();
      lues.insert(lues.end(), page.begin(), page.end());
    }
    // Removing the two keys from the earlier read keeps the rest in order: nine records leave
    // seven, the three already read and four still to come.
    std::erase(attendues, deLaSuivante);
    std::erase(attendues, deLaDerniere);
    EXPECT_EQ(lues, attendues);
    EXPECT_EQ(std::count(lues.begin(), lues.end(), nouveau), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratListesEnPages,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
