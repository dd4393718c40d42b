#include "racine/descripteurs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>

namespace {

// Each connection costs two files (its socket, its answer's rest); the pool, three per event loop
// (the control loop's included), two listening sockets and 64 to spare are taken first.
TEST(Descripteurs, LaBorneTientDansLesFichiersPermis) {
  struct Cas {
    std::size_t demandees;
    std::uint64_t limite;
    DescripteursFixes fixes;
    std::size_t attendu;
  };
  const Cas cas[] = {
      {1000, 20000, {.Pool = 16, .Boucles = 15}, 1000},               // fits: untouched
      {1000, 1024, {.Pool = 16, .Boucles = 15}, 447},                 // (1024 - 130) / 2
      {447, 1024, {.Pool = 16, .Boucles = 15}, 447},                  // exactly what fits
      {1000, 1024, {.Pool = 0, .Boucles = 15}, 455},                  // memory mode: no pool
      {1000, 1024, {.Pool = 16, .Boucles = 64}, 373},                 // a large machine's loops
      {1000, 1025, {.Pool = 16, .Boucles = 15}, 447},                 // half a connection is none
      {1000, 100, {.Pool = 16, .Boucles = 15}, 1},                    // less than the fixed needs
      {std::size_t{1} << 32, std::uint64_t{1} << 40, {.Pool = 16, .Boucles = 15}, std::size_t{1} << 32},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(testing::Message() << c.demandees << " connexions, " << c.limite << " fichiers, pool " << c.fixes.Pool
                                    << ", " << c.fixes.Boucles << " boucles");
    EXPECT_EQ(connexionsPermises(c.demandees, c.limite, c.fixes), c.attendu);
  }
}

TEST(Descripteurs, UneLigneSeulementQuandLaBorneEstAbaissee) {
  EXPECT_EQ(ligneConnexionsAbaissees(1000, 476, 1024),
            "http: VELKOR_API_CONNEXIONS_MAX abaissé de 1000 à 476 : 1024 fichiers ouverts permis");
  EXPECT_EQ(ligneConnexionsAbaissees(1000, 1000, 20000), std::nullopt);
}

// The process's own limit: lowered here, then raised back to the hard one by the call.
TEST(Descripteurs, LaLimiteDouceMonteALaLimiteDure) {
  rlimit avant{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &avant), 0);
  if (avant.rlim_max == RLIM_INFINITY || avant.rlim_max < 512) { GTEST_SKIP() << "hard limit " << avant.rlim_max; }
  rlimit basse{.rlim_cur = 256, .rlim_max = avant.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &basse), 0);
  EXPECT_EQ(leverLaLimiteDeFichiers(), static_cast<std::uint64_t>(avant.rlim_max));
  rlimit apres{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &apres), 0);
  EXPECT_EQ(apres.rlim_cur, avant.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &avant), 0);
}

}  // namespace
