// The gallery's pages and grouping counts, the same tests on the memory store and PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/galerie.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::FiltreGalerie;
using solo::PageGalerie;
using solo::Video;
using soutien::Sorte;
using namespace std::chrono_literals;

// The text must be valid RFC 3339, since the parse result is dereferenced without a check: pass
// literals only.
video::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

// Each test of this fixture runs once per store, and reaches it only through the Depot interface
// so that the same expectations hold for both. A test that needs SQL must first ask SurPg(),
// because base_ stays null on the memory store.
class ContratGalerie : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    if (!SurPg()) {
      // Creation times on a clock of the test's own: a hundred distinct instants, so many videos share one.
      possede_ = NewDepotMemoire([this] { return T("2026-01-01T00:00:00Z") + (tic_++ % 100) * 1s; });
    } else {
      auto b = pgtest::NouvelleBase();
      // A fatal assertion leaves only SetUp, with depot still null and no account created. A
      // derived SetUp must therefore check for the failure before it goes on.
      ASSERT_TRUE(b) << b.error();
      // The database is kept in the fixture before the store is built, because the store works on
      // this database's pool.
      base_ = std::move(*b);
      possede_ = NewDepotPg(base_->Pool());
    }
    depot = possede_.get();
    ana = compte("ana@exemple.fr");
  }
  bool SurPg() const { return GetParam() == Sorte::Pg; }
  // Only for PostgreSQL runs, as it goes through base_. The assertion returns from this helper
  // alone: the calling test goes on after a failed statement, already marked as failed.
  void sql(std::string_view texte) {
    auto r = base_->Pool().Executer(ctx, texte);
    ASSERT_TRUE(r) << texte << " : " << r.error().Message();
  }
  // It returns a value, so it cannot use the ASSERT macros, which need a void function. A failed
  // creation is recorded by EXPECT and gives an empty identifier.
  std::string compte(std::string email) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    auto cree = depot->CreerCompte(ctx, c);
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    return cree ? cree->ID : std::string();
  }
  // Fills in the account and the source only when they are empty, so a test may state its own.
  // What comes back is the stored video, with the identifier and creation time that the store gave
  // it, or an empty one after a recorded failure.
  Video video(Video v) {
    if (v.CompteID.empty()) { v.CompteID = ana; }
    if (v.Source.empty()) { v.Source = "fichier"; }
    auto cree = depot->CreerVideo(ctx, v);
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    return cree ? *cree : Video{};
  }
  // Gives PostgreSQL's rows the same spread of creation times as the memory clock.
  void creationsGroupees() {
    // The memory clock has already spread its rows. Here the second comes from the row's
    // identifier: the first six hex digits of its md5 make a 24-bit number, never negative, taken
    // modulo 100. Digits 0000ff give 255, hence 55 seconds past midnight. A thousand rows on a
    // hundred possible seconds must share some, which puts the tie on the identifier to work.
    if (SurPg()) {
      sql("UPDATE video SET cree_le = timestamptz '2026-01-01T00:00:00Z' + "
          "((('x' || substr(md5(id::text), 1, 6))::bit(24)::int % 100) * interval '1 second')");
    }
  }
  // Always reads ana's library. On an error it records the failure and returns an empty page,
  // whose empty cursors also end the loops that follow them.
  PageGalerie page(FiltreGalerie f) {
    auto p = depot->VideosQualifiees(ctx, ana, f);
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? *p : PageGalerie{};
  }
  // Returns the titles, not the identifiers: titles are known when a test is written, while
  // identifiers are made by the store. Page order is kept.
  std::vector<std::string> ids(const PageGalerie& p) {
    std::vector<std::string> v;
    for (const auto& e : p.Videos) { v.push_back(e.V.Titre); }
    return v;
  }
  std::vector<std::string> titres(FiltreGalerie f) { return ids(page(std::move(f))); }

  Contexte ctx{};
  // Borrowed from possede_, and valid once SetUp has passed.
  Depot* depot = nullptr;
  std::string ana{};

  // Declared before possede_, so destroyed after it: the store goes first, while its database and
  // pool still exist.
  std::unique_ptr<pgtest::BaseDeTest> base_{};

 private:
  std::unique_ptr<Depot> possede_{};
  // Advanced by each call to the memory clock, which reads it through the fixture. Calls 0 and 100
  // both give midnight, so a later creation is newer only within the same hundred calls. The small
  // tests that expect newest first count on staying below that.
  std::atomic<int> tic_{0};
};

