// Opening the pool from the environment, and the owner role every connection takes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "racine/db.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/pg_test.hpp"

namespace {

using namespace std::chrono_literals;

Contexte ctxCourt() { return Contexte{}.AvecDelai(30s); }

constexpr std::string_view kSansRole =
    "⚠ VELKOR_PG_ROLE absent — les objets créés appartiendront au rôle de connexion. Sans risque sous un rôle stable "
    "(dev local) ; en production, avec des identifiants dynamiques Vault, c'est le défaut du 2026-07-28.";

TEST(OpenDB, SansConfigurationNiMauvaiseURLIlNYAPasDePool) {
  CaptureJournal journal;
  auto rien = openDB(ctxCourt(), {.RolePg = "proprio"});
  ASSERT_FALSE(rien);
  EXPECT_EQ(rien.error().Message(), "ni DATABASE_URL ni PGHOST");

  auto mal = openDB(ctxCourt(), {.DatabaseURL = "postgresql://velkor:s3cret@[::1/velkor", .RolePg = "proprio"});
  ASSERT_FALSE(mal);
  EXPECT_NE(mal.error().Message().find("IPv6"), std::string::npos) << mal.error().Message();  // libpq's own words
  EXPECT_EQ(mal.error().Message().find("s3cret"), std::string::npos) << mal.error().Message();
  EXPECT_TRUE(journal.Lignes().empty());  // the role line comes only with a pool
}

TEST(OpenDB, LaLigneDuRoleDitCeQuiSeraFait) {
  struct Cas {
    std::string role{}, ligne{};
  };
  const std::vector<Cas> cas{
      {"", std::string(kSansRole)},
      {" \t ", std::string(kSansRole)},
      {"  proprio\n", "rôle propriétaire PostgreSQL : proprio (SET ROLE à chaque connexion)"},
  };
  for (const Cas& c : cas) {
    CaptureJournal journal;
    // Nothing listens there: opening never connects.
    auto p = openDB(ctxCourt(), {.DatabaseURL = "postgresql://u:p@127.0.0.1:1/db", .RolePg = c.role});
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->Ouvertes(), 0);
    EXPECT_EQ(journal.Lignes(), std::vector<std::string>{c.ligne}) << c.role;
  }
}

TEST(OpenDB, identifiantSQL) {
  EXPECT_EQ(identifiantSQL("proprio"), "\"proprio\"");
  EXPECT_EQ(identifiantSQL("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(identifiantSQL(std::string_view("a\0b", 3)), "\"ab\"");
  EXPECT_EQ(identifiantSQL("x\"; DROP ROLE y; --"), "\"x\"\"; DROP ROLE y; --\"");
}

class RolePg : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = pgtest::NouvelleBase(pgtest::Contenu::VideSansPostGIS);
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
  }
  void TearDown() override {
    if (!base_) { return; }
    for (const std::string& r : crees_) { (void)base_->Pool().Executer(ctxCourt(), "DROP ROLE IF EXISTS " + r); }
  }
  // `sql` is the role as written in SQL (a quoted identifier), kept apart from identifiantSQL.
  void creerRole(const std::string& sql) {
    ASSERT_TRUE(base_->Pool().Executer(ctxCourt(), "CREATE ROLE " + sql + " NOLOGIN"));
    crees_.push_back(sql);
  }
  std::unique_ptr<pg::Pool> ouvrir(const std::string& role) {
    auto p = openDB(ctxCourt(), {.DatabaseURL = base_->Conninfo(), .RolePg = role});
    EXPECT_TRUE(p);
    return p ? std::move(*p) : nullptr;
  }

  std::string suffixe = std::to_string(::getpid());
  std::unique_ptr<pgtest::BaseDeTest> base_{};
  std::vector<std::string> crees_{};
};

