// The migration runner, on small files of its own and on the files built into the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "racine/db.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/pg_test.hpp"

namespace {

using namespace std::chrono_literals;

Contexte ctxCourt() { return Contexte{}.AvecDelai(120s); }

// Out of order on purpose, with two files sharing a number: the second needs the first.
const std::vector<FichierEmbarque> kFichiers{
    {"0030_z_suite.sql", "ALTER TABLE trente ADD COLUMN b int; INSERT INTO passages VALUES ('0030_z');"},
    {"0001_a.sql", "CREATE TABLE passages (nom text NOT NULL); INSERT INTO passages VALUES ('0001');"},
    {"LISEZMOI.md", "ceci n'est pas du SQL"},
    {"sql", "ni ceci"},
    {"0030_a_debut.sql", "CREATE TABLE trente (a int); INSERT INTO passages VALUES ('0030_a');"},
    {"0002_b.sql", "CREATE TABLE b (x int); INSERT INTO passages VALUES ('0002');"},
};
const std::vector<std::string> kOrdre{"0001_a.sql", "0002_b.sql", "0030_a_debut.sql", "0030_z_suite.sql"};

std::vector<std::string> lignesAppliquees(const std::vector<FichierEmbarque>& fichiers) {
  std::vector<std::string> l;
  for (const auto& f : fichiers) { l.push_back("migration appliquée : " + std::string(f.nom)); }
  return l;
}
std::vector<std::string> lignesAppliquees(const std::vector<std::string>& noms) {
  std::vector<std::string> l;
  for (const auto& n : noms) { l.push_back("migration appliquée : " + n); }
  return l;
}

class Migrations : public ::testing::Test {
 protected:
  // A fresh database; false (with the reason reported) when the cluster is missing.
  bool ouvrir(pgtest::Contenu c) {
    auto b = pgtest::NouvelleBase(c);
    if (!b) {
      ADD_FAILURE() << b.error();
      return false;
    }
    base_ = std::move(*b);
    return true;
  }
  std::vector<std::string> versions() {
    auto l = base_->Pool().Requete(ctxCourt(), "SELECT version FROM schema_migrations ORDER BY version");
    EXPECT_TRUE(l) << l.error().Message();
    std::vector<std::string> v;
    if (l) {
      for (pg::Ligne r : *l) { v.push_back(r.Texte(0)); }
    }
    return v;
  }
  std::vector<std::string> passages() {
    auto l = base_->Pool().Requete(ctxCourt(), "SELECT nom FROM passages");
    EXPECT_TRUE(l) << l.error().Message();
    std::vector<std::string> v;
    if (l) {
      for (pg::Ligne r : *l) { v.push_back(r.Texte(0)); }
    }
    return v;
  }

