// The membership read of a space, on both roots, over the area repository alone: each root is given
// its rows directly (the memory state, or SQL on the test database), whatever their status.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "internal/canal/depot_memoire.hpp"
#include "internal/canal/depot_pg.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using canal::Adhesion;

// One store under test with the three functions that seed it, so a test body need not know whether
// its rows went into a map or a table. The depot is declared after the memory state and the
// database because members are destroyed in reverse order: it goes while the storage it was built
// over still exists.
struct Racine {
  std::unique_ptr<magasin::Memoire> mem{};
  std::unique_ptr<pgtest::BaseDeTest> base{};
  std::unique_ptr<canal::DepotAdhesions> depot{};
  std::function<std::string(const std::string& espace, const std::string& compte, const std::string& role,
                            const std::string& statut)>
      adherer{};
  std::function<std::string()> compte{};
  std::function<std::string(const std::string& animateur)> espace{};
};

using soutien::Sorte;

class ContratAdhesions : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    if (GetParam() == Sorte::Memoire) {
      r.mem = std::make_unique<magasin::Memoire>();
      r.depot = std::make_unique<canal::EspacesMemoire>(r.mem->Canal);
      r.compte = [] { return NouvelUUID(); };
      // This root creates no space row and ignores the animator: an invented identifier is enough,
      // since the read under test is given membership rows alone.
      r.espace = [](const std::string&) { return NouvelUUID(); };
      r.adherer = [this](const std::string& e, const std::string& c, const std::string& role, const std::string& st) {
        // Positional initialisation, so the values must follow the field order of Adhesion. The
        // instant is the one the SQL insert writes, which lets a single expectation serve both
        // roots.
        Adhesion a{NouvelUUID(), e, c, role, st, *LireRFC3339("2026-09-01T18:30:00Z")};
        r.mem->Canal.Adhesions.emplace(a.ID, a);
        return a.ID;
      };
      return;
    }
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    r.base = std::move(*b);
    r.depot = std::make_unique<canal::EspacesPg>(r.base->Pool());
    // The result has two levels: the outer one is false when the query fails, the inner one when
    // no row comes back. Either case records a failure and gives an empty identifier. The lambda
    // is copied into the three seeders below and holds the fixture's pointer, so they must not
    // outlive the fixture.
    auto une = [this](std::string_view sql, auto... a) {
      auto l = r.base->Pool().UneLigne(ctx, sql, a...);
      EXPECT_TRUE(l && *l) << sql << (l ? "" : l.error().Message());
      return l && *l ? (*l)->Texte(0) : std::string();
    };
    r.compte = [une] {
      // The address is built from a fresh UUID, so a test can create several accounts without two
      // of them sharing one.
      return une("INSERT INTO compte (prenom, initiale_publique, email_principal) "
                 "VALUES ('Ana', 'Ana', $1) RETURNING id::text",
                 NouvelUUID() + "@exemple.fr");
    };
    r.espace = [une](const std::string& animateur) {
      return une("INSERT INTO espace (animateur_id, type, nom, code_invitation) "
                 "VALUES ($1::uuid, 'cours', 'Salsa jeudi', $2) RETURNING id::text",
                 animateur, NouvelUUID());
    };
    r.adherer = [une](const std::string& e, const std::string& c, const std::string& role, const std::string& st) {
      return une("INSERT INTO adhesion (espace_id, compte_id, role, statut, rejoint_le) "
                 "VALUES ($1::uuid, $2::uuid, $3, $4, '2026-09-01T18:30:00Z') RETURNING id::text",
                 e, c, role, st);
    };
  }

  Contexte ctx{};
  Racine r{};
};

TEST_P(ContratAdhesions, LAdhesionDUnePaireRevientQuelQueSoitSonStatut) {
  const std::string prof = r.compte(), ana = r.compte(), bea = r.compte(), cyd = r.compte();
  // Ana belongs to salsa alone and Cyd to bachata alone, so the crossed pairs at the end show that
  // both halves of the pair are matched.
  const std::string salsa = r.espace(prof), bachata = r.espace(prof);
  const std::string id = r.adherer(salsa, ana, "membre", "actif");
  r.adherer(salsa, bea, "membre", "parti");
  r.adherer(bachata, cyd, "membre", "exclu");
  r.adherer(salsa, prof, "animateur", "actif");

  auto a = r.depot->AdhesionDe(ctx, salsa, ana);
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(*a);
  EXPECT_EQ((*a)->ID, id);
  EXPECT_EQ((*a)->EspaceID, salsa);
  EXPECT_EQ((*a)->CompteID, ana);
  EXPECT_EQ((*a)->Role, "membre");
  EXPECT_EQ((*a)->Statut, "actif");
  EXPECT_EQ(TempsRFC3339((*a)->RejointLe), "2026-09-01T18:30:00Z");

  EXPECT_EQ(r.depot->AdhesionDe(ctx, salsa, bea).value()->Statut, "parti");
  EXPECT_EQ(r.depot->AdhesionDe(ctx, bachata, cyd).value()->Statut, "exclu");
  EXPECT_EQ(r.depot->AdhesionDe(ctx, salsa, prof).value()->Role, "animateur");
  // The account's membership of another space says nothing of this one.
  EXPECT_FALSE(r.depot->AdhesionDe(ctx, bachata, ana).value());
  EXPECT_FALSE(r.depot->AdhesionDe(ctx, salsa, cyd).value());
  // A space that does not exist gives a successful read with nothing in it, not an error.
  EXPECT_FALSE(r.depot->AdhesionDe(ctx, "00000000-0000-4000-8000-000000000000", ana).value());
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratAdhesions, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