// The display order, written out: newest first; dated before undated; ties by the larger identifier.
std::vector<std::string> ordreAttendu(std::vector<Video> videos, const std::string& tri) {
  // Both sorts are brought to one key: undated flag, instant, identifier. For "ajout" the flag is
  // a constant false, so the comparison below falls straight through to the creation time. For
  // "prise", undated videos all take the same default instant and are separated by identifier
  // alone.
  auto cle = [&](const Video& v) {
    if (tri == "ajout") { return std::tuple(false, v.CreeLe, v.ID); }
    return std::tuple(!v.DatePrise.has_value(), v.DatePrise.value_or(video::Instant{}), v.ID);
  };
  std::sort(videos.begin(), videos.end(), [&](const Video& a, const Video& b) {
    auto [na, ta, ia] = cle(a);
    auto [nb, tb, ib] = cle(b);
    // When only one of the two is dated, it goes first: with a dated, na is false and the result
    // is true.
    if (na != nb) { return !na; }
    if (ta != tb) { return ta > tb; }
    // Identifiers differ from video to video, so this last step leaves no ties and the expected
    // list is the only correct one.
    return ia > ib;
  });
  std::vector<std::string> titres;
  for (const Video& v : videos) { titres.push_back(v.Titre); }
  return titres;
}

TEST_P(ContratGalerie, MilleVideosSeParcourentUneFoisChacuneDansLesDeuxSensEtLesDeuxTris) {
  // The numbers 0, 3, up to 999 make 334 undated videos; the other 666 share forty dates, about
  // seventeen on each. Videos 1 and 41 both fall on 2 January 2025, for example, so pages are
  // often cut inside a group of equal dates.
  for (int i = 0; i < 1000; ++i) {
    Video v{.Titre = "v" + std::to_string(i)};
    // A third undated; the others on forty days, so many share a date.
    if (i % 3 != 0) { v.DatePriseSaisie = T("2025-01-01T00:00:00Z") + (i % 40) * 24h; }
    video(v);
  }
  // Must come before the read below: the expected order is computed from the creation times that
  // this read returns.
  creationsGroupees();
  auto toutes = depot->VideosDuCompte(ctx, ana);
  ASSERT_TRUE(toutes);
  ASSERT_EQ(toutes->size(), 1000u);
  const int limite = 37;  // pages do not fall on the groups' edges
  for (const std::string tri : {"ajout", "prise"}) {
    SCOPED_TRACE(tri);
    // Sorted here from the unpaged list, so the pages are compared with an order that does not
    // come from the paging itself. It reads DatePrise, while the videos were written with
    // DatePriseSaisie: the store has to carry one into the other.
    const std::vector<std::string> attendu = ordreAttendu(*toutes, tri);
    std::vector<std::string> vues;
    PageGalerie p = page({.Tri = tri, .Limite = limite});
    EXPECT_TRUE(p.CurseurArriere.empty());  // the first page has no previous page
    int pages = 1;
    for (;;) {
      ASSERT_EQ(p.TriApplique, tri);
      for (const auto& e : p.Videos) { vues.push_back(e.V.Titre); }
      // The exit stands before the size check because only the last page may be short.
      if (p.CurseurAvant.empty()) { break; }
      ASSERT_EQ(p.Videos.size(), static_cast<std::size_t>(limite));
      p = page({.Tri = tri, .Curseur = p.CurseurAvant, .Limite = limite});
      EXPECT_FALSE(p.CurseurArriere.empty());
      // Stops a cursor that would lead round in circles: the test then fails at a hundred pages
      // instead of running forever.
      ASSERT_LT(++pages, 100);
    }
    EXPECT_EQ(vues, attendu);
    // Twenty-seven full pages hold 27 x 37 = 999 videos, and the twenty-eighth holds the one left.
    EXPECT_EQ(pages, 28);

    // From the last page back to the newest video.
    std::vector<std::string> arriere = ids(p);
    // The walk back starts from the last page, already in the list with its single video. The 999
    // before it make exactly 27 full pages, and the newest of these has no backward cursor, which
    // ends the loop.
    std::string curseur = p.CurseurArriere;
    while (!curseur.empty()) {
      PageGalerie q = page({.Tri = tri, .Curseur = curseur, .Sens = "arriere", .Limite = limite});
      ASSERT_FALSE(q.Videos.empty());
      EXPECT_FALSE(q.CurseurAvant.empty());
      const std::vector<std::string> avant = ids(q);
      // A page read backwards is still in display order, so it is put whole in front of the others
      // without being reversed.
      arriere.insert(arriere.begin(), avant.begin(), avant.end());
      curseur = q.CurseurArriere;
      // A page served twice would push the list past a thousand, so this also bounds the loop.
      ASSERT_LE(arriere.size(), 1000u);
    }
    EXPECT_EQ(arriere, attendu);
  }
}