  std::unique_ptr<pgtest::BaseDeTest> base_{};
};

TEST(MigrationsAAppliquer, GardeLesFichiersSqlEnOrdreDesOctets) {
  std::vector<std::string> noms;
  for (const auto& f : migrationsAAppliquer(kFichiers)) { noms.emplace_back(f.nom); }
  EXPECT_EQ(noms, kOrdre);

  auto embarquees = migrationsAAppliquer();
  ASSERT_FALSE(embarquees.empty());
  EXPECT_TRUE(std::is_sorted(embarquees.begin(), embarquees.end(),
                             [](const auto& a, const auto& b) { return a.nom < b.nom; }));
  for (const auto& f : embarquees) { EXPECT_TRUE(f.nom.ends_with(".sql")) << f.nom; }
}

TEST_F(Migrations, ChaqueFichierPasseUneFoisDansLOrdre) {
  ASSERT_TRUE(ouvrir(pgtest::Contenu::VideSansPostGIS));
  {
    CaptureJournal journal;
    ASSERT_TRUE(appliquerMigrationsAvant(ctxCourt(), base_->Pool(), kFichiers, "0030_z_suite.sql"));
    EXPECT_EQ(journal.Lignes(), lignesAppliquees(std::vector<std::string>(kOrdre.begin(), kOrdre.end() - 1)));
  }
  {
    CaptureJournal journal;
    auto r = appliquerMigrationsAvant(ctxCourt(), base_->Pool(), kFichiers, "");
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(journal.Lignes(), lignesAppliquees(std::vector<std::string>{"0030_z_suite.sql"}));
  }
  {
    // Everything recorded: nothing runs, nothing is logged.
    CaptureJournal journal;
    ASSERT_TRUE(appliquerMigrationsAvant(ctxCourt(), base_->Pool(), kFichiers, ""));
    EXPECT_TRUE(journal.Lignes().empty());
  }
  EXPECT_EQ(versions(), (std::vector<std::string>{"0001_a", "0002_b", "0030_a_debut", "0030_z_suite"}));
  EXPECT_EQ(passages(), (std::vector<std::string>{"0001", "0002", "0030_a", "0030_z"}));
  auto l = base_->Pool().UneLigne(ctxCourt(), "SELECT bool_and(applique_le <= now()) FROM schema_migrations");
  ASSERT_TRUE(l);
  EXPECT_TRUE((*l)->Booleen(0));
}

TEST_F(Migrations, UnFichierQuiEchoueNeLaisseRien) {
  ASSERT_TRUE(ouvrir(pgtest::Contenu::VideSansPostGIS));
  std::vector<FichierEmbarque> fichiers{
      {"0001_a.sql", "CREATE TABLE passages (nom text NOT NULL); INSERT INTO passages VALUES ('0001');"},
      {"0002_casse.sql", "CREATE TABLE casse (x int); INSERT INTO passages VALUES ('0002'); SELECT * FROM nulle_part;"},
      {"0003_apres.sql", "INSERT INTO passages VALUES ('0003');"},
  };
  CaptureJournal journal;
  auto r = appliquerMigrationsAvant(ctxCourt(), base_->Pool(), fichiers, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "migration 0002_casse.sql : relation \"nulle_part\" does not exist");
  EXPECT_EQ(pg::CodeSQL(r.error()), "42P01");
  EXPECT_EQ(journal.Lignes(), lignesAppliquees(std::vector<std::string>{"0001_a.sql"}));
  EXPECT_EQ(versions(), std::vector<std::string>{"0001_a"});
  EXPECT_EQ(passages(), std::vector<std::string>{"0001"});
  EXPECT_FALSE(base_->Pool().Requete(ctxCourt(), "SELECT * FROM casse"));
  // The lock went with the step: a new run takes it again at once.
  fichiers[1].contenu = "INSERT INTO passages VALUES ('0002 réparée');";
  auto encore = appliquerMigrationsAvant(Contexte{}.AvecDelai(5s), base_->Pool(), fichiers, "");
  ASSERT_TRUE(encore) << encore.error().Message();
  EXPECT_EQ(passages(), (std::vector<std::string>{"0001", "0002 réparée", "0003"}));
}

TEST_F(Migrations, DeuxProcessusQuiDemarrentEnsembleAppliquentChaqueFichierUneFois) {
  ASSERT_TRUE(ouvrir(pgtest::Contenu::VideSansPostGIS));
  // Slow files widen the window in which two runners would both see a version missing.
  std::vector<FichierEmbarque> fichiers{
      {"0001_a.sql",
       "CREATE TABLE passages (nom text NOT NULL); SELECT pg_sleep(0.2); INSERT INTO passages VALUES ('0001');"},
      {"0002_b.sql", "CREATE TABLE b (x int); SELECT pg_sleep(0.2); INSERT INTO passages VALUES ('0002');"},
  };
  CaptureJournal journal;
  std::expected<void, Erreur> r1, r2;
  {
    // Separate pools: separate sessions, as two processes would have.
    auto p1 = pg::Pool::Ouvrir({.Conninfo = base_->Conninfo(), .Taille = 1}).value();
    auto p2 = pg::Pool::Ouvrir({.Conninfo = base_->Conninfo(), .Taille = 1}).value();
    std::thread t1([&] { r1 = appliquerMigrationsAvant(ctxCourt(), *p1, fichiers, ""); });
    std::thread t2([&] { r2 = appliquerMigrationsAvant(ctxCourt(), *p2, fichiers, ""); });
    t1.join();
    t2.join();
  }
  ASSERT_TRUE(r1) << r1.error().Message();
  ASSERT_TRUE(r2) << r2.error().Message();
  auto lignes = journal.Lignes();
  std::sort(lignes.begin(), lignes.end());
  EXPECT_EQ(lignes, lignesAppliquees(std::vector<std::string>{"0001_a.sql", "0002_b.sql"}));
  EXPECT_EQ(passages(), (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(versions(), (std::vector<std::string>{"0001_a", "0002_b"}));
}

TEST(MigrationsSansServeur, UneBaseInjoignableEchoueALaTable) {
  auto p = pg::Pool::Ouvrir({.Conninfo = "host=127.0.0.1 port=1 user=x dbname=x"}).value();
  auto r = applyMigrations(ctxCourt(), *p);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("table schema_migrations : connexion PostgreSQL : "))
      << r.error().Message();
}

std::vector<std::string> versionsEmbarquees(std::string_view avant = "") {
  std::vector<std::string> v;
  for (const auto& f : migrationsAAppliquer()) {
    if (!avant.empty() && f.nom >= avant) { break; }
    v.emplace_back(f.nom.substr(0, f.nom.size() - 4));
  }
  return v;
}

TEST_F(Migrations, LesFichiersEmbarquesPassentSurUneBaseAvecPostGIS) {
  ASSERT_TRUE(ouvrir(pgtest::Contenu::VideAvecPostGIS));
  {
    CaptureJournal journal;
    auto r = applyMigrations(ctxCourt(), base_->Pool());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(journal.Lignes(), lignesAppliquees(migrationsAAppliquer()));
  }
  EXPECT_EQ(versions(), versionsEmbarquees());
  CaptureJournal journal;
  ASSERT_TRUE(applyMigrations(ctxCourt(), base_->Pool()));
  EXPECT_TRUE(journal.Lignes().empty());
}

TEST_F(Migrations, SansPostGISToutSArreteA0040) {
  auto embarquees = migrationsAAppliquer();
  bool a0040 = std::any_of(embarquees.begin(), embarquees.end(),
                           [](const auto& f) { return f.nom == "0040_postgis.sql"; });
  if (!a0040) { GTEST_SKIP() << "0040_postgis.sql n'est pas (encore) parmi les migrations embarquées"; }
  ASSERT_TRUE(ouvrir(pgtest::Contenu::VideSansPostGIS));
  auto r = applyMigrations(ctxCourt(), base_->Pool());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("migration 0040_postgis.sql : PostGIS est absente de cette base"))
      << r.error().Message();
  EXPECT_EQ(versions(), versionsEmbarquees("0040"));
}

// The template every migrated test database is copied from holds exactly the embedded versions.
TEST_F(Migrations, LaBaseModeleEstAJour) {
  ASSERT_TRUE(ouvrir(pgtest::Contenu::Migree));
  EXPECT_EQ(versions(), versionsEmbarquees());
  auto l = base_->Pool().UneLigne(ctxCourt(), "SELECT count(*) FROM pg_extension WHERE extname = 'postgis'");
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)->Entier(0), 1);
}

}  // namespace
