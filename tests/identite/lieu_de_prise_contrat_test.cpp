// The shooting-zone operations on both roots: the regime on the account, the zones on its videos.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "racine/depot/composite.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::Sorte;
using ContratLieuDePrise = soutien::RacineDepot;

// Whole microseconds: what PostgreSQL keeps of a time.
const auto kConsentie = *LireRFC3339("2026-12-03T08:15:30.123456Z");

// Every zone carries the same fixed consent time and version, so the tests can compare the stored
// trace exactly. Nothing is rounded here: that is left to the store under test.
video::ZonePrise zone(double lat, double lon, std::string source = "appareil") {
  return {
      .Lat = lat, .Lon = lon, .Source = std::move(source), .ConsentieLe = kConsentie, .ConsentieVersion = "2026-12"};
}

// A new account starts on "demander". The two other regimes are written with a time and a version;
// going back to "demander" passes neither, and both must then read back as absent, not as left
// over from the earlier choice.
TEST_P(ContratLieuDePrise, LeRegimeRetenuPorteSonHeureEtSaVersionEtDemanderLesOublie) {
  const std::string ana = NouveauCompte("ana@exemple.fr");
  EXPECT_EQ(depot->CompteParID(ctx, ana).value()->LieuPriseChoix, "demander");
  for (const char* choix : {"toujours", "jamais"}) {
    ASSERT_TRUE(depot->MajChoixZonePrise(ctx, ana, choix, "2026-12", kConsentie));
    const Compte c = depot->CompteParID(ctx, ana).value().value();
    EXPECT_EQ(c.LieuPriseChoix, choix);
    EXPECT_EQ(c.LieuPriseChoixLe, kConsentie);
    EXPECT_EQ(c.LieuPriseChoixVersion, "2026-12");
  }
  ASSERT_TRUE(depot->MajChoixZonePrise(ctx, ana, "demander", "", std::nullopt));
  const Compte c = depot->CompteParID(ctx, ana).value().value();
  EXPECT_EQ(c.LieuPriseChoix, "demander");
  EXPECT_FALSE(c.LieuPriseChoixLe);
  EXPECT_EQ(c.LieuPriseChoixVersion, "");
  // An account that does not exist: nothing, and no error.
  EXPECT_TRUE(depot->MajChoixZonePrise(ctx, "00000000-0000-4000-8000-000000000000", "toujours", "2026-12", kConsentie));
}

// The stored zone is rounded to three decimals, halves away from zero, by both stores alike.
TEST_P(ContratLieuDePrise, UneZoneEstStockeeArrondieAvecSaTraceDeConsentement) {
  const std::string ana = NouveauCompte("ana@exemple.fr");
  const std::string v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
  struct Cas {
    double lat, lon, latStockee, lonStockee;
  };
  // Halves go away from zero on both sides: 0.0005 gives 0.001 and -0.0005 gives -0.001, while
  // 12.3454999 stays below the half and gives 12.345. None of these halves is exact in binary, so
  // the stores must agree on the decimal value as written. The last row rounds up to the bounds
  // themselves, -90 and 180, without passing them.
  for (const Cas& c : std::vector<Cas>{{48.857712345, 2.294481, 48.858, 2.294},
                                       {0.0005, -0.0005, 0.001, -0.001},
                                       {-0.5005, 0.5005, -0.501, 0.501},
                                       {45.7645, -4.8355, 45.765, -4.836},
                                       {12.3454999, -12.3454999, 12.345, -12.345},
                                       {90, -180, 90, -180},
                                       {-89.9995, 179.9995, -90, 180}}) {
    // The same video is written on each pass, so a new zone replaces the previous one. The source
    // differs from the helper's default to show that it is stored as given.
    ASSERT_TRUE(depot->MajZonePrise(ctx, v, zone(c.lat, c.lon, "metadonnees")));
    const auto z = depot->VideoParID(ctx, v).value().value().ZonePrise;
    ASSERT_TRUE(z) << c.lat;
    EXPECT_EQ(z->Lat, c.latStockee) << c.lat;
    EXPECT_EQ(z->Lon, c.lonStockee) << c.lon;
    EXPECT_EQ(z->Source, "metadonnees");
    EXPECT_EQ(z->ConsentieLe, kConsentie);
    EXPECT_EQ(z->ConsentieVersion, "2026-12");
  }
  ASSERT_TRUE(depot->MajZonePrise(ctx, v, std::nullopt));
  EXPECT_FALSE(depot->VideoParID(ctx, v).value().value().ZonePrise);
  // Erasing a zone that is not there, or writing on a video that does not exist: no error.
  EXPECT_TRUE(depot->MajZonePrise(ctx, v, std::nullopt));
  // The unknown video is a silent no-op, like the unknown account of the regime test.
  EXPECT_TRUE(depot->MajZonePrise(ctx, "00000000-0000-4000-8000-000000000000", zone(1, 1)));
}

TEST_P(ContratLieuDePrise, OublierLesZonesNEffaceQueCellesDuCompte) {
  const std::string ana = NouveauCompte("ana@exemple.fr"), bea = NouveauCompte("bea@exemple.fr", "Béa");
  auto creer = [&](const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
  };
  // a2 is given no zone on purpose: the returned count must be 2, the zones erased, and not 3, the
  // videos of the account.
  const std::string a1 = creer(ana), a2 = creer(ana), a3 = creer(ana), b1 = creer(bea);
  for (const std::string& v : {a1, a3, b1}) { ASSERT_TRUE(depot->MajZonePrise(ctx, v, zone(45.75, 4.85))); }
  ASSERT_TRUE(depot->MajChoixZonePrise(ctx, ana, "toujours", "2026-12", kConsentie));

  // The call returns how many zones it removed; Béa's video proves that the removal is limited to
  // the account asked for.
  EXPECT_EQ(depot->OublierZonesPrise(ctx, ana).value(), 2);
  for (const std::string& v : {a1, a2, a3}) { EXPECT_FALSE(depot->VideoParID(ctx, v).value().value().ZonePrise); }
  EXPECT_TRUE(depot->VideoParID(ctx, b1).value().value().ZonePrise);
  // The regime stays; a second pass finds nothing left.
  EXPECT_EQ(depot->CompteParID(ctx, ana).value()->LieuPriseChoix, "toujours");
  EXPECT_EQ(depot->OublierZonesPrise(ctx, ana).value(), 0);
}

// Runs each test above once per kind of store, so a difference between them shows as a failure
// under one name only.
INSTANTIATE_TEST_SUITE_P(Racines, ContratLieuDePrise, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
