// The balancing policy: where a new connection goes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "plateforme/http/accepteur.hpp"

namespace {

// Calls one policy object repeatedly, since its turn among equally loaded loops must carry over
// between choices.
TEST(Repartition, LaBoucleLaMoinsChargeeAuTourDeChacuneParmiLesEgales) {
  plateforme::ecoute::MoinsDeConnexions p;
  std::vector<std::size_t> comptes{0, 0, 0};
  std::string ordre;
  // The counts stay at zero, so only the policy's own memory moves the choice on.
  for (int i = 0; i < 6; ++i) { ordre += std::to_string(p.Choisir(comptes)); }
  EXPECT_EQ(ordre, "012012");
  comptes = {3, 1, 2};
  EXPECT_EQ(p.Choisir(comptes), 1u);
  // The list shrinks from three loops to one, and the index must still fall inside it.
  EXPECT_EQ(p.Choisir(std::vector<std::size_t>{5}), 0u);
}

}  // namespace
