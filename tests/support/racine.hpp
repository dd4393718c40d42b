#pragma once
// The contract-test pattern: the same tests run against each persistence root.
//   INSTANTIATE_TEST_SUITE_P(Racines, ContratPlaylists,
//       ::testing::Values(RacineMemoire<Depot>(NewDepotMemoire), RacinePg<Depot>(NewDepotPg)),
//       [](const auto& i) { return i.param.nom; });
// Each test opens a fresh root: new memory state, or a new database copied from the template.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "internal/socle/contexte.hpp"
#include "plateforme/pg/pool.hpp"
#include "tests/support/pg_test.hpp"

// The store under test, and what keeps it alive (a test database).
template <class Depot>
struct RacineOuverte {
  std::shared_ptr<void> vie{};     // declared first, so it is released after the store
  std::unique_ptr<Depot> depot{};
};

template <class Depot>
struct Racine {
  std::string nom{};  // "Memoire" or "Pg": the suffix of the test's name
  std::function<std::expected<RacineOuverte<Depot>, std::string>()> ouvrir{};
};

template <class Depot>
void PrintTo(const Racine<Depot>& r, std::ostream* os) {
  *os << r.nom;
}

template <class Depot>
Racine<Depot> RacineMemoire(std::function<std::unique_ptr<Depot>()> fabrique) {
  return {"Memoire", [fabrique]() -> std::expected<RacineOuverte<Depot>, std::string> {
            return RacineOuverte<Depot>{nullptr, fabrique()};
          }};
}

template <class Depot>
Racine<Depot> RacinePg(std::function<std::unique_ptr<Depot>(pg::Pool&)> fabrique) {
  return {"Pg", [fabrique]() -> std::expected<RacineOuverte<Depot>, std::string> {
            auto b = pgtest::NouvelleBase();
            if (!b) { return std::unexpected(b.error()); }
            std::shared_ptr<pgtest::BaseDeTest> base = std::move(*b);
            auto depot = fabrique(base->Pool());
            return RacineOuverte<Depot>{std::move(base), std::move(depot)};
          }};
}

// A fixture over one root per test: `depot` and `ctx` are ready in the test body.
template <class Depot>
class ContratRacine : public ::testing::TestWithParam<Racine<Depot>> {
 protected:
  void SetUp() override {
    auto r = this->GetParam().ouvrir();
    ASSERT_TRUE(r) << r.error();
    racine_ = std::move(*r);
    depot = racine_.depot.get();
  }

  Contexte ctx{};
  Depot* depot = nullptr;

 private:
  RacineOuverte<Depot> racine_{};
};
