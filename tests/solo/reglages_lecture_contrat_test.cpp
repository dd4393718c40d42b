// Playback settings on both stores: one row per scope target, the listing's order, the factor's
// decimals, and the effective setting a video's levels give.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/reglages_lecture.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::ReglageExplications;
using soutien::Sorte;

// Writes playback settings straight to the store and reads them back, either as an account's list
// or as the effective setting of one video. A write is keyed by account, scope and target, and
// leaves one row per key. The effective setting is worked out separately for the skip and for the
// speed: "herite" at one level passes that axis to the next, from the video to its teachers by
// name, then the account's global row, then the defaults. The same expectations hold on both
// roots, save for the rounding of the factor.
class ContratReglages : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // The lines below need a working store, and a fatal failure in the base SetUp does not stop
    // this function by itself.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    video = Video(ana);
  }
  std::string Video(const std::string& compte) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  // A failed write ends only this helper, not the test that called it. The test goes on with the
  // failure recorded.
  void Poser(ReglageExplications r) {
    auto ok = depot->PoserReglageExplications(ctx, r);
    ASSERT_TRUE(ok) << ok.error().Message();
  }
  // A failed read also gives an empty list, but records a failure, so a test expecting no rows
  // can't pass on an error.
  std::vector<ReglageExplications> Liste(const std::string& compte) {
    auto l = depot->ReglagesExplicationsDuCompte(ctx, compte);
    EXPECT_TRUE(l) << (l ? "" : l.error().Message());
    return l ? *l : std::vector<ReglageExplications>{};
  }

  std::string ana{}, bea{}, video{};
};

TEST_P(ContratReglages, UneCibleGardeUneLigneQuiChaqueEcritureMetAJour) {
  const std::string autre = Video(ana);
  // The five seconds leave room for a small gap between this process's clock and the one that
  // stamps the rows.
  const auto avant = std::chrono::system_clock::now() - std::chrono::seconds(5);
  // A video row is written before the global one, so finding the global row first in the listing
  // can't be a result of write order.
  Poser({.CompteID = ana, .Portee = "video", .VideoID = autre, .Saut = "sauter", .Vitesse = "herite"});
  Poser({.CompteID = ana, .Portee = "global", .Saut = "herite", .Vitesse = "herite"});
  // 2.25 lies exactly halfway between 2.2 and 2.3, so reading it back shows whether the store
  // rounds and in which direction.
  Poser({.CompteID = ana, .Portee = "video", .VideoID = video, .Saut = "garder", .Vitesse = "acceleree",
         .VitesseX = 2.25});
  // Same scope as Ana's global row but another account: it must neither overwrite hers nor appear
  // in her list.
  Poser({.CompteID = bea, .Portee = "global", .Saut = "sauter", .Vitesse = "normale"});
  const auto premiere = Liste(ana);
  ASSERT_EQ(premiere.size(), 3u);

  // A second write to the same target: the same row, new values, a later time.
  Poser({.CompteID = ana, .Portee = "global", .Saut = "sauter", .Vitesse = "normale", .VitesseX = 4});
  Poser({.CompteID = ana, .Portee = "video", .VideoID = autre, .Saut = "herite", .Vitesse = "herite"});
  const auto lus = Liste(ana);
  ASSERT_EQ(lus.size(), 3u);
  EXPECT_EQ(lus[0].Portee, "global");
  EXPECT_EQ(lus[0].ID, premiere[0].ID);
  EXPECT_EQ(lus[0].Saut, "sauter");
  EXPECT_EQ(lus[0].Vitesse, "normale");
  EXPECT_EQ(lus[0].VitesseX, 4);  // stored whatever the speed
  // The time may be equal, as both writes can fall on the same instant.
  EXPECT_GE(lus[0].MajLe, premiere[0].MajLe);
  EXPECT_GT(lus[0].MajLe, avant);
  EXPECT_EQ(lus[0].ProfID, "");
  EXPECT_EQ(lus[0].VideoID, "");
  // Both video rows, ordered by row id; "herite" on both axes is a row, not its absence.
  EXPECT_EQ(lus[1].Portee, "video");
  EXPECT_EQ(lus[2].Portee, "video");
  EXPECT_LT(lus[1].ID, lus[2].ID);
  // Row ids are generated, so either video may come first. The loop tells the rows apart by their
  // video instead of by position.
  for (const ReglageExplications& r : {lus[1], lus[2]}) {
    EXPECT_EQ(r.CompteID, ana);
    if (r.VideoID == autre) {
      EXPECT_EQ(r.Saut, "herite");
      EXPECT_EQ(r.VitesseX, 0);
    } else {
      EXPECT_EQ(r.VideoID, video);
      // PostgreSQL keeps one decimal, rounded; memory keeps what was written.
      EXPECT_EQ(r.VitesseX, SurPg() ? 2.3 : 2.25);
    }
  }
  ASSERT_EQ(Liste(bea).size(), 1u);
  // An account with no rows, even an unknown one, reads as an empty list and not as an error.
  EXPECT_TRUE(Liste(NouvelUUID()).empty());
}

