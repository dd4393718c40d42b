// Announcements on both roots: the fourteen days to the microsecond, the board nearest first with
// its tie-breaks, the cap of active announcements under publications released together, slots,
// corrections, cancellation and what goes with a deleted video.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/coeur/proximite.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using Instant = std::chrono::system_clock::time_point;

// 4 March 2027 at 19:00 UTC, since sys_days counts on the system clock. It is only the start of
// slots; publication and expiry times come from the current clock.
const Instant debut = std::chrono::sys_days{std::chrono::year{2027} / 3 / 4} + 19h;

// Each test runs once per root with two organisers, a video of ana's and one zone that has a
// point. The store, the context and the helpers for accounts and SQL come from the base fixture.
class ContratAnnonces : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    // A fatal failure in the base SetUp only leaves that function. Without this check the lines
    // below would run on a store that may not have been opened.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    video = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "rueda", .Source = "fichier"}).value().ID;
    pres = zone("Presqu'île", Coordonnee{45.7640, 4.8357});
  }
  // Without a point the zone has no centroid, and announcements placed there get no distance on
  // the board.
  std::string zone(std::string nom, std::optional<Coordonnee> c = std::nullopt) {
    return depot->CreerZone(ctx, {.Nom = nom, .Centroide = c}).value().ID;
  }
  // Builds a valid announcement in memory and writes nothing. An empty `espace` makes it public,
  // otherwise it belongs to that circle. Tests change a field or two of the copy before
  // publishing, so each difference stands out.
  coeur::Annonce modele(const std::string& zoneID, std::string espace = "") {
    return coeur::Annonce{.OrganisateurID = ana,
                          .VideoID = video,
                          .DeclarationContexte = "cours du jeudi",
                          .Danse = "salsa",
                          .Ambiance = "on_decouvre_ensemble",
                          .PlacesIndifferent = 1,
                          .ZoneID = zoneID,
                          .ZoneQuartier = "Presqu'île",
                          .EspaceID = espace};
  }
  // Publications strictly apart, so that ties fall to publication order on both roots.
  coeur::Annonce publier(const coeur::Annonce& a, std::vector<coeur::CreneauAnnonce> cs = {{.Debut = debut}}) {
    // A refusal is recorded as a test failure and an empty announcement is returned, so callers
    // expecting a refusal, such as the cap test, must call the store directly.
    auto cree = depot->CreerAnnonce(ctx, a, cs, std::chrono::system_clock::now());
    EXPECT_TRUE(cree) << (cree ? "" : cree.error().Message());
    std::this_thread::sleep_for(2ms);
    return cree ? *cree : coeur::Annonce{};
  }
  std::vector<std::string> idsDuTableau(Instant maintenant, const std::optional<Coordonnee>& depart) {
    std::vector<std::string> ids;
    // The list is kept in a named local because looping straight over value() of a temporary
    // result can leave the loop reading a destroyed list.
    auto tableau = depot->AnnoncesVisibles(ctx, maintenant, depart).value();
    for (const auto& s : tableau) { ids.push_back(s.A.ID); }
    return ids;
  }

  std::string ana{}, bea{}, video{}, pres{};
};