TEST_P(ContratGalerie, LesBordsDesPagesEtUnCurseurEtranger) {
  for (const char* titre : {"a", "b", "c"}) { video({.Titre = titre}); }
  // Before the first page there is nothing, and no cursor at all.
  PageGalerie vide = page({.Sens = "arriere"});
  EXPECT_TRUE(vide.Videos.empty());
  // With neither a sort nor a filter stated, the store applies "ajout" and says so, even on an
  // empty page.
  EXPECT_EQ(vide.TriApplique, "ajout");
  EXPECT_TRUE(vide.CurseurAvant.empty() && vide.CurseurArriere.empty());

  // Three videos at two a page: two, then one. The second page must offer a way back but none
  // forward.
  PageGalerie un = page({.Limite = 2});
  ASSERT_EQ(un.Videos.size(), 2u);
  PageGalerie fin = page({.Curseur = un.CurseurAvant, .Limite = 2});
  ASSERT_EQ(fin.Videos.size(), 1u);
  EXPECT_TRUE(fin.CurseurAvant.empty());
  EXPECT_FALSE(fin.CurseurArriere.empty());
  // Past the last video: an empty page has no cursor.
  PageGalerie rien = page({.Curseur = solo::EncoderCurseur("ajout", fin.Videos.back().V)});
  // The store gives no cursor past the last video, so the one used here was built directly from
  // that video.
  EXPECT_TRUE(rien.Videos.empty());
  EXPECT_TRUE(rien.CurseurAvant.empty() && rien.CurseurArriere.empty());

  // An unfiltered page's cursor, sent with a filter and no sort stated, is another sort's.
  auto etranger = depot->VideosQualifiees(ctx, ana, {.Niveau = "avance", .Curseur = un.CurseurAvant});
  // The filter changes the default sort, so a cursor made under "ajout" no longer fits and is
  // refused rather than read as a position in another order.
  ASSERT_FALSE(etranger);
  EXPECT_TRUE(etranger.error().est(solo::ErrCurseurIllisible));
  // With "ajout" stated, the same cursor is accepted in spite of the filter: it is tied to the
  // sort, not to the filter.
  EXPECT_TRUE(depot->VideosQualifiees(ctx, ana, {.Niveau = "avance", .Tri = "ajout", .Curseur = un.CurseurAvant}));
}

