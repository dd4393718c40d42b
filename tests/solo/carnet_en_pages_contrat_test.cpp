// The notebook's lists read a page at a time, the same tests on the memory store and on PostgreSQL:
// the start and the pages give the records and the order of the whole read, within their bound; a
// record deleted between two pages is left out, one created meanwhile is not in the list, one changed
// meanwhile comes at its place as it stands when its page is read.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/magasin/magasin.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/analyses_vues.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/depot_memoire.hpp"
#include "internal/solo/depot_pg.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"
#include "tests/support/carnets_seuls.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using soutien::Sorte;

// A record as a list shows it: its id and the text of its view.
struct Lu {
  // Equality takes both fields, so two lists match only when ids, view texts and order all agree.
  std::string ID{}, Texte{};
  bool operator==(const Lu&) const = default;
};
// GoogleTest finds this overload by argument-dependent lookup and prints a failed comparison as
// the view's JSON. The id takes part in `==` but is not printed on its own.
void PrintTo(const Lu& l, std::ostream* os) { *os << l.Texte; }

// Flattens a store's answer so that lists of different record types compare the same way. `T`
// needs a string `ID`, and `vue` must return something `json::serialize` accepts. The order of the
// records is kept.
template <class T, class Vue>
std::vector<Lu> lus(const std::expected<std::vector<T>, Erreur>& l, Vue vue) {
  EXPECT_TRUE(l) << (l ? "" : l.error().Message());
  std::vector<Lu> t;
  // The failure above is not fatal, so a failed read goes on as an empty list and the caller's own
  // size or equality checks then run on that.
  if (!l) { return t; }
  for (const T& x : *l) { t.push_back({x.ID, json::serialize(vue(x))}); }
  return t;
}

// A list read a page at a time.
struct Pages {
  // Reads the next page and moves the list forward, so two calls in a row give two different
  // pages.
  std::function<std::vector<Lu>()> Suivante;
  // Asked after a read: a list over no records still needs one `Suivante` before the tests take it
  // as done.
  std::function<bool()> Finie;
};

// Hides the record type so that one test body can drive the five lists.
template <class T, class Vue>
Pages pagesDe(ListeEnPages<T> liste, Vue vue) {
  // `std::function` needs a copyable target and both closures must see the same progress, hence
  // one list held by a shared pointer. A copy of a `Pages` therefore shares its position with the
  // first.
  auto l = std::make_shared<ListeEnPages<T>>(std::move(liste));
  return {[l, vue] { return lus(l->Suivante(Contexte{}), vue); }, [l] { return l->Finie(); }};
}

// The store under test, through the ports the lists belong to.
struct Ports {
  // Five references to one object, seen through a different port each. They own nothing: the
  // fixture's `possede_` must outlive them.
  solo::DepotCarnetsPerso& Perso;
  solo::DepotProfs& Profs;
  solo::DepotReglagesLecture& Reglages;
  solo::DepotAnalyses& Analyses;
  solo::DepotLecteur& Lecteur;
};

// Declared ahead because the functions of `Cas` take the fixture by reference, while the fixture
// is defined further down.
class ContratCarnetEnPages;

// One list of the notebook, under `de` (an account, or a video for the analyses).
struct Cas {
  // Given to `SCOPED_TRACE`, so a failure inside the loop over the cases tells which list it came
  // from.
  const char* Nom;
  // When true, each test creates a video and passes its id as `de`; otherwise `de` is an account
  // id.
  bool ParVideo;
  bool AvecTexte;  // its records count bytes of text, so the bytes bound cuts its pages
  // Returns the new record's id. `i` picks the name and the variations, so it must not repeat
  // under one `de`: the tests use 0 to 6, then 20.
  std::function<std::string(ContratCarnetEnPages&, const std::string& de, int i)> Creer;
  // Removes one record for good; the paged list then has to skip an id it already knows.
  std::function<void(ContratCarnetEnPages&, const std::string& de, const std::string& id)> Supprimer;
  // Changes what the record shows, its place in the list's order included; empty: nothing to change.
  std::function<void(ContratCarnetEnPages&, const std::string& de, const std::string& id)> Changer;
  // The whole read in one call, which serves as the reference the pages are compared with.
  std::function<std::vector<Lu>(ContratCarnetEnPages&, const std::string& de)> Entiere;
  // Builds a new list at each call, so lists with different bounds do not share a position.
  std::function<Pages(ContratCarnetEnPages&, const std::string& de, BornePage)> EnPages;
};

