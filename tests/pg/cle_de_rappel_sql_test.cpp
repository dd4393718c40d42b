// The SQL twin of the recall key gives the C++ key on the shared table of cases.
#include <gtest/gtest.h>

#include "internal/socle/cle_de_rappel.hpp"
#include "tests/socle/cas_cle_de_rappel.hpp"
#include "tests/support/pg_test.hpp"

namespace {
TEST(CleDeRappelSQL, LeJumeauSQLDonneLaMemeCle) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  const Contexte ctx;
  for (const CasCleDeRappel& c : kCasCleDeRappel) {
    auto l = (*base)->Pool().UneLigne(ctx, "SELECT velkor_cle($1)", std::string(c.entree));
    ASSERT_TRUE(l) << l.error().Message();
    ASSERT_TRUE(l->has_value());
    EXPECT_EQ((*l)->Texte(0), c.cle) << '"' << c.entree << '"';
    EXPECT_EQ(CleDeRappel(c.entree), c.cle) << '"' << c.entree << '"';
  }
}
}  // namespace
