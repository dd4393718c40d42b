// The back office's count of places reads the table itself on PostgreSQL, whatever wrote the rows.
#include <gtest/gtest.h>

#include "tests/support/racine_depot.hpp"

namespace {

class StatistiquesPg : public soutien::RacineDepot {};

TEST_P(StatistiquesPg, LesLieuxSontCeQueLaTableContient) {
  EXPECT_EQ(depot->NombreDeLieux(ctx).value(), 0);
  const std::string ana = NouveauCompte("ana@exemple.fr");
  for (const char* type : {"public", "studio", "domicile"}) {
    Sql("INSERT INTO lieu (createur_id, type, nom, quartier) VALUES ($1::uuid, $2, 'salle', 'centre')", ana, type);
  }
  EXPECT_EQ(depot->NombreDeLieux(ctx).value(), 3);
}

INSTANTIATE_TEST_SUITE_P(Racines, StatistiquesPg, ::testing::Values(soutien::Sorte::Pg), soutien::NomDeSorte);

}  // namespace