TEST_P(ContratAnnonces, QuatorzeJoursPileLAnnonceEstEncoreActiveUnInstantApresPlusNullePart) {
  const std::string espace =
      depot->CreerEspace(ctx, {.AnimateurID = ana, .Type = "cours", .Nom = "Jeudi"}).value().ID;
  auto a = publier(modele(pres));
  auto c = publier(modele(pres, espace));
  EXPECT_EQ(a.Statut, "active");
  // 336 hours is 14 times 24.
  EXPECT_EQ(a.ExpireLe - a.PublieeLe, std::chrono::hours(336));
  auto lue = depot->AnnonceParID(ctx, a.ID).value();
  ASSERT_TRUE(lue);
  // The time given back at creation must equal the one read later. PostgreSQL keeps microseconds,
  // so a finer clock value returned as it was would differ here.
  EXPECT_EQ(lue->PublieeLe, a.PublieeLe);
  EXPECT_EQ(lue->ExpireLe, a.ExpireLe);
  // Fields left out read back as empty text, and an announcement never cancelled has no
  // cancellation date.
  EXPECT_EQ(lue->NiveauVise, "");
  EXPECT_EQ(lue->EspaceID, "");
  EXPECT_FALSE(lue->AnnuleeLe);

  // The circle one was published later, so it expires later: its own instant for its own reads.
  const Instant pile = a.ExpireLe;
  // One microsecond is the smallest step both roots can tell apart. The limit is inclusive: active
  // at ExpireLe itself, expired at ExpireLe plus 1us.
  const Instant apres = a.ExpireLe + 1us;
  EXPECT_EQ(a.StatutEffectif(pile), "active");
  EXPECT_EQ(a.StatutEffectif(apres), "expiree");
  // Two announcements are active at this instant but the board shows one, because the circle's is
  // left out of it.
  EXPECT_EQ(idsDuTableau(pile, std::nullopt), std::vector<std::string>{a.ID});
  EXPECT_TRUE(idsDuTableau(apres, std::nullopt).empty());
  EXPECT_EQ(depot->CompterAnnoncesActives(ctx, ana, pile).value(), 2);
  EXPECT_EQ(depot->CompterAnnoncesActives(ctx, ana, apres).value(), 1);  // the circle one counts too
  EXPECT_EQ(depot->AnnoncesDeLEspace(ctx, espace, c.ExpireLe).value().size(), 1u);
  EXPECT_TRUE(depot->AnnoncesDeLEspace(ctx, espace, c.ExpireLe + 1us).value().empty());
  // Nothing is written: the stored status stays active, and the organiser's list keeps both.
  EXPECT_EQ(depot->AnnonceParID(ctx, a.ID).value()->Statut, "active");
  auto miennes = depot->AnnoncesDuCompte(ctx, ana).value();
  ASSERT_EQ(miennes.size(), 2u);
  EXPECT_EQ(miennes[0].ID, c.ID);  // newest first
}

TEST_P(ContratAnnonces, LeTableauVaDuPlusProcheAuPlusLoinPuisDuPlusRecentEtOublieLesCercles) {
  const std::string loin = zone("Villeurbanne", Coordonnee{45.7719, 4.8902});
  const std::string sansPoint = zone("Ailleurs");
  const std::string espace =
      depot->CreerEspace(ctx, {.AnimateurID = ana, .Type = "cours", .Nom = "Jeudi"}).value().ID;
  // The six publications are shared between two organisers because each may have only three
  // active: ana has the near older one, the far one and the circle's, and bea has the other three.
  // Given to one organiser, the fourth would be refused.
  auto parBea = [&](const std::string& z) {
    auto x = modele(z);
    x.OrganisateurID = bea;
    return x;
  };
  auto sansDistance1 = publier(parBea(sansPoint));
  auto procheAncienne = publier(modele(pres));
  auto loinDeTout = publier(modele(loin));
  publier(modele(pres, espace));  // never on the board
  auto procheRecente = publier(parBea(pres));
  auto sansDistance2 = publier(parBea(sansPoint));
  const Instant maintenant = std::chrono::system_clock::now();
  // About 0.6 km from the Presqu'île point and 4.9 km from the Villeurbanne one, so the two
  // distances cannot be confused.
  const Coordonnee depart{45.7600, 4.8300};

  // The two at the same point tie on distance and the newer comes first. Those without a point go
  // last, again newest first, although one of them is the latest of all.
  EXPECT_EQ(idsDuTableau(maintenant, depart),
            (std::vector<std::string>{procheRecente.ID, procheAncienne.ID, loinDeTout.ID, sansDistance2.ID,
                                      sansDistance1.ID}));
  auto tableau = depot->AnnoncesVisibles(ctx, maintenant, depart).value();
  ASSERT_TRUE(tableau[0].DistanceM);
  // Half a metre of tolerance leaves room for each root to compute the distance in its own way.
  EXPECT_NEAR(*tableau[0].DistanceM, coeur::DistanceVolDOiseau(depart, {45.7640, 4.8357}), 0.5);
  EXPECT_NEAR(*tableau[2].DistanceM, coeur::DistanceVolDOiseau(depart, {45.7719, 4.8902}), 0.5);
  EXPECT_FALSE(tableau[3].DistanceM);

  // Without a starting point: newest first, no distance at all.
  EXPECT_EQ(idsDuTableau(maintenant, std::nullopt),
            (std::vector<std::string>{sansDistance2.ID, procheRecente.ID, loinDeTout.ID, procheAncienne.ID,
                                      sansDistance1.ID}));
  auto recent = depot->AnnoncesVisibles(ctx, maintenant, std::nullopt).value();
  for (const auto& s : recent) { EXPECT_FALSE(s.DistanceM); }
}

