// The glossary's repository on both stores: the working list and its duplicate test, the order of
// each store, numbered publications and their snapshots, and publications released together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/commun/glossaire.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using commun::TermeGlossaire;
using soutien::Sorte;
using namespace std::chrono_literals;

// Runs one set of expectations against the memory store and the PostgreSQL store, the test
// parameter choosing which. The tests write through the repository, then compare two views:
// termes() gives the working list, photo() the snapshot of the latest publication. A change to a
// term must reach the first at once and the second only through PublierGlossaire. Where the stores
// differ, in sort order and in what concurrent publications do, SurPg() selects the expectation.
class ContratGlossaire : public soutien::RacineDepot {
 protected:
  // A refused insertion is recorded without stopping the test, and a default term is returned in
  // its place. The error is read only when the expectation fails, so never on a result that holds
  // a term.
  TermeGlossaire ajouter(std::string terme, std::string danse = "") {
    auto t = depot->AjouterTermeGlossaire(ctx, {.Terme = std::move(terme), .Danse = std::move(danse)});
    EXPECT_TRUE(t) << t.error().Message();
    return t ? *t : TermeGlossaire{};
  }
  std::vector<std::string> termes() {
    std::vector<std::string> v;
    // Held in a local so that the terms outlive the loop that reads them.
    const auto lus = depot->TermesGlossaire(ctx).value();
    for (const TermeGlossaire& t : lus) { v.push_back(t.Terme); }
    return v;
  }
  // Each entry is term, slash, dance, so a term without a dance ends in a slash: "enchufla/". The
  // list is empty both before any publication and after one with no active term; a test that must
  // tell them apart asks GlossairePublie.
  std::vector<std::string> photo() {
    std::vector<std::string> v;
    auto p = depot->GlossairePublie(ctx).value();
    if (p) {
      for (const commun::TermePublie& t : p->Termes) { v.push_back(t.Terme + "/" + t.Danse); }
    }
    return v;
  }
};

TEST_P(ContratGlossaire, UnTermeEgalAuxCassesPresNEntrePasMemeEteint) {
  const TermeGlossaire t = ajouter("sombrero", "salsa");
  EXPECT_TRUE(t.Actif);
  EXPECT_FALSE(t.ID.empty());
  auto lu = depot->TermesGlossaire(ctx).value();
  ASSERT_EQ(lu.size(), 1u);
  // CreeLe is compared too: the instant the insertion returned must equal the one read back, with
  // no precision lost in storage.
  EXPECT_EQ(std::tie(lu[0].ID, lu[0].Terme, lu[0].Danse, lu[0].Actif, lu[0].CreeLe),
            std::tie(t.ID, t.Terme, t.Danse, t.Actif, t.CreeLe));
  ASSERT_TRUE(depot->ActiverTermeGlossaire(ctx, t.ID, false).value());
  for (const std::string doublon : {"Sombrero", "SOMBRERO"}) {
    // The duplicate carries no dance while the stored term has "salsa", so the spelling alone
    // decides, not the pair.
    auto r = depot->AjouterTermeGlossaire(ctx, {.Terme = doublon});
    ASSERT_FALSE(r) << doublon;
    EXPECT_TRUE(r.error().est(commun::ErrTermeExiste)) << doublon;
  }
  EXPECT_EQ(termes(), std::vector<std::string>{"sombrero"});
  // An unknown identifier is not an error: the call succeeds and holds false.
  EXPECT_FALSE(depot->ActiverTermeGlossaire(ctx, "00000000-0000-4000-8000-000000000000", true).value());
}

TEST_P(ContratGlossaire, ChaqueStoreOrdonneLaListeEtLaPhotoSelonSaRegle) {
  // Added in an order that matches neither store's rule, so a list returned in insertion order
  // would fail. By first byte, A is 41, Z is 5A and é begins with C3 in UTF-8, which puts éventail
  // last in memory.
  for (const char* t : {"Zapateo", "éventail", "Abanico"}) { ajouter(t); }
  ASSERT_TRUE(depot->PublierGlossaire(ctx, "admin@exemple.fr"));
  // PostgreSQL by recall key; memory by raw bytes, accented letters after z.
  const std::vector<std::string> attendu = SurPg() ? std::vector<std::string>{"Abanico", "éventail", "Zapateo"}
                                                   : std::vector<std::string>{"Abanico", "Zapateo", "éventail"};
  EXPECT_EQ(termes(), attendu);
  std::vector<std::string> photoAttendue;
  for (const std::string& t : attendu) { photoAttendue.push_back(t + "/"); }
  EXPECT_EQ(photo(), photoAttendue);
}