TEST_P(ContratGalerie, UneRechercheTrouveLeTexteTapeLitteralement) {
  // Only this title holds the searched text as typed. If % and _ acted as LIKE wildcards, the
  // three titles after it would match too: in "Cours 50 off", % would take nothing and _ the
  // space.
  video({.Titre = "Cours 50%_off"});
  video({.Titre = "Cours 50 off"});
  video({.Titre = "Cours 50%xoff"});
  video({.Titre = "Cours 50x_off"});
  video({.Titre = "chemin a\\b"});
  Video marquee = video({.Titre = "sans rapport"});
  ASSERT_TRUE(depot->RemplacerMarqueurs(ctx, marquee.ID, {{.T = 1, .Label = "Tour LANCÉ"}}));
  video({.Titre = "Autre", .Danse = "west coast swing"});
  video({.Titre = "Autre", .Danse = "west coast swing", .DatePriseSaisie = T("2025-05-01T00:00:00Z")});

  EXPECT_EQ(titres({.Recherche = "50%_off"}), std::vector<std::string>{"Cours 50%_off"});
  // The searched text is a, one backslash, b. Backslash is LIKE's default escape character, so it
  // needs escaping to be found as itself.
  EXPECT_EQ(titres({.Recherche = "a\\b"}), std::vector<std::string>{"chemin a\\b"});
  // Neither title nor dance holds these words: the match comes from the marker's label, with case
  // ignored on the accented letter as well.
  EXPECT_EQ(titres({.Recherche = "tour lancé"}), std::vector<std::string>{"sans rapport"});
  // Found through the dance, one dated and one undated. They share a title, so this checks that
  // both are there and not their order.
  EXPECT_EQ(titres({.Recherche = "COAST"}), (std::vector<std::string>{"Autre", "Autre"}));
  EXPECT_TRUE(titres({.Recherche = "tango"}).empty());
}

TEST_P(ContratGalerie, LesFiltresDuneVideoSeule) {
  video({.Titre = "datée", .RefLocale = "PHA-1", .Danse = "kizomba", .DatePriseSaisie = T("2025-05-01T00:00:00Z")});
  video({.Titre = "nue"});
  video({.Titre = "salsa", .Danse = "salsa cubaine"});
  struct Cas {
    FiltreGalerie f;
    std::vector<std::string> titres;
  };
  // The cases fix how each value is compared. A local reference matches exactly, so "pha-1" finds
  // nothing. A dance is compared by its canonical key, which drops case, accents and extra spaces:
  // "  KIZÓMBA " finds "kizomba".
  for (const Cas& c : std::vector<Cas>{
           {{.NonDatees = true, .Tri = "ajout"}, {"salsa", "nue"}},
           {{.RefLocale = "PHA-1"}, {"datée"}},
           {{.RefLocale = "pha-1"}, {}},
           {{.Danse = "  KIZÓMBA "}, {"datée"}},
           {{.Danse = "Salsa  Cubaine"}, {"salsa"}},
           // Made of spaces, the dance is a set filter whose key is empty: the videos without a dance.
           {{.Danse = "   "}, {"nue"}},
       }) {
    EXPECT_EQ(titres(c.f), c.titres) << c.f.Danse << c.f.RefLocale;
  }
}

TEST_P(ContratGalerie, LesDansesSeComptentParCleCanoniqueEtLeSansEstDernier) {
  video({.Titre = "1", .Danse = "salsa cubaine"});
  video({.Titre = "2", .Danse = "salsa cubaine"});
  video({.Titre = "3", .Danse = "bachata"});
  video({.Titre = "4", .Danse = "zouk brésilien"});
  video({.Titre = "5"});
  video({.Titre = "6"});
  video({.Titre = "7"});
  auto paquets = depot->RegroupementVideos(ctx, ana, "danse");
  ASSERT_TRUE(paquets) << paquets.error().Message();
  std::vector<std::tuple<std::string, std::string, std::int64_t>> lus;
  for (const auto& p : *paquets) { lus.emplace_back(p.Cle, p.Libelle, p.Nb); }
  // Larger counts come first, but the bucket of videos without a dance stays last even though its
  // 3 is the highest. The key has lost its accent while the label keeps it, as "zouk bresilien"
  // and "zouk brésilien" show.
  EXPECT_EQ(lus, (std::vector<std::tuple<std::string, std::string, std::int64_t>>{
                     {"salsa cubaine", "salsa cubaine", 2},
                     {"bachata", "bachata", 1},
                     {"zouk bresilien", "zouk brésilien", 1},
                     {"", "", 3},
                 }));
  auto vide = depot->RegroupementVideos(ctx, compte("bea@exemple.fr"), "niveau");
  ASSERT_TRUE(vide);
  // An account with no videos still gets the "without" bucket, with a count of zero, so the list
  // is not empty.
  ASSERT_EQ(vide->size(), 1u);
  EXPECT_EQ(vide->front().Nb, 0);
}

