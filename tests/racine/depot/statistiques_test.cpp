// The back office's count of places, the same on both roots whatever kind the places are.
#include <gtest/gtest.h>

#include "tests/support/racine_depot.hpp"

namespace {

class Statistiques : public soutien::RacineDepot {};

TEST_P(Statistiques, LesDeuxRacinesComptentLesMemesLieux) {
  EXPECT_EQ(depot->NombreDeLieux(ctx).value(), 0);
  const std::string ana = NouveauCompte("ana@exemple.fr");
  for (const char* type : {"public", "studio", "domicile"}) {
    ASSERT_TRUE(depot->CreerLieu(ctx, {.CreateurID = ana, .Type = type, .Nom = "salle", .Quartier = "centre"}));
  }
  EXPECT_EQ(depot->NombreDeLieux(ctx).value(), 3);
}

INSTANTIATE_TEST_SUITE_P(Racines, Statistiques, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