// Mixed case, so that the order of names is not the order of creation nor of bytes.
std::string nom(int i) {
  // Seven names, then the same ones with a number from 7 on: `nom(6)` is "cumbia", `nom(7)` is
  // "mambo 7", `nom(20)` is "cumbia 20". Distinct indexes from zero up thus give distinct names.
  static const std::vector<std::string> noms{"mambo", "Bachata", "zouk", "Salsa", "kizomba", "Tango", "cumbia"};
  return noms[static_cast<std::size_t>(i) % noms.size()] + (i >= 7 ? " " + std::to_string(i) : "");
}

// Each test runs once per `Sorte`. `SetUp` builds the store asked for, and the tests reach it
// through `D()`; only the helpers below it know which store is behind.
class ContratCarnetEnPages : public ::testing::TestWithParam<Sorte> {
 public:
  void SetUp() override {
    if (!SurPg()) {
      // The state must exist before the store built on it. `SupprimerAnalyse` and `PoserFiche`
      // later edit `mem_->Solo` directly and count on the store seeing the change.
      mem_ = std::make_unique<magasin::Memoire>();
      auto m = std::make_shared<soutien::CarnetsSeuls>(mem_->Solo);
      // The references are taken before the pointer is moved into `possede_`. Moving a shared
      // pointer leaves the object where it is, so they stay valid.
      ports_ = std::make_unique<Ports>(Ports{*m, *m, *m, *m, *m});
      possede_ = std::move(m);
    } else {
      auto b = pgtest::NouvelleBase();
      // A fatal failure here leaves `SetUp`, and GoogleTest then skips the test body, which would
      // otherwise reach `D()` while `ports_` is still null.
      ASSERT_TRUE(b) << b.error();
      base_ = std::move(*b);
      auto p = std::make_shared<solo::CarnetsPg>(base_->Pool());
      ports_ = std::make_unique<Ports>(Ports{*p, *p, *p, *p, *p});
      possede_ = std::move(p);
    }
    // The accounts come last because on PostgreSQL `Compte` inserts through `base_`.
    ana = Compte();
    bea = Compte();
  }
  bool SurPg() const { return GetParam() == Sorte::Pg; }
  // Valid only once `SetUp` has filled `ports_`.
  Ports& D() { return *ports_; }