// One library qualified on every axis, shared by the filters and the grouping counts.
class ContratGalerieQualifiee : public ContratGalerie {
 protected:
  void SetUp() override {
    ContratGalerie::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // lines below would use a null depot.
    if (HasFatalFailure()) { return; }
    camille = depot->CreerProf(ctx, {.CompteID = ana, .Nom = "Camille"}).value().ID;
    // The lower case matters: byte order would put "Camille" before "alex", so the expected order
    // of names shows that case is ignored.
    alex = depot->CreerProf(ctx, {.CompteID = ana, .Nom = "alex"}).value().ID;
    studio = depot->CreerLieuPerso(ctx, {.CompteID = ana, .Alias = "Studio B"}).value().ID;
    festival = depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = "Festival d'été"}).value().ID;
    const std::string un = video({.Titre = "un", .Danse = "salsa cubaine"}).ID;
    const std::string deux = video({.Titre = "deux", .Danse = "salsa cubaine"}).ID;
    const std::string trois = video({.Titre = "trois"}).ID;
    video({.Titre = "quatre", .Danse = "bachata"});
    video({.Titre = "cinq"});
    // The first video carries every axis but the course, with two teachers and two tags, so it is
    // counted in two buckets on those axes. The last two videos get no sheet at all, unlike the
    // third, whose sheet is empty.
    qualifier({.VideoID = un, .Niveau = "avance", .LieuPersoID = studio, .EvenementID = festival,
               .Etiquettes = {"salsa", "tour lancé"}, .ProfIDs = {camille, alex}});
    qualifier({.VideoID = deux, .Niveau = "debutant", .Etiquettes = {"salsa"}, .ProfIDs = {camille}});
    qualifier({.VideoID = trois});  // a sheet with nothing on it
  }
  // Replaces the whole sheet of the video: a field left out of q is cleared, which later tests use
  // to empty a bucket. The account is always set to ana.
  void qualifier(solo::Qualification q) {
    q.CompteID = ana;
    auto r = depot->RemplacerQualification(ctx, q);
    ASSERT_TRUE(r) << r.error().Message();
  }
  using Paquets = std::vector<std::tuple<std::string, std::string, std::int64_t>>;
  // Flattens the buckets into tuples so that one comparison covers keys, labels, counts and order.
  Paquets regroupement(const std::string& axe) {
    auto p = depot->RegroupementVideos(ctx, ana, axe);
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    Paquets lus;
    if (p) {
      for (const auto& b : *p) { lus.emplace_back(b.Cle, b.Libelle, b.Nb); }
    }
    return lus;
  }

  std::string camille{}, alex{}, studio{}, festival{};
};

TEST_P(ContratGalerieQualifiee, ChaqueFiltreDeLaFicheEtLaRechercheDansLaFiche) {
  struct Cas {
    FiltreGalerie f;
    std::vector<std::string> titres;
  };
  // Filters add up: "camille" alone gives two videos, and with the level "avance" only "un". The
  // searches go through the sheet too, by teacher, place, event and tag, since no title holds
  // these words.
  for (const Cas& c : std::vector<Cas>{
           {{.ProfID = camille, .Tri = "ajout"}, {"deux", "un"}},
           {{.ProfID = alex}, {"un"}},
           {{.Etiquette = "  SALSA ", .Tri = "ajout"}, {"deux", "un"}},
           {{.EvenementID = festival}, {"un"}},
           {{.LieuPersoID = studio}, {"un"}},
           {{.Niveau = "debutant"}, {"deux"}},
           {{.Niveau = "intermediaire"}, {}},
           {{.ProfID = camille, .Niveau = "avance"}, {"un"}},
           {{.Recherche = "ALEX"}, {"un"}},
           {{.Recherche = "studio"}, {"un"}},
           {{.Recherche = "festival d'é"}, {"un"}},
           {{.Recherche = "tour lanc"}, {"un"}},
       }) {
    EXPECT_EQ(titres(c.f), c.titres) << c.f.Recherche << c.f.Niveau << c.f.Etiquette;
  }
  // Another account's identifiers match nothing.
  const std::string bea = compte("bea@exemple.fr");
  // The name is the same as one of ana's teachers, so a filter that matched by name instead of
  // identifier would show up here.
  const std::string autre = depot->CreerProf(ctx, {.CompteID = bea, .Nom = "Camille"}).value().ID;
  EXPECT_TRUE(titres({.ProfID = autre}).empty());
}