TEST_P(ContratGlossaire, ChaquePublicationFigeLesTermesActifsSousLeNumeroSuivant) {
  // Having no publication yet is a successful answer holding an empty optional.
  EXPECT_FALSE(depot->GlossairePublie(ctx).value().has_value());
  EXPECT_TRUE(depot->VersionsGlossaire(ctx).value().empty());
  const TermeGlossaire abanico = ajouter("abanico", "salsa");
  ajouter("dile que no", "salsa");
  auto v1 = depot->PublierGlossaire(ctx, "Admin@Exemple.fr");
  ASSERT_TRUE(v1) << v1.error().Message();
  // The publisher's address comes back with its capitals, exactly as passed in.
  EXPECT_EQ(std::tie(v1->Numero, v1->NbTermes, v1->PubliePar), std::make_tuple(1, 2, std::string("Admin@Exemple.fr")));
  ASSERT_TRUE(depot->PublierGlossaire(ctx, "b@exemple.fr"));  // nothing changed: same snapshot, next number
  EXPECT_EQ(photo(), (std::vector<std::string>{"abanico/salsa", "dile que no/salsa"}));

  // Edits show at the next publication only.
  ajouter("enchufla");
  ASSERT_TRUE(depot->ActiverTermeGlossaire(ctx, abanico.ID, false).value());
  EXPECT_EQ(depot->GlossairePublie(ctx).value()->Version.Numero, 2);
  EXPECT_EQ(photo().size(), 2u);
  ASSERT_TRUE(depot->PublierGlossaire(ctx, "b@exemple.fr"));
  // The third snapshot loses abanico, switched off, and gains enchufla, so it still counts two
  // terms.
  EXPECT_EQ(photo(), (std::vector<std::string>{"dile que no/salsa", "enchufla/"}));

  const auto tous = depot->TermesGlossaire(ctx).value();
  for (const TermeGlossaire& t : tous) {
    // Only the success of the call is checked, since abanico is already off when the loop reaches
    // it.
    ASSERT_TRUE(depot->ActiverTermeGlossaire(ctx, t.ID, false));
  }
  auto vide = depot->PublierGlossaire(ctx, "b@exemple.fr");
  ASSERT_TRUE(vide);
  // A publication with no active term is accepted and takes number 4, which leaves the public
  // glossary empty.
  EXPECT_EQ(std::tie(vide->Numero, vide->NbTermes), std::make_tuple(4, 0));
  EXPECT_TRUE(photo().empty());

  auto versions = depot->VersionsGlossaire(ctx).value();
  std::vector<std::tuple<std::int64_t, std::int64_t>> lues;
  for (const auto& v : versions) { lues.emplace_back(v.Numero, v.NbTermes); }
  // Versions come oldest first, each with the count fixed when it was published.
  EXPECT_EQ(lues, (std::vector<std::tuple<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}, {3, 2}, {4, 0}}));
  EXPECT_EQ(versions[0].PublieLe, v1->PublieLe);
}