  // In memory a fresh UUID is enough to stand for an account; on PostgreSQL a real row is
  // inserted. The UUID in the e-mail address keeps the accounts of one test apart.
  std::string Compte() {
    if (!SurPg()) { return NouvelUUID(); }
    auto l = base_->Pool().UneLigne(ctx,
                                    "INSERT INTO compte (prenom, initiale_publique, email_principal) "
                                    "VALUES ('Ana', 'Ana', $1) RETURNING id::text",
                                    NouvelUUID() + "@exemple.fr");
    // Two levels to check: the query went through, then a row came back. The failure is not fatal
    // and gives an empty id.
    EXPECT_TRUE(l && *l);
    return l && *l ? (*l)->Texte(0) : std::string();
  }
  // `compte` must come from `Compte`. A refused creation is reported and gives an empty id, as in
  // `Prof`.
  std::string Video(const std::string& compte) {
    auto v = D().Lecteur.CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  std::string Prof(const std::string& compte, const std::string& n) {
    auto p = D().Profs.CreerProf(ctx, {.CompteID = compte, .Nom = n});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? p->ID : std::string();
  }
  // No operation deletes one trace: a video's deletion takes them all.
  void SupprimerAnalyse(const std::string& id) {
    if (!SurPg()) {
      // Erased straight from the state the memory store reads, so the next page finds the id gone.
      mem_->Solo.Analyses.erase(id);
      return;
    }
    // Compared without a `::uuid` cast, unlike the ids in `PoserFiche`, since these identifiers
    // are texts such as "job_3_" followed by a UUID.
    ASSERT_TRUE(base_->Pool().Executer(ctx, "DELETE FROM analyse_video WHERE id = $1", id));
  }
  // The video's sheet with these tags, and nothing else.
  void PoserFiche(const std::string& video, const std::string& compte, const std::vector<std::string>& etiquettes) {
    // A second call on the same video replaces its tags, which the tag cloud test relies on. In
    // memory the whole sheet is replaced; on PostgreSQL the conflict clause rewrites `etiquettes`
    // alone, so the same account must be given again.
    if (!SurPg()) {
      mem_->Solo.Qualifications[video] = {.VideoID = video, .CompteID = compte, .Etiquettes = etiquettes};
      return;
    }
    ASSERT_TRUE(base_->Pool().Executer(
        ctx,
        "INSERT INTO qualification_video (video_id, compte_id, etiquettes) VALUES ($1::uuid, $2::uuid, $3::text[]) "
        "ON CONFLICT (video_id) DO UPDATE SET etiquettes = EXCLUDED.etiquettes",
        video, compte, etiquettes));
  }
  // The playback setting of this id.
  solo::ReglageExplications Reglage(const std::string& compte, const std::string& id) {
    // Kept in a named variable: looping directly over `value()` of the temporary result could
    // leave the loop on a destroyed vector. `value()` throws if the read failed.
    const auto reglages = D().Reglages.ReglagesExplicationsDuCompte(ctx, compte).value();
    for (const auto& r : reglages) {
      if (r.ID == id) { return r; }
    }
    ADD_FAILURE() << "réglage " << id << " absent";
    return {};
  }

  Contexte ctx{};
  // Two accounts: `ana` owns what is tested, `bea` holds records that must not show up in ana's
  // lists.
  std::string ana{}, bea{};

 private:
  std::unique_ptr<pgtest::BaseDeTest> base_{};  // declared first, so it is released after the store
  std::unique_ptr<magasin::Memoire> mem_{};
  // The type is erased so that either store fits; a shared pointer to void still destroys the
  // object with its real type.
  std::shared_ptr<void> possede_{};
  // A struct of references can be neither default-built nor reassigned, so it is created on the
  // heap once the store is known.
  std::unique_ptr<Ports> ports_{};
};

using C = ContratCarnetEnPages;

// Built once and shared by the tests and both stores; the lambdas capture nothing and get all
// state from the fixture. The order counts: "reglages" creates teachers in the same account, so
// running it before "profs" would break that case's empty start and its count of seven.
const std::vector<Cas>& lesCas() {
  static const std::vector<Cas> cas{
      {.Nom = "lieux",
       .ParVideo = false,
       .AvecTexte = true,
       .Creer = [](C& f, const std::string& de,
                   int i) { return f.D().Perso.CreerLieuPerso(f.ctx, {.CompteID = de, .Alias = nom(i)}).value().ID; },
       .Supprimer = [](C& f, const std::string&,
                       const std::string& id) { ASSERT_TRUE(f.D().Perso.SupprimerLieuPerso(f.ctx, id)); },
       .Changer = [](C& f, const std::string&,
                     const std::string& id) { ASSERT_TRUE(f.D().Perso.RenommerLieuPerso(f.ctx, id, "Aaa renommé")); },
       .Entiere =
           [](C& f, const std::string& de) {
             return lus(f.D().Perso.LieuxPersoDuCompte(f.ctx, de), solo::LieuPersoVue);
           },
       .EnPages =
           [](C& f, const std::string& de, BornePage b) {
             // Ties the port and the owner to two reads, the list's start and the records by their
             // ids. `b` is the bound given for the pages. The other cases are built alike.
             auto l = ListeDuDepot(f.D().Perso, de, &solo::DepotCarnetsPerso::DebutLieuxPersoDuCompte,
                                   &solo::DepotCarnetsPerso::LieuxPersoParIDs, &solo::LieuPerso::ID, b);
             return pagesDe(std::move(l), solo::LieuPersoVue);
           }},
      {.Nom = "evenements",
       .ParVideo = false,
       .AvecTexte = true,
       .Creer =
           [](C& f, const std::string& de, int i) {
             std::optional<std::chrono::system_clock::time_point> jour;
             // Even indexes get a day and odd ones none, so the list mixes both: 0 gives 1 March,
             // 6 gives 7 March, 20 gives 21 March. An even index above 30 would name a day March
             // does not have.
             if (i % 2 == 0) { jour = std::chrono::sys_days{std::chrono::year{2026} / 3 / (i + 1)}; }
             return f.D().Perso.CreerEvenement(f.ctx, {.CompteID = de, .Nom = nom(i), .DebutLe = jour}).value().ID;
           },
       .Supprimer = [](C& f, const std::string&,
                       const std::string& id) { ASSERT_TRUE(f.D().Perso.SupprimerEvenement(f.ctx, id)); },
       .Changer =
           [](C& f, const std::string&, const std::string& id) {
             // The first `value()` opens the result, the second the optional record. The event is
             // read whole before being changed because the update rewrites its days too: a record
             // built from scratch would lose its start day.
             solo::Evenement e = f.D().Perso.EvenementParID(f.ctx, id).value().value();
             e.Nom = "Aaa renommé";
             e.FinLe = std::chrono::sys_days{std::chrono::year{2027} / 1 / 2};
             ASSERT_TRUE(f.D().Perso.MajEvenement(f.ctx, e));
           },
       .Entiere =
           [](C& f, const std::string& de) {
             return lus(f.D().Perso.EvenementsDuCompte(f.ctx, de), solo::EvenementVue);
           },
       .EnPages =
           [](C& f, const std::string& de, BornePage b) {
             auto l = ListeDuDepot(f.D().Perso, de, &solo::DepotCarnetsPerso::DebutEvenementsDuCompte,
                                   &solo::DepotCarnetsPerso::EvenementsParIDs, &solo::Evenement::ID, b);
             return pagesDe(std::move(l), solo::EvenementVue);
           }},
      {.Nom = "profs",
       .ParVideo = false,
       .AvecTexte = true,
       .Creer = [](C& f, const std::string& de, int i) { return f.Prof(de, nom(i)); },
       .Supprimer = [](C& f, const std::string&,
                       const std::string& id) { ASSERT_TRUE(f.D().Profs.SupprimerProf(f.ctx, id)); },
       .Changer = [](C& f, const std::string&,
                     const std::string& id) { ASSERT_TRUE(f.D().Profs.RenommerProf(f.ctx, id, "Aaa renommé")); },
       .Entiere = [](C& f, const std::string& de) { return lus(f.D().Profs.ProfsDuCompte(f.ctx, de), solo::ProfVue); },
       .EnPages =
           [](C& f, const std::string& de, BornePage b) {
             auto l = ListeDuDepot(f.D().Profs, de, &solo::DepotProfs::DebutProfsDuCompte,
                                   &solo::DepotProfs::ProfsParIDs, &solo::Prof::ID, b);
             return pagesDe(std::move(l), solo::ProfVue);
           }},
      // The account's one global setting first, then one per teacher: scopes sort before ids.
      {.Nom = "reglages",
       .ParVideo = false,
       .AvecTexte = false,
       .Creer =
           [](C& f, const std::string& de, int i) {
             // The global setting is created second, so finding it first in the list cannot come
             // from the order of creation.
             const bool global = i == 1;
             // The prefix keeps these teachers apart from those the "profs" case made with the
             // same names in the same account. The global setting has no teacher, so seven
             // settings create only six.
             const std::string prof = global ? "" : f.Prof(de, "réglage " + nom(i));
             // The speed varies with the index, from 1.5 for 0 to 3.0 for 3, then starts over, so
             // neighbouring records differ in more than their ids.
             EXPECT_TRUE(f.D().Reglages.PoserReglageExplications(f.ctx, {.CompteID = de,
                                                                         .Portee = global ? "global" : "prof",
                                                                         .ProfID = prof,
                                                                         .Saut = "sauter",
                                                                         .Vitesse = "acceleree",
                                                                         .VitesseX = 1.5 + 0.5 * (i % 4)}));
             // The id is found by reading the settings back and matching the teacher; an empty
             // `prof` matches the global one. An empty string is returned if nothing matches.
             const auto reglages = f.D().Reglages.ReglagesExplicationsDuCompte(f.ctx, de).value();
             for (const auto& r : reglages) {
               if (r.ProfID == prof) { return r.ID; }
             }
             return std::string();
           },
       .Supprimer =
           [](C& f, const std::string& de, const std::string& id) {
             // The setting goes away with its teacher, so this works only for a setting that has
             // one. The test deletes the fifth of the list, and the global one comes first.
             ASSERT_TRUE(f.D().Profs.SupprimerProf(f.ctx, f.Reglage(de, id).ProfID));
           },
       .Changer =
           [](C& f, const std::string& de, const std::string& id) {
             // Put back with its scope and teacher untouched, so it replaces the setting under the
             // same id: the test looks that id up again afterwards.
             solo::ReglageExplications r = f.Reglage(de, id);
             r.Saut = "garder";
             r.VitesseX = 0;
             ASSERT_TRUE(f.D().Reglages.PoserReglageExplications(f.ctx, r));
           },
       .Entiere =
           [](C& f, const std::string& de) {
             return lus(f.D().Reglages.ReglagesExplicationsDuCompte(f.ctx, de), solo::ReglageVue);
           },
       .EnPages =
           [](C& f, const std::string& de, BornePage b) {
             auto l = ListeDuDepot(f.D().Reglages, de, &solo::DepotReglagesLecture::DebutReglagesExplicationsDuCompte,
                                   &solo::DepotReglagesLecture::ReglagesExplicationsParIDs,
                                   &solo::ReglageExplications::ID, b);
             return pagesDe(std::move(l), solo::ReglageVue);
           }},
      // Newest first; a trace's identifier is the job service's text, not a uuid.
      {.Nom = "analyses",
       .ParVideo = true,
       .AvecTexte = false,
       .Creer =
           [](C& f, const std::string& de, int i) {
             // `de` is a video here, while a trace also names its account, so the account is read
             // from the video.
             const std::string compte = f.D().Lecteur.VideoParID(f.ctx, de).value().value().CompteID;
             // The UUID keeps ids distinct when the same index is used for several videos. The
             // second lane alternates with the index so that the views differ.
             return f.D()
                 .Analyses
                 .CreerAnalyse(f.ctx, {.ID = "job_" + std::to_string(i) + "_" + NouvelUUID(),
                                       .CompteID = compte,
                                       .VideoID = de,
                                       .Lanes = {"transcript", i % 2 ? "beats" : "extrait"},
                                       .Origine = "personne"})
                 .value()
                 .ID;
           },
       .Supprimer = [](C& f, const std::string&, const std::string& id) { f.SupprimerAnalyse(id); },
       .Changer = {},
       .Entiere =
           [](C& f, const std::string& de) {
             return lus(f.D().Analyses.AnalysesDeVideo(f.ctx, de), solo::AnalyseEntree);
           },
       .EnPages =
           [](C& f, const std::string& de, BornePage b) {
             auto l = ListeDuDepot(f.D().Analyses, de, &solo::DepotAnalyses::DebutAnalysesDeVideo,
                                   &solo::DepotAnalyses::AnalysesParIDs, &solo::Analyse::ID, b);
             return pagesDe(std::move(l), solo::AnalyseEntree);
           }},
  };
  return cas;
}

// Every page until the list is done, each page's records in a row.
std::vector<std::vector<Lu>> toutesLesPages(Pages p) {
  // Reads before asking whether the list is done, so an empty list gives one empty page. The cap
  // of 100 stops a list that never ends, and the size checks then fail instead of the test
  // hanging.
  std::vector<std::vector<Lu>> pages;
  do { pages.push_back(p.Suivante()); } while (!p.Finie() && pages.size() < 100);
  return pages;
}

// Joins the pages in reading order, for comparison with the whole read.
std::vector<Lu> bout(const std::vector<std::vector<Lu>>& pages) {
  std::vector<Lu> tous;
  for (const auto& p : pages) { tous.insert(tous.end(), p.begin(), p.end()); }
  return tous;
}

// The number of records on each page, which shows where the bound cut.
std::vector<std::size_t> tailles(const std::vector<std::vector<Lu>>& pages) {
  std::vector<std::size_t> t;
  for (const auto& p : pages) { t.push_back(p.size()); }
  return t;
}

TEST_P(ContratCarnetEnPages, LesPagesDonnentLaListeEntiereDansSonOrdreEtDansLeurBorne) {
  for (const Cas& c : lesCas()) {
    SCOPED_TRACE(c.Nom);
    const std::string de = c.ParVideo ? Video(ana) : ana;
    // What must stay out of the list: a second video of the same account for the analyses, so that
    // filtering by account alone would be caught, and another account for the rest.
    const std::string autre = c.ParVideo ? Video(ana) : bea;
    // An empty list: one read, and done.
    const auto vide = toutesLesPages(c.EnPages(*this, de, {}));
    // Braces make a vector with one element equal to 0: one page, with nothing on it.
    EXPECT_EQ(tailles(vide), std::vector<std::size_t>{0});
    // Seven creations use each of the seven names once.
    for (int i = 0; i < 7; ++i) { c.Creer(*this, de, i); }
    for (int i = 0; i < 2; ++i) { c.Creer(*this, autre, i); }
    const std::vector<Lu> entiere = c.Entiere(*this, de);
    // Fatal, because the page sizes expected below are worked out from seven records.
    ASSERT_EQ(entiere.size(), 7u);

    const auto parTrois = toutesLesPages(c.EnPages(*this, de, {.Records = 3}));
    // Seven records at three a page: 3, 3, then the one left over.
    EXPECT_EQ(tailles(parTrois), (std::vector<std::size_t>{3, 3, 1}));
    EXPECT_EQ(bout(parTrois), entiere);
    // The default bound lets all seven through on a single page.
    EXPECT_EQ(tailles(toutesLesPages(c.EnPages(*this, de, {}))), std::vector<std::size_t>{7});
    // One byte: a page holds the record that passes it, and no other.
    const auto parOctet = toutesLesPages(c.EnPages(*this, de, {.Octets = 1}));
    // Parentheses and braces differ here: `(7, 1)` is seven pages of one record, `{7}` is one page
    // of seven. Lists that count no bytes of text are not cut by the bytes bound.
    EXPECT_EQ(tailles(parOctet), c.AvecTexte ? std::vector<std::size_t>(7, 1) : std::vector<std::size_t>{7});
    EXPECT_EQ(bout(parOctet), entiere);
  }
}

TEST_P(ContratCarnetEnPages, UneListeGardeLOrdreDeSonDebutSansLesSupprimesNiLesNouveaux) {
  for (const Cas& c : lesCas()) {
    SCOPED_TRACE(c.Nom);
    const std::string de = c.ParVideo ? Video(ana) : ana;
    for (int i = 0; i < 7; ++i) { c.Creer(*this, de, i); }
    // The order at the start, which the pages must keep whatever happens afterwards.
    const std::vector<Lu> avant = c.Entiere(*this, de);
    ASSERT_EQ(avant.size(), 7u);

    Pages p = c.EnPages(*this, de, {.Records = 3});
    // The first page is read before anything is changed: it fixes the list's order and uses up
    // indexes 0 to 2.
    EXPECT_EQ(p.Suivante(), std::vector<Lu>(avant.begin(), avant.begin() + 3));
    // Index 4 belongs to the second page, which has not been read yet, so the deletion falls
    // between two pages.
    c.Supprimer(*this, de, avant[4].ID);
    // Index 5 is not read yet either. Where the change is a new name, "Aaa renommé" would sort
    // ahead of the other names in a new read, yet the record must keep its old place here.
    if (c.Changer) { c.Changer(*this, de, avant[5].ID); }
    // Index 20 names the record "cumbia 20", which clashes with none of the first seven.
    const std::string nouveau = c.Creer(*this, de, 20);
    std::map<std::string, std::string> maintenant;
    // A new whole read gives each record's current text. It also proves that the new record is
    // visible, so its absence from the pages means something.
    for (const Lu& l : c.Entiere(*this, de)) { maintenant[l.ID] = l.Texte; }
    ASSERT_TRUE(maintenant.contains(nouveau));

    std::vector<Lu> suite;
    // Nothing but `Finie` ends this loop: there is no cap as in `toutesLesPages`.
    while (!p.Finie()) {
      for (Lu& l : p.Suivante()) { suite.push_back(std::move(l)); }
    }
    // What stays of the start, in its order, each as it stands now.
    std::vector<Lu> attendus;
    // Starts at 3, after the page already read, and skips the deleted index: 3, 5 and 6 are
    // expected. `at` throws if one of them has vanished from the store.
    for (std::size_t i = 3; i < avant.size(); ++i) {
      if (i != 4) { attendus.push_back({avant[i].ID, maintenant.at(avant[i].ID)}); }
    }
    EXPECT_EQ(suite, attendus);
    // Makes sure the change really shows in the view; otherwise the comparison above would pass on
    // stale text too.
    if (c.Changer) { EXPECT_NE(maintenant.at(avant[5].ID), avant[5].Texte); }
  }
}

// One line per link, by teacher id and then in the order stored, so two maps compare as plain
// lists of strings.
std::vector<std::string> urls(const std::map<std::string, std::vector<solo::LienProf>>& liens) {
  std::vector<std::string> u;
  for (const auto& [prof, l] : liens) {
    for (const solo::LienProf& x : l) { u.push_back(prof + " " + x.Plateforme + " " + x.URL); }
  }
  return u;
}

TEST_P(ContratCarnetEnPages, LesLiensDemandesSontCeuxDesProfsDuCompteEtComptentDansLaPage) {
  // The names set the order of the pages: `lent` and its long links first, then two teachers
  // without links.
  const std::string lent = Prof(ana, "Aaa");
  const std::string sans = Prof(ana, "Bbb");
  const std::string dernier = Prof(ana, "Ccc");
  // Same name as ana's first teacher, with a link of its own, to show that links are picked by
  // account.
  const std::string deBea = Prof(bea, "Aaa");
  // Parentheses give a hundred times the letter; braces would give two characters.
  const std::string url(100, 'u');
  // Each address is 13 + 100 = 113 bytes, so the two weigh 226 together.
  ASSERT_TRUE(D().Profs.RemplacerLiensProf(ctx, ana, lent,
                                           {{.Plateforme = "site", .URL = "https://a.fr/" + url},
                                            {.Plateforme = "instagram", .URL = "https://b.fr/" + url}}));
  ASSERT_TRUE(D().Profs.RemplacerLiensProf(ctx, bea, deBea, {{.Plateforme = "site", .URL = "https://c.fr/"}}));

  // Ids in no special order, one of them from the other account. A single entry comes back:
  // `deBea` is left out despite its link, and teachers without links get no entry rather than an
  // empty one.
  const auto liens = D().Profs.LiensDesProfs(ctx, ana, {dernier, deBea, lent, sans}).value();
  ASSERT_EQ(liens.size(), 1u);
  ASSERT_EQ(liens.at(lent).size(), 2u);
  EXPECT_EQ(liens.at(lent)[0].URL, "https://a.fr/" + url);
  EXPECT_EQ(liens.at(lent)[1].Plateforme, "instagram");
  // `lent` is ana's only teacher with links, so asking for some teachers and asking for the whole
  // account must agree.
  EXPECT_EQ(urls(liens), urls(D().Profs.LiensDesProfsDuCompte(ctx, ana).value()));
  // No ids asked for gives an empty map, not an error and not the whole account.
  EXPECT_TRUE(D().Profs.LiensDesProfs(ctx, ana, {}).value().empty());

  // The first teacher's links pass the bytes alone: the others wait for the next page.
  auto l = ListeDuDepot(D().Profs, ana, &solo::DepotProfs::DebutProfsDuCompte, &solo::DepotProfs::ProfsParIDs,
                        &solo::Prof::ID, {.Octets = 150});
  const auto pages = toutesLesPages(pagesDe(std::move(l), solo::ProfVue));
  // 226 bytes pass the bound of 150 at the first teacher, which closes the page; the other two fit
  // together on the next.
  EXPECT_EQ(tailles(pages), (std::vector<std::size_t>{1, 2}));
}

// Label and count in one string, so that a comparison checks both along with the order.
std::vector<std::string> nuage(const std::vector<solo::Etiquette>& etiquettes) {
  std::vector<std::string> n;
  for (const solo::Etiquette& e : etiquettes) { n.push_back(e.Libelle + " " + std::to_string(e.Nb)); }
  return n;
}

// The cloud is named by its labels: a page counts them again when it is read.
TEST_P(ContratCarnetEnPages, LeNuageSeLitParPagesDeLibellesDansLOrdreDeSonDebut) {
  // The last video gets no sheet until the second half of the test.
  const std::vector<std::string> videos{Video(ana), Video(ana), Video(ana), Video(ana)};
  PoserFiche(videos[0], ana, {"salsa", "cubaine", "tour", "Z"});
  PoserFiche(videos[1], ana, {"salsa", "tour", "bachata"});
  PoserFiche(videos[2], ana, {"salsa", "cubaine", "a"});
  // Another account's sheet: if it were counted, "salsa" would stand at 4.
  PoserFiche(Video(bea), bea, {"salsa", "kizomba"});
  const auto entier = D().Perso.EtiquettesDuCompte(ctx, ana).value();
  // Highest count first, then the byte order of the labels, which puts "Z" before "a".
  ASSERT_EQ(nuage(entier), (std::vector<std::string>{"salsa 3", "cubaine 2", "tour 2", "Z 1", "a 1", "bachata 1"}));

  // Built by hand because the key is the label, not an id. The inner functions use the bound they
  // are handed, `bb`, and not `b`, which no longer exists once `enPages` has returned.
  auto enPages = [&](BornePage b) {
    return ListeEnPages<solo::Etiquette>(
        [&](const Contexte& c, const BornePage& bb) { return D().Perso.DebutEtiquettesDuCompte(c, ana, bb); },
        [&](const Contexte& c, const std::vector<std::string>& l, const BornePage& bb) {
          return D().Perso.EtiquettesParLibelles(c, ana, l, bb);
        },
        &solo::Etiquette::Libelle, b);
  };
  // Six labels under three bounds: four records a page gives 4 then 2, five bytes gives four
  // pages, and the default gives one. The last page by bytes holds "a" and "bachata".
  for (BornePage b : {BornePage{.Records = 4}, BornePage{.Octets = 5}, BornePage{}}) {
    auto l = enPages(b);
    std::vector<std::string> lus;
    std::size_t pages = 0;
    do {
      for (const auto& e : nuage(l.Suivante(ctx).value())) { lus.push_back(e); }
      ++pages;
    } while (!l.Finie());
    EXPECT_EQ(lus, nuage(entier)) << b.Records << " " << b.Octets;
    // Five bytes: "salsa" fills the first page alone, "cubaine" the second, then "tour" and "Z".
    EXPECT_EQ(pages, b.Records == 4 ? 2u : b.Octets == 5 ? 4u : 1u);
  }

  // Takes "salsa" and "cubaine", leaving "tour", "Z", "a" and "bachata" to be read after the
  // sheets change.
  auto l = enPages({.Records = 2});
  EXPECT_EQ(nuage(l.Suivante(ctx).value()), (std::vector<std::string>{"salsa 3", "cubaine 2"}));
  // "tour" leaves every sheet, "a" gains one, "neuve" is new: counted again, in the start's order.
  PoserFiche(videos[0], ana, {"salsa", "cubaine", "Z", "a"});
  PoserFiche(videos[1], ana, {"salsa", "bachata"});
  PoserFiche(videos[3], ana, {"neuve"});
  std::vector<std::string> suite;
  while (!l.Finie()) {
    for (const auto& e : nuage(l.Suivante(ctx).value())) { suite.push_back(e); }
  }
  // "a" now counts 2, from the first and third videos, and a new cloud would put it before "Z";
  // the list keeps the order of its start. "tour" is dropped and "neuve" does not appear.
  EXPECT_EQ(suite, (std::vector<std::string>{"Z 1", "a 2", "bachata 1"}));
}

// Runs each test above on both stores; `NomDeSorte` makes the end of the test's name from the
// store.
INSTANTIATE_TEST_SUITE_P(Racines, ContratCarnetEnPages, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