TEST_P(ContratGalerieQualifiee, ChaqueEntreePorteSaFicheEtSesProfsParNom) {
  PageGalerie p = page({});
  ASSERT_EQ(p.Videos.size(), 5u);
  for (const auto& e : p.Videos) {
    SCOPED_TRACE(e.V.Titre);
    std::vector<std::string> noms;
    for (const auto& prof : e.Profs) { noms.push_back(prof.Nom); }
    if (e.V.Titre == "un") {
      ASSERT_TRUE(e.Quali);
      EXPECT_EQ(noms, (std::vector<std::string>{"alex", "Camille"}));
      EXPECT_EQ(e.Quali->Niveau, "avance");
      EXPECT_EQ(e.Quali->LieuPersoID, studio);
      EXPECT_EQ(e.Quali->EvenementID, festival);
      EXPECT_EQ(e.Quali->Etiquettes, (std::vector<std::string>{"salsa", "tour lancé"}));
      std::vector<std::string> ids = e.Quali->ProfIDs;
      // Identifiers are made by the store, so their order cannot be written down in advance: both
      // sides are sorted before comparing.
      std::sort(ids.begin(), ids.end());
      std::vector<std::string> attendus{camille, alex};
      std::sort(attendus.begin(), attendus.end());
      EXPECT_EQ(ids, attendus);
    } else if (e.V.Titre == "trois") {
      // An empty sheet is still a sheet: it must come back as present, unlike a video that was
      // never qualified.
      ASSERT_TRUE(e.Quali);
      EXPECT_TRUE(e.Quali->Niveau.empty() && e.Quali->Etiquettes.empty() && noms.empty());
    } else if (e.V.Titre == "quatre" || e.V.Titre == "cinq") {
      EXPECT_FALSE(e.Quali);
      EXPECT_TRUE(noms.empty());
    }
  }
}

// Every page shape (both orders, both directions, the two ranges of a cursor) carries the same sheet
// and teachers as their own reads, to the microsecond; names and tags that need quoting included.
TEST_P(ContratGalerieQualifiee, LesFichesDesPagesSontCellesDesLecturesDeLaFiche) {
  const std::string guillemets = depot->CreerProf(ctx, {.CompteID = ana, .Nom = R"(O'Brien, "Jo" \ {x})"}).value().ID;
  const std::string datee = video({.Titre = "datée", .DatePriseSaisie = T("2025-05-01T00:00:00Z")}).ID;
  // Commas, quotes, backslashes and braces have a meaning inside a PostgreSQL array literal, where
  // an unquoted NULL is a null and not a word. The tags must come back as these exact strings, the
  // empty one included.
  qualifier({.VideoID = datee, .Niveau = "intermediaire", .Etiquettes = {R"(a,b "c")", "NULL", ""},
             .ProfIDs = {guillemets, alex}});
  // Teachers are compared position by position, so their order must agree as well. A fatal
  // assertion leaves only this lambda, and the remaining pages are still checked.
  auto verifier = [&](const PageGalerie& p) {
    for (const auto& e : p.Videos) {
      SCOPED_TRACE(e.V.Titre);
      auto q = depot->QualificationDeVideo(ctx, e.V.ID);
      auto profs = depot->ProfsDeVideo(ctx, e.V.ID);
      // Two levels: the result tells whether the read succeeded, and the optional inside it
      // whether the video has a sheet.
      ASSERT_TRUE(q && profs);
      ASSERT_EQ(e.Quali.has_value(), q->has_value());
      if (e.Quali) {
        EXPECT_EQ(e.Quali->CompteID, (*q)->CompteID);
        EXPECT_EQ(e.Quali->Niveau, (*q)->Niveau);
        EXPECT_EQ(e.Quali->Etiquettes, (*q)->Etiquettes);
        EXPECT_EQ(e.Quali->ProfIDs, (*q)->ProfIDs);
        EXPECT_EQ(e.Quali->MajLe, (*q)->MajLe);
      }
      ASSERT_EQ(e.Profs.size(), profs->size());
      for (std::size_t i = 0; i < profs->size(); ++i) {
        EXPECT_EQ(e.Profs[i].ID, (*profs)[i].ID);
        EXPECT_EQ(e.Profs[i].CompteID, (*profs)[i].CompteID);
        EXPECT_EQ(e.Profs[i].Nom, (*profs)[i].Nom);
        EXPECT_EQ(e.Profs[i].CreeLe, (*profs)[i].CreeLe);
      }
    }
  };
  for (const std::string tri : {"ajout", "prise"}) {
    // There are six videos. With a limit of 3, the first page and the next use them all and the
    // way back is full again. With a limit of 1 under "prise", the cursor stands on the only dated
    // video and the next page starts the undated ones.
    for (int limite : {1, 3}) {
      SCOPED_TRACE(tri + " " + std::to_string(limite));
      PageGalerie premiere = page({.Tri = tri, .Limite = limite});
      PageGalerie suite = page({.Tri = tri, .Curseur = premiere.CurseurAvant, .Limite = limite});
      PageGalerie retour = page({.Tri = tri, .Curseur = suite.CurseurArriere, .Sens = "arriere", .Limite = limite});
      for (const PageGalerie* p : {&premiere, &suite, &retour}) {
        ASSERT_EQ(p->Videos.size(), static_cast<std::size_t>(limite));
        verifier(*p);
      }
    }
  }
}