// Publications released together: never two under one number, and a publication that fails leaves
// neither its row nor any of its snapshot.
TEST_P(ContratGlossaire, DesPublicationsSimultaneesNePartagentJamaisUnNumero) {
  for (const char* t : {"abanico", "enchufla", "setenta"}) { ajouter(t); }
  constexpr int n = 8;
  std::barrier depart(n);
  // One slot per thread, so no lock is needed; a slot left empty means that publication failed.
  std::vector<std::optional<std::int64_t>> numeros(n);
  std::vector<std::thread> fils;
  for (int i = 0; i < n; ++i) {
    fils.emplace_back([&, i] {
      // Each thread has its own context instead of sharing the fixture's.
      Contexte c;
      depart.arrive_and_wait();
      auto v = depot->PublierGlossaire(c, "admin@exemple.fr");
      if (v) { numeros[i] = v->Numero; }
    });
  }
  for (auto& f : fils) { f.join(); }
  std::set<std::int64_t> gagnants;
  for (const auto& numero : numeros) {
    if (numero) { EXPECT_TRUE(gagnants.insert(*numero).second) << *numero; }
  }
  // How many succeed on PostgreSQL depends on timing, but one at least must.
  ASSERT_FALSE(gagnants.empty());
  if (!SurPg()) { EXPECT_EQ(gagnants.size(), static_cast<std::size_t>(n)); }  // the lock numbers them in turn
  auto versions = depot->VersionsGlossaire(ctx).value();
  std::set<std::int64_t> stockes;
  for (const auto& v : versions) { stockes.insert(v.Numero); }
  // Equality works both ways: each number returned is stored, and no stored row belongs to a
  // failed call.
  EXPECT_EQ(stockes, gagnants);
  if (SurPg()) {
    // Three terms were active, so each published number must own exactly three snapshot rows; an
    // orphan or partial snapshot would show here.
    auto lignes = Sql("SELECT version_numero, count(*) FROM glossaire_version_terme GROUP BY 1 ORDER BY 1");
    std::set<std::int64_t> photos;
    for (const pg::Ligne& l : lignes) {
      photos.insert(l.Entier(0));
      EXPECT_EQ(l.Entier(1), 3) << l.Entier(0);
    }
    EXPECT_EQ(photos, gagnants);
  }
}

// The loser of a race made certain: the number it computed is taken by a transaction still open.
TEST_P(ContratGlossaire, UnePublicationQuiPerdLaCourseNeLaisseRien) {
  if (!SurPg()) { GTEST_SKIP() << "the memory store numbers publications under its lock"; }
  // Gives the losing publication a term to copy, without which the check for leftover snapshot
  // rows would prove nothing.
  ajouter("abanico");
  auto emprunt = Pool().Emprunter(ctx);
  ASSERT_TRUE(emprunt);
  auto tx = emprunt->Commencer();
  ASSERT_TRUE(tx);
  // Left uncommitted, this row is invisible to the other connection, which therefore computes 1 as
  // well and blocks when it tries to insert it.
  ASSERT_TRUE(tx->Executer("INSERT INTO glossaire_version (numero, publie_par, nb_termes) VALUES (1, 'autre', 0)"));
  // The outer optional tells a thread that never stored a result from a publication that returned
  // an error.
  std::optional<std::expected<commun::VersionGlossaire, Erreur>> resultat;
  std::thread perdant([&] {
    Contexte c;
    resultat = depot->PublierGlossaire(c, "admin@exemple.fr");
  });
  // Committed only once the publication waits on the number.
  bool attend = false;
  for (int i = 0; i < 500 && !attend; ++i) {
    // Recognises the blocked publication by the first words of its SQL, so rewording that query
    // means changing this pattern. The wait gives up after 500 tries of 10 ms, about five seconds.
    attend =
        !Sql("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE 'WITH actifs%'").empty();
    if (!attend) { std::this_thread::sleep_for(10ms); }
  }
  // Not fatal, because returning here would destroy a thread not yet joined, which terminates the
  // program.
  EXPECT_TRUE(attend);
  // The commit turns the wait into a certain conflict; a rollback would free number 1 and let the
  // publication succeed.
  ASSERT_TRUE(tx->Valider());
  perdant.join();
  ASSERT_TRUE(resultat);
  EXPECT_FALSE(*resultat);
  EXPECT_EQ(Sql("SELECT numero, publie_par FROM glossaire_version").size(), 1u);
  EXPECT_TRUE(Sql("SELECT 1 FROM glossaire_version_terme").empty());
  // The next one takes the following number.
  EXPECT_EQ(depot->PublierGlossaire(ctx, "admin@exemple.fr").value().Numero, 2);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratGlossaire, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