// Eight threads publish for one organiser. If counting the active ones and inserting were not a
// single step in the store, several threads could read the same count and pass the cap together.
TEST_P(ContratAnnonces, DesPublicationsLacheesEnsembleNeDepassentPasLePlafond) {
  constexpr int n = 8;
  std::atomic<bool> go{false};
  std::atomic<int> creees{0}, refusees{0};
  std::vector<std::thread> fils;
  const auto a = modele(pres);
  for (int i = 0; i < n; ++i) {
    fils.emplace_back([&] {
      // Each thread waits for the flag, so that the publications start together instead of one by
      // one as threads are created.
      while (!go.load()) { std::this_thread::yield(); }
      auto r = depot->CreerAnnonce(ctx, a, {{.Debut = debut}}, std::chrono::system_clock::now());
      if (r) { ++creees; }
      // Only the cap error is counted. Any other error falls in neither counter, and the totals of
      // 3 created and 5 refused out of 8 would no longer hold.
      if (!r && r.error().est(coeur::ErrPlafondAnnonces)) { ++refusees; }
    });
  }
  go = true;
  for (auto& f : fils) { f.join(); }
  EXPECT_EQ(creees.load(), coeur::plafondAnnoncesActives);
  EXPECT_EQ(refusees.load(), n - coeur::plafondAnnoncesActives);
  // The refused publications left no record behind.
  EXPECT_EQ(depot->AnnoncesDuCompte(ctx, ana).value().size(), 3u);
  // Another organiser has their own cap.
  auto b = a;
  b.OrganisateurID = bea;
  EXPECT_TRUE(depot->CreerAnnonce(ctx, b, {{.Debut = debut}}, std::chrono::system_clock::now()));
}

TEST_P(ContratAnnonces, CreneauxEtCorrectionNeTouchentQueCeQuIlsDisent) {
  // The later slot is given first on purpose: sorting by time would swap the two. The zero
  // duration must also come back as zero.
  auto a = publier(modele(pres), {{.Debut = debut + 1h, .DureeMin = 90}, {.Debut = debut, .DureeMin = 0}});
  auto cs = depot->CreneauxDeLAnnonce(ctx, a.ID).value();
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].Debut, debut + 1h);  // the organiser's order, not the time's
  EXPECT_EQ(cs[0].DureeMin, 90);
  EXPECT_EQ(cs[1].DureeMin, 0);
  EXPECT_EQ(cs[1].Rang, 1);

  // Replacement drops the whole list and writes the new one: two slots become one, ranks start
  // again at 0 and the slot has a new ID.
  ASSERT_TRUE(depot->RemplacerCreneauxAnnonce(ctx, a.ID, {{.Debut = debut + 48h}}));
  auto nouveaux = depot->CreneauxDeLAnnonce(ctx, a.ID).value();
  ASSERT_EQ(nouveaux.size(), 1u);
  EXPECT_EQ(nouveaux[0].Rang, 0);
  EXPECT_NE(nouveaux[0].ID, cs[0].ID);

  // Published without slots, it has no entry in the map of slots by announcement, rather than an
  // empty one. Callers must look up before using at(), which throws for a missing key.
  auto autre = publier(modele(pres), {});
  EXPECT_TRUE(depot->CreneauxDesAnnonces(ctx, {}).value().empty());
  auto parAnnonce = depot->CreneauxDesAnnonces(ctx, {a.ID, autre.ID}).value();
  EXPECT_EQ(parAnnonce.size(), 1u);
  EXPECT_EQ(parAnnonce.at(a.ID).size(), 1u);

  const std::string gerland = zone("Gerland");
  auto corrigee = a;
  corrigee.NiveauVise = "intermédiaire";
  corrigee.Ambiance = "on_bosse_serieusement";
  corrigee.PlacesLeader = 2;
  corrigee.ZoneID = gerland;
  corrigee.ZoneQuartier = "Gerland";
  corrigee.Danse = "bachata";                   // not editable
  corrigee.DeclarationContexte = "autre chose";  // not editable
  ASSERT_TRUE(depot->MajAnnonce(ctx, corrigee));
  auto lue = *depot->AnnonceParID(ctx, a.ID).value();
  EXPECT_EQ(lue.NiveauVise, "intermédiaire");
  EXPECT_EQ(lue.Ambiance, "on_bosse_serieusement");
  EXPECT_EQ(lue.PlacesLeader, 2);
  EXPECT_EQ(lue.ZoneID, gerland);
  EXPECT_EQ(lue.ZoneQuartier, "Gerland");
  EXPECT_EQ(lue.Danse, "salsa");
  EXPECT_EQ(lue.DeclarationContexte, "cours du jeudi");
  EXPECT_EQ(lue.PublieeLe, a.PublieeLe);
  // Same content under an ID that does not exist: an update touching no record succeeds, so
  // success alone does not prove that anything was changed.
  corrigee.ID = "00000000-0000-4000-8000-000000000000";
  EXPECT_TRUE(depot->MajAnnonce(ctx, corrigee));  // a missing one changes nothing
}