TEST_P(ContratGalerieQualifiee, LesRegroupementsSontLesMemesSurLesDeuxMagasins) {
  // Counts are per bucket, so they may add up to more than the five videos: "un" has two teachers,
  // giving 2 + 1 + 3 = 6. The last bucket takes in the video with an empty sheet as well as the
  // two without one.
  EXPECT_EQ(regroupement("prof"), (Paquets{{camille, "Camille", 2}, {alex, "alex", 1}, {"", "", 3}}));
  EXPECT_EQ(regroupement("niveau"), (Paquets{{"avance", "avance", 1}, {"debutant", "debutant", 1}, {"", "", 3}}));
  EXPECT_EQ(regroupement("lieu"), (Paquets{{studio, "Studio B", 1}, {"", "", 4}}));
  EXPECT_EQ(regroupement("evenement"), (Paquets{{festival, "Festival d'été", 1}, {"", "", 4}}));
  EXPECT_EQ(regroupement("etiquette"), (Paquets{{"salsa", "salsa", 2}, {"tour lancé", "tour lancé", 1}, {"", "", 3}}));
  EXPECT_EQ(regroupement("danse"),
            (Paquets{{"salsa cubaine", "salsa cubaine", 2}, {"bachata", "bachata", 1}, {"", "", 2}}));
  EXPECT_EQ(regroupement("cours"), (Paquets{{"", "", 5}}));
}