TEST_F(RolePg, ChaqueConnexionEndosseLeRoleRogne) {
  std::string simple = "velkor_proprio_" + suffixe;
  std::string cite = "velkor \"proprio\" " + suffixe;
  creerRole("\"" + simple + "\"");
  creerRole("\"velkor \"\"proprio\"\" " + suffixe + "\"");
  for (const auto& [donne, attendu] : std::vector<std::pair<std::string, std::string>>{
           {"  " + simple + "\t", simple}, {cite, cite}}) {
    auto p = ouvrir(donne);
    ASSERT_TRUE(p);
    auto l = p->UneLigne(ctxCourt(), "SELECT current_role, session_user");
    ASSERT_TRUE(l) << l.error().Message();
    EXPECT_EQ((*l)->Texte(0), attendu);
    EXPECT_EQ((*l)->Texte(1), "postgres");
  }
}

TEST_F(RolePg, UnRoleRefuseFaitEchouerLaConnexionAvecSonTexte) {
  std::string absent = "velkor_absent_" + suffixe;
  // PostgreSQL cuts identifiers at 63 bytes: SET ROLE succeeds, but on another role than asked.
  std::string tronque = "velkor_" + suffixe + std::string(63 - 7 - suffixe.size(), 'r');
  std::string long_ = tronque + "_de_trop";
  creerRole("\"" + tronque + "\"");
  struct Cas {
    std::string role{}, message{};
  };
  const std::vector<Cas> cas{
      {absent, fmt::format("impossible d'endosser le rôle propriétaire \"{0}\" (le rôle existe-t-il, et ce compte en "
                           "est-il membre ?) : role \"{0}\" does not exist",
                           absent)},
      {long_, fmt::format("SET ROLE \"{}\" n'a pas pris : current_role vaut \"{}\". Les objets créés appartiendraient "
                          "au rôle de connexion, et deviendraient illisibles au prochain renouvellement des "
                          "identifiants Vault",
                          long_, tronque)},
  };
  for (const Cas& c : cas) {
    auto p = ouvrir(c.role);
    ASSERT_TRUE(p);
    auto r = p->Ping(ctxCourt());
    ASSERT_FALSE(r) << c.role;
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_EQ(p->Ouvertes(), 0);
    // At start-up the migrations meet it first, and stop there.
    auto m = applyMigrations(ctxCourt(), *p);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().Message(), "table schema_migrations : " + c.message);
  }
}

// Restores a variable of the process environment.
class VariableTemporaire {
 public:
  VariableTemporaire(const char* nom, const std::string& valeur) : nom_(nom) {
    if (const char* v = std::getenv(nom)) { avant_ = v; }
    ::setenv(nom, valeur.c_str(), 1);
  }
  ~VariableTemporaire() {
    if (avant_) {
      ::setenv(nom_, avant_->c_str(), 1);
    } else {
      ::unsetenv(nom_);
    }
  }

 private:
  const char* nom_;
  std::optional<std::string> avant_{};
};

TEST_F(RolePg, SansDatabaseURLLesVariablesDeLibpqSuffisent) {
  auto l = base_->Pool().UneLigne(ctxCourt(),
                                  "SELECT split_part(current_setting('unix_socket_directories'), ',', 1), "
                                  "current_setting('port'), current_user, current_database()");
  ASSERT_TRUE(l) << l.error().Message();
  VariableTemporaire hote("PGHOST", (*l)->Texte(0));
  VariableTemporaire port("PGPORT", (*l)->Texte(1));
  VariableTemporaire utilisateur("PGUSER", (*l)->Texte(2));
  VariableTemporaire base("PGDATABASE", (*l)->Texte(3));
  auto p = openDB(ctxCourt(), {.PGHost = (*l)->Texte(0)});
  ASSERT_TRUE(p) << p.error().Message();
  auto nom = (*p)->UneLigne(ctxCourt(), "SELECT current_database()");
  ASSERT_TRUE(nom) << nom.error().Message();
  EXPECT_EQ((*nom)->Texte(0), base_->Nom());
}

TEST(OpenDB, UnPGPORTIllisibleNeDonnePasDePool) {
  VariableTemporaire port("PGPORT", "cinq");
  auto p = openDB(ctxCourt(), {.PGHost = "/tmp"});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "invalid integer value \"cinq\" for connection option \"port\"");
  // A port in the text itself wins over PGPORT, as libpq reads it.
  EXPECT_TRUE(openDB(ctxCourt(), {.DatabaseURL = "host=/tmp port=5432"}));
}

}  // namespace