TEST_P(ContratAnnonces, UneAnnulationGardeSaPremiereDateEtVautAussiPourUneAnnonceExpiree) {
  auto a = publier(modele(pres));
  const Instant premiere = a.ExpireLe + 1h;  // already expired when cancelled
  ASSERT_TRUE(depot->AnnulerAnnonce(ctx, a.ID, premiere));
  // Cancelling again succeeds but keeps the first date, so a repeated request is harmless to it.
  ASSERT_TRUE(depot->AnnulerAnnonce(ctx, a.ID, premiere + 1h));
  auto lue = *depot->AnnonceParID(ctx, a.ID).value();
  EXPECT_EQ(lue.Statut, "annulee");
  ASSERT_TRUE(lue.AnnuleeLe);
  EXPECT_EQ(*lue.AnnuleeLe, premiere);
  // Cancellation wins over dates: even asked about the publication instant, an hour and fourteen
  // days before the cancellation, the status is cancelled, and the count of active ones follows.
  EXPECT_EQ(lue.StatutEffectif(a.PublieeLe), "annulee");
  EXPECT_EQ(depot->CompterAnnoncesActives(ctx, ana, a.PublieeLe).value(), 0);
  EXPECT_TRUE(depot->AnnulerAnnonce(ctx, "00000000-0000-4000-8000-000000000000", premiere));
}

TEST_P(ContratAnnonces, UneVideoSupprimeeEmporteLesAnnoncesQuElleAdosseEtLeursCreneaux) {
  // A second video carries the announcement that must survive, showing that deletion follows the
  // video and not the account.
  const std::string autre = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "autre", .Source = "fichier"}).value().ID;
  auto partie = publier(modele(pres));
  auto x = modele(pres);
  x.VideoID = autre;
  auto reste = publier(x);
  ASSERT_TRUE(depot->SupprimerVideo(ctx, video));
  EXPECT_FALSE(depot->AnnonceParID(ctx, partie.ID).value());
  // Reading the slots of an announcement that is gone gives an empty list, not an error.
  EXPECT_TRUE(depot->CreneauxDeLAnnonce(ctx, partie.ID).value().empty());
  EXPECT_TRUE(depot->AnnonceParID(ctx, reste.ID).value());
  EXPECT_EQ(depot->CreneauxDeLAnnonce(ctx, reste.ID).value().size(), 1u);
}