// The buckets read a page at a time: the whole read's on every axis, whatever cuts the pages; and
// between two pages, a bucket emptied is left out, one created is not in it, and the buckets still
// to come count as they stand.
TEST_P(ContratGalerieQualifiee, LesRegroupementsEnPagesSontLaLectureEntiereDansSonOrdre) {
  // Both callbacks copy the axis, because the list returned here calls them after this lambda has
  // ended. The second receives the keys to read, so the later counts are taken for given buckets.
  const auto enPages = [this](const std::string& axe, const BornePage& b) {
    return ListeEnPages<solo::PaquetGalerie>(
        [this, axe](const Contexte& c, const BornePage& p) { return depot->DebutRegroupementVideos(c, ana, axe, p); },
        [this, axe](const Contexte& c, const std::vector<std::string>& cles, const BornePage& p) {
          return depot->PaquetsParCles(c, ana, axe, cles, p);
        },
        &solo::PaquetGalerie::Cle, b);
  };
  const auto lire = [this](ListeEnPages<solo::PaquetGalerie>& l, Paquets& lus) {
    auto page = l.Suivante(ctx);
    EXPECT_TRUE(page) << (page ? "" : page.error().Message());
    if (page) {
      for (const auto& b : *page) { lus.emplace_back(b.Cle, b.Libelle, b.Nb); }
    }
  };
  for (const std::string axe : {"prof", "niveau", "lieu", "evenement", "etiquette", "danse", "cours"}) {
    const Paquets entiere = regroupement(axe);
    // One record a page, or one past the bytes a page: as many pages as buckets, the last one alone.
    for (const BornePage& b : {BornePage{}, BornePage{.Records = 1}, BornePage{.Records = 256, .Octets = 1}}) {
      SCOPED_TRACE(axe + " " + std::to_string(b.Records));
      auto l = enPages(axe, b);
      Paquets lus;
      std::size_t pages = 0;
      // The cap of twenty keeps a list that never finishes from hanging the test; the checks below
      // then fail.
      for (; !l.Finie() && pages < 20; ++pages) { lire(l, lus); }
      EXPECT_EQ(lus, entiere);
      // Only the default bound puts everything on one page, and the condition takes it to be 256
      // records. Under the other two each bucket has its own page: three for "prof", one for
      // "cours".
      EXPECT_EQ(pages, b.Records == 256 && b.Octets > 1 ? 1u : entiere.size());
    }
  }

  // One bucket a page, so that the sheets can change after Camille's has been read and before the
  // others.
  auto l = enPages("prof", {.Records = 1});
  Paquets lus;
  lire(l, lus);
  std::map<std::string, std::string> parTitre;
  const std::vector<Video> videos = depot->VideosDuCompte(ctx, ana).value();
  for (const Video& v : videos) { parTitre[v.Titre] = v.ID; }
  const std::string dominique = depot->CreerProf(ctx, {.CompteID = ana, .Nom = "Dominique"}).value().ID;
  qualifier({.VideoID = parTitre.at("un")});  // alex's only video: its bucket empties, the one without grows
  qualifier({.VideoID = parTitre.at("deux"), .ProfIDs = {camille, dominique}});
  while (!l.Finie() && lus.size() < 10) { lire(l, lus); }
  // Camille keeps the 2 read before the changes, though only "deux" is still hers. Alex's bucket
  // is now empty and left out, and Dominique's was created after the reading began. The last one
  // is counted as it now stands: "un" has joined the three videos without a teacher, making 4.
  EXPECT_EQ(lus, (Paquets{{camille, "Camille", 2}, {"", "", 4}}));
}

// No store operation writes spaces yet: a row is enough on PostgreSQL.
TEST_P(ContratGalerieQualifiee, UnCoursSeCompteEtSeFiltreParSonEspace) {
  if (!SurPg()) { GTEST_SKIP() << "spaces are written by the circles, not built yet"; }
  auto l = base_->Pool().UneLigne(ctx,
                                  "INSERT INTO espace (animateur_id, type, nom, code_invitation) "
                                  "VALUES ($1::uuid, 'cours', 'Lundi débutants', 'CODE1') RETURNING id::text",
                                  ana);
  ASSERT_TRUE(l && *l);
  const std::string espace = (*l)->Texte(0);
  // Any of the five videos would do: its sheet is replaced below, and the counts are one with the
  // course and four without.
  const std::string video = depot->VideosDuCompte(ctx, ana).value().back().ID;
  qualifier({.VideoID = video, .EspaceID = espace});
  EXPECT_EQ(regroupement("cours"), (Paquets{{espace, "Lundi débutants", 1}, {"", "", 4}}));
  ASSERT_EQ(page({.EspaceID = espace}).Videos.size(), 1u);
  EXPECT_EQ(page({.EspaceID = espace}).Videos[0].V.ID, video);
}

// The derived fixture is a suite of its own and needs its own instantiation. The tests of the base
// fixture are not run again on the qualified library.
INSTANTIATE_TEST_SUITE_P(Racines, ContratGalerieQualifiee, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

INSTANTIATE_TEST_SUITE_P(Racines, ContratGalerie, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
