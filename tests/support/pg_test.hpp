#pragma once
// Databases of the PostgreSQL test cluster (outils/pg-test-cluster.sh), one per suite or per test.
// The cluster is named by VELKOR_TEST_PG, e.g. "host=/tmp/velkor-pg port=61432 user=postgres";
// without it every PostgreSQL test fails with a message saying how to start the cluster.
#include <expected>
#include <memory>
#include <string>

#include "plateforme/pg/pool.hpp"

namespace pgtest {

enum class Contenu {
  Migree,           // a copy of velkor_modele: PostGIS and every embedded migration
  VideAvecPostGIS,  // PostGIS only, no migration
  VideSansPostGIS,  // nothing at all
};

// A database created for a test, dropped when this goes away.
class BaseDeTest {
 public:
  BaseDeTest(std::string admin, std::string nom, std::string conninfo, std::unique_ptr<pg::Pool> pool);
  ~BaseDeTest();
  BaseDeTest(const BaseDeTest&) = delete;
  BaseDeTest& operator=(const BaseDeTest&) = delete;

  const std::string& Nom() const { return nom_; }
  // Settings that reach this database, for a pool of the test's own.
  const std::string& Conninfo() const { return conninfo_; }
  pg::Pool& Pool() { return *pool_; }

 private:
  std::string admin_{};  // settings of the cluster's postgres database, to drop this one
  std::string nom_{};
  std::string conninfo_{};
  std::unique_ptr<pg::Pool> pool_{};
};

// The cluster's settings, or how to start it.
std::expected<std::string, std::string> ConninfoDuCluster();

// The first call in any process builds the template velkor_modele once for all test binaries
// (under an advisory lock, rebuilt when the embedded migrations change).
std::expected<std::unique_ptr<BaseDeTest>, std::string> NouvelleBase(Contenu contenu = Contenu::Migree);

}  // namespace pgtest