TEST_P(ContratReglages, LEffectifDUneVideoSuitLaVideoPuisLeGlobalPuisLesDefauts) {
  auto effectif = [&](const std::string& v) {
    auto e = depot->ReglageExplicationsEffectif(ctx, ana, v);
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    return e ? *e : solo::ReglageEffectif{};
  };
  // With no row at all, each axis falls to its default: "garder" for the skip, "normale" at factor
  // 1 for the speed.
  solo::ReglageEffectif e = effectif(video);
  EXPECT_EQ(e.Saut.Valeur, "garder");
  EXPECT_EQ(e.Saut.Origine, "defaut");
  EXPECT_EQ(e.Vitesse.Valeur, "normale");
  EXPECT_EQ(e.Vitesse.Facteur, 1);
  EXPECT_EQ(e.Vitesse.Origine, "defaut");

  Poser({.CompteID = ana, .Portee = "global", .Saut = "sauter", .Vitesse = "acceleree", .VitesseX = 1.5});
  // The video leaves the skip to the global row, hence "sauter", but sets its own speed. Its
  // factor of 3 is stored yet not applied: "normale" gives 1, and the global 1.5 is not used
  // either.
  Poser({.CompteID = ana, .Portee = "video", .VideoID = video, .Saut = "herite", .Vitesse = "normale",
         .VitesseX = 3});
  // Another account's settings and another video's never reach this one.
  Poser({.CompteID = bea, .Portee = "global", .Saut = "garder", .Vitesse = "normale"});
  Poser({.CompteID = ana, .Portee = "video", .VideoID = Video(ana), .Saut = "garder", .Vitesse = "acceleree"});
  e = effectif(video);
  EXPECT_EQ(e.Saut.Valeur, "sauter");
  EXPECT_EQ(e.Saut.Origine, "global");
  EXPECT_EQ(e.Vitesse.Valeur, "normale");
  EXPECT_EQ(e.Vitesse.Origine, "video");
  EXPECT_EQ(e.Vitesse.Facteur, 1);
  EXPECT_EQ(e.Vitesse.ProfID, "");

  // Gone with its video: the memory store does what the cascade of PostgreSQL does.
  ASSERT_TRUE(depot->SupprimerVideo(ctx, video));
  // Ana's global row and her other video's row may remain; only the target that was deleted must
  // be gone.
  for (const ReglageExplications& r : Liste(ana)) { EXPECT_NE(r.VideoID, video); }
}

TEST_P(ContratReglages, LesProfsDeLaVideoDonnentLeursNiveauxDansLOrdreDeLeursNoms) {
  auto creerProf = [&](const std::string& compte, std::string nom) {
    auto p = depot->CreerProf(ctx, {.CompteID = compte, .Nom = std::move(nom)});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? p->ID : std::string();
  };
  const std::string zoe = creerProf(ana, "zoé"), lina = creerProf(ana, "Lina"), ines = creerProf(ana, "Ines");
  // Zoé is both created and linked first, so Lina's precedence below can only come from the order
  // of the names.
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = video, .CompteID = ana, .ProfIDs = {zoe, lina}}));
  Poser({.CompteID = ana, .Portee = "prof", .ProfID = zoe, .Saut = "garder", .Vitesse = "acceleree", .VitesseX = 3});
  // Lina sets the skip and inherits the speed. The skip thus stops at her with "sauter", while the
  // speed moves on to Zoé and takes her factor of 3: two teachers can each supply one axis.
  Poser({.CompteID = ana, .Portee = "prof", .ProfID = lina, .Saut = "sauter", .Vitesse = "herite"});
  // A teacher of the notebook who is not on the video gives no level.
  Poser({.CompteID = ana, .Portee = "prof", .ProfID = ines, .Saut = "garder", .Vitesse = "normale"});
  // The global "normale" would show in the speed if it were consulted before the teachers.
  Poser({.CompteID = ana, .Portee = "global", .Saut = "garder", .Vitesse = "normale"});
  auto e = depot->ReglageExplicationsEffectif(ctx, ana, video);
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->Saut.Valeur, "sauter");
  EXPECT_EQ(e->Saut.Origine, "prof");
  EXPECT_EQ(e->Saut.ProfID, lina);
  EXPECT_EQ(e->Saut.ProfNom, "Lina");
  EXPECT_EQ(e->Vitesse.Valeur, "acceleree");
  EXPECT_EQ(e->Vitesse.Facteur, 3);
  EXPECT_EQ(e->Vitesse.ProfID, zoe);
  EXPECT_EQ(e->Vitesse.ProfNom, "zoé");

  // A deleted teacher takes its setting with it.
  ASSERT_TRUE(depot->SupprimerProf(ctx, lina));
  for (const ReglageExplications& r : Liste(ana)) { EXPECT_NE(r.ProfID, lina); }
  e = depot->ReglageExplicationsEffectif(ctx, ana, video);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Saut.Valeur, "garder");
  // The global row also says "garder", so the value alone proves little. The name shows that the
  // skip now comes from Zoé.
  EXPECT_EQ(e->Saut.ProfNom, "zoé");
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratReglages, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