// The account's list and a circle's, read a page at a time, give the whole read's records in its
// order, equal publication times included; one whose video goes between two pages is skipped, and
// one published meanwhile is not in it.
TEST_P(ContratAnnonces, LesListesEnPagesSontCellesDeLaLectureEntiere) {
  const std::string espace = depot->CreerEspace(ctx, {.AnimateurID = bea, .Type = "cours", .Nom = "Salsa"}).value().ID;
  int n = 0;
  std::map<std::string, std::string> videoDe;  // announcement to the video whose deletion takes it
  // Gives each announcement a video of its own, owned by its organiser, so that deleting one video
  // later removes exactly one announcement.
  const auto depuis = [&](coeur::Annonce a) {
    a.VideoID = depot->CreerVideo(ctx, {.CompteID = a.OrganisateurID, .Titre = "v", .Source = "fichier"}).value().ID;
    const std::string id = publier(a).ID;
    videoDe[id] = a.VideoID;
    return id;
  };
  // Ana's, cancelled at once so that her cap of active ones never stops the next.
  const auto deLAna = [&] {
    const std::string id = depuis(modele(pres));
    EXPECT_TRUE(depot->AnnulerAnnonce(ctx, id, std::chrono::system_clock::now()));
    return id;
  };
  // A new organiser's, in the circle.
  const auto duCercle = [&] {
    coeur::Annonce a = modele(pres, espace);
    // The counter keeps growing through the test, so each email is new. A fresh organiser each
    // time also keeps the circle's active announcements clear of the cap, as they cannot be
    // cancelled without leaving the list under test.
    a.OrganisateurID = NouveauCompte("organisateur" + std::to_string(++n) + "@exemple.fr", "Olga");
    return depuis(a);
  };
  using coeur::DepotAnnonces;
  struct Cas {
    std::string nom;
    std::function<std::string()> creer;
    std::function<std::vector<coeur::Annonce>()> entiere;
    std::function<ListeEnPages<coeur::Annonce>()> enPages;
  };
  const std::vector<Cas> cas = {
      {"du compte", deLAna, [&] { return depot->AnnoncesDuCompte(ctx, ana).value(); },
       [&] {
         // Reads the beginning of the list, then the rest by ID, in pages of two: five records
         // come as 2, 2 and 1.
         return ListeDuDepot(*depot, ana, &DepotAnnonces::DebutAnnoncesDuCompte, &DepotAnnonces::AnnoncesParIDs,
                             &coeur::Annonce::ID, soutien::kPagesDeDeux);
       }},
      {"du cercle", duCercle,
       [&] { return depot->AnnoncesDeLEspace(ctx, espace, std::chrono::system_clock::now()).value(); },
       [&] {
         // One instant is fixed for the whole paged read. The inner lambda copies it because the
         // list returned is read after this local is gone.
         const Instant maintenant = std::chrono::system_clock::now();
         return ListeDuDepot(
             *depot, espace,
             [maintenant](coeur::DepotAnnoncesEspace& d, const Contexte& c, const std::string& e, const BornePage& b) {
               return d.DebutAnnoncesDeLEspace(c, e, maintenant, b);
             },
             &DepotAnnonces::AnnoncesParIDs, &coeur::Annonce::ID, soutien::kPagesDeDeux);
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
      if (i == 1) { instantDuMagasin = std::chrono::system_clock::now(); }  // the second and third tie
      if (i == 3) { instantDuMagasin.reset(); }
      ids.push_back(c.creer());
    }
    // On the database root the tie is made afterwards, by copying the publication time of the
    // second announcement onto the third. It must happen before the reference read below.
    if (SurPg()) {
      Sql("UPDATE annonce SET publiee_le = (SELECT publiee_le FROM annonce WHERE id = $1::uuid) WHERE id = $2::uuid",
          ids[1], ids[2]);
    }
    const std::vector<coeur::Annonce> entiere = c.entiere();
    const std::vector<std::string> avant = soutien::IDsDe(entiere);
    ASSERT_EQ(avant.size(), 5u);
    EXPECT_EQ(soutien::IDsDesPages(c.enPages(), ctx), avant);
    // Asked for the last then the first, the read by ID must answer in that order and not in the
    // list's. Position 1 is thus the first record of the whole read, and its fields are compared
    // with it.
    auto page = depot->AnnoncesParIDs(ctx, {avant[4], avant[0]}, BornePage{});
    ASSERT_TRUE(page);
    EXPECT_EQ(soutien::IDsDe(*page), (std::vector<std::string>{avant[4], avant[0]}));
    EXPECT_EQ(page->at(1).Statut, entiere[0].Statut);
    EXPECT_EQ(page->at(1).PublieeLe, entiere[0].PublieeLe);
    EXPECT_EQ(page->at(1).DeclarationContexte, entiere[0].DeclarationContexte);
    // Run between two pages. The record at index 3 belongs to the second page of two, so its video
    // goes before that page is read; the new publication comes after the list was begun.
    const auto entre = [&] {
      ASSERT_TRUE(depot->SupprimerVideo(ctx, videoDe.at(avant[3])));
      c.creer();
    };
    EXPECT_EQ(soutien::IDsDesPages(c.enPages(), ctx, entre), soutien::Sans(avant, avant[3]));
    // Five less the deleted one plus the new one: a fresh whole read does see the publication that
    // the paged read left out.
    EXPECT_EQ(c.entiere().size(), 5u);
  }
}

// The same contract runs on the in-memory root and on PostgreSQL, so an expectation that suits
// only one of them fails here.
INSTANTIATE_TEST_SUITE_P(Racines, ContratAnnonces, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
