// Spent sign-in states, the same tests against the memory store and PostgreSQL: a state is taken
// once, by one caller among many at the same instant, and forgotten once its time is over.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "internal/identite/porte_idp.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using ContratEtatsConsommes = ContratRacine<Depot>;

TEST_P(ContratEtatsConsommes, UnEtatNeSePrendQuUneFoisTantQuIlEstRetenu) {
  ASSERT_EQ(depot->ConsommerEtat(ctx, "etat-a", 600s), true);
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-a", 600s), false);
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-a", 0s), false);  // a replay does not shorten the first life
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-b", 600s), true);

  // A state kept for no time is gone at the next call, and its removal takes no other state along.
  ASSERT_EQ(depot->ConsommerEtat(ctx, "etat-c", 0s), true);
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-c", 600s), true);
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-c", 600s), false);
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat-b", 600s), false);
}

TEST_P(ContratEtatsConsommes, DesRappelsSimultanesDUnEtatLaissentUnSeulGagnant) {
  constexpr int kFils = 8;
  for (int tour = 0; tour < 5; ++tour) {
    const std::string etat = "etat-" + std::to_string(tour);
    std::latch depart(kFils);
    std::atomic<int> gagnants{0}, perdants{0}, erreurs{0};
    std::vector<std::thread> fils;
    for (int i = 0; i < kFils; ++i) {
      fils.emplace_back([&] {
        Contexte c;
        depart.arrive_and_wait();
        auto r = depot->ConsommerEtat(c, etat, 600s);
        if (!r) {
          ++erreurs;
        } else if (*r) {
          ++gagnants;
        } else {
          ++perdants;
        }
      });
    }
    for (std::thread& f : fils) { f.join(); }
    EXPECT_EQ(gagnants.load(), 1) << "tour " << tour;
    EXPECT_EQ(perdants.load(), kFils - 1) << "tour " << tour;
    EXPECT_EQ(erreurs.load(), 0) << "tour " << tour;
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratEtatsConsommes,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// The memory store on a clock the test moves: kept for exactly its life, then forgotten.
TEST(EtatsConsommesMemoire, UnEtatEstOublieAuTermeDeSaDuree) {
  auto maintenant = std::chrono::system_clock::time_point{} + 1000h;
  auto depot = NewDepotMemoire([&] { return maintenant; });
  Contexte ctx;
  ASSERT_EQ(depot->ConsommerEtat(ctx, "etat", 600s), true);
  maintenant += 599s;
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat", 600s), false);
  maintenant += 1s;
  EXPECT_EQ(depot->ConsommerEtat(ctx, "etat", 600s), true);
}

}  // namespace
