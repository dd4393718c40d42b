#pragma once
// A fresh composite repository per test, in memory or on a new PostgreSQL database, with the
// database at hand for rows no repository writes yet:
//   INSTANTIATE_TEST_SUITE_P(Racines, MaSuite, ::testing::Values(Sorte::Memoire, Sorte::Pg), NomDeSorte);
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "internal/socle/contexte.hpp"
#include "internal/socle/plafonds.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite.hpp"
#include "tests/support/pg_test.hpp"

namespace soutien {

enum class Sorte { Memoire, Pg };
std::string NomDeSorte(const ::testing::TestParamInfo<Sorte>& info);
void PrintTo(Sorte s, std::ostream* os);

class RacineDepot : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override;

  bool SurPg() const { return GetParam() == Sorte::Pg; }
  // PostgreSQL only: the test database.
  pg::Pool& Pool() { return base_->Pool(); }
  // One statement on the test database; a failure fails the test and gives no rows.
  template <class... A>
  pg::Lignes Sql(std::string_view sql, const A&... a) {
    auto r = Pool().Requete(ctx, sql, a...);
    EXPECT_TRUE(r) << sql << " : " << (r ? "" : r.error().Message());
    return r ? *r : pg::Lignes{};
  }
  // A new account of status "cree".
  std::string NouveauCompte(std::string email, std::string prenom = "Ana");
  // A new account with `place` bytes of free text left (internal/socle/texte_du_compte.hpp). In
  // memory a composed session's passages take the rest, and its identifier comes back, for the test
  // to delete once done; on PostgreSQL the count is set in place of 32 MiB written, and none comes.
  std::pair<std::string, std::string> CompteAuTextePresquePlein(std::string email, std::int64_t place);

  Contexte ctx{};
  Depot* depot = nullptr;
  // Memory only: when set, the instant the store stamps what it creates with, in place of the
  // system clock (a PostgreSQL row takes the database's, changed by Sql).
  std::optional<std::chrono::system_clock::time_point> instantDuMagasin{};
  PlafondsDesListes plafonds{};  // the store's list bounds: a fixture may lower them before SetUp

 private:
  std::unique_ptr<pgtest::BaseDeTest> base_{};  // declared first, so it is released after the store
  std::unique_ptr<Depot> possede_{};
};

}  // namespace soutien
