/*
 * Creates a PostgreSQL database for a test and drops it afterwards. A migrated database is copied
 * from a template that is built once and carries, as its database comment, a fingerprint of the
 * embedded migrations. A mutex orders the threads of this process and an advisory lock orders the
 * processes, so one builds while the others wait and then find the template ready. Administrative
 * statements go through short-lived pools on the postgres database; the test gets a pool of its
 * own.
 */
#include "tests/support/pg_test.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "plateforme/embarque.hpp"
#include "plateforme/pg/conninfo.hpp"
#include "racine/db.hpp"

namespace pgtest {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kModele = "velkor_modele";
// The name the template has while it is being built; finding a database under it means that a
// build is running or was cut short.
constexpr std::string_view kModeleEnCours = "velkor_modele_en_cours";
// Every test binary takes this lock in the postgres database while it builds the template.
constexpr std::int64_t kCleModele = 0x76656c6b6f7254;  // "velkorT"

// CREATE and DROP DATABASE take no parameters: names are built here from [a-z0-9_] only.
constexpr std::string_view kVerrouiller = "SELECT pg_advisory_lock($1::int8)";
constexpr std::string_view kDeverrouiller = "SELECT pg_advisory_unlock($1::int8)";
// No row means there is no template, and an empty text means one without a comment. Neither equals
// a fingerprint, so both lead to a build.
constexpr std::string_view kEmpreinteDuModele =
    "SELECT coalesce(shobj_description(oid, 'pg_database'), '') FROM pg_database WHERE datname = $1";

Contexte avecDelai(std::chrono::seconds d) { return Contexte{}.AvecDelai(d); }

std::expected<std::unique_ptr<pg::Pool>, std::string> ouvrirPool(const std::string& conninfo, int taille) {
  auto p = pg::Pool::Ouvrir({.Conninfo = conninfo, .Taille = taille});
  if (!p) { return std::unexpected(p.error().Message()); }
  return std::move(*p);
}

// FNV-1a over names and contents: a template built from other migrations is rebuilt.
std::string empreinteDesMigrations() {
  std::uint64_t h = 14695981039346656037ULL;
  auto melanger = [&](std::string_view s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ULL;
    }
    // Marks the end of each string, so that "ab" then "c" does not hash like "a" then "bc". UTF-8
    // text has no 0xff byte.
    h ^= 0xff;
    h *= 1099511628211ULL;
  };
  // Hashed with the migrations: changing this text rebuilds the template even when no migration
  // changed.
  melanger("postgis+migrations v1");
  for (const FichierEmbarque& f : MigrationsEmbarquees()) {
    melanger(f.nom);
    melanger(f.contenu);
  }
  return fmt::format("{:016x}", h);
}

std::expected<void, std::string> executer(pg::Pool& p, std::string_view sql) {
  auto e = p.Emprunter(avecDelai(120s));
  if (!e) { return std::unexpected(e.error().Message()); }
  if (auto r = (*e)->ExecuterScript(sql); !r) {
    return std::unexpected(fmt::format("{} : {}", sql, r.error().Message()));
  }
  return {};
}

// The caller must hold the advisory lock, as this drops databases that other processes use. Each
// step is a statement of its own, since PostgreSQL refuses to create or drop a database inside a
// transaction.
std::expected<void, std::string> construireModele(const std::string& cluster, pg::Pool& admin) {
  if (auto r = executer(admin, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", kModele)); !r) { return r; }
  // Clears what an interrupted build left; the CREATE below would fail on the name otherwise.
  if (auto r = executer(admin, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", kModeleEnCours)); !r) {
    return r;
  }
  if (auto r = executer(admin, fmt::format("CREATE DATABASE {}", kModeleEnCours)); !r) { return r; }
  {
    auto ci = pg::AvecBase(cluster, kModeleEnCours);
    if (!ci) { return std::unexpected(ci.error().Message()); }
    auto pool = ouvrirPool(*ci, 2);
    if (!pool) { return std::unexpected(pool.error()); }
    if (auto r = executer(**pool, "CREATE EXTENSION postgis"); !r) { return r; }
    // The real runner, so the template is exactly what start-up would build.
    if (auto m = applyMigrations(avecDelai(600s), **pool); !m) {
      return std::unexpected(fmt::format("migrations du modèle : {}", m.error().Message()));
    }
  }  // every connection to it closed: CREATE DATABASE ... TEMPLATE needs that
  // Renamed only once complete: a build that died halfway is never taken for a template.
  if (auto r = executer(admin, fmt::format("ALTER DATABASE {} RENAME TO {}", kModeleEnCours, kModele)); !r) {
    return r;
  }
  // Written last: if the process dies after the rename, the comment is missing, the fingerprint
  // reads as empty and the next run builds again.
  return executer(admin, fmt::format("COMMENT ON DATABASE {} IS '{}'", kModele, empreinteDesMigrations()));
}

std::expected<void, std::string> modelePret(const std::string& cluster) {
  static std::mutex mu;
  static bool pret = false;
  std::lock_guard verrou(mu);
  // Set after a success alone, so a failed build is tried again by the next test that asks.
  if (pret) { return {}; }
  auto admin = ouvrirPool(cluster, 1);
  if (!admin) { return std::unexpected(admin.error()); }
  {
    auto e = (*admin)->Emprunter(avecDelai(600s));
    if (!e) { return std::unexpected(fmt::format("cluster de test injoignable : {}", e.error().Message())); }
    // Waits here while another process builds. The fingerprint must be read after the lock is
    // held: a process that waited then sees the finished template and does not build it again.
    if (auto l = (*e)->Executer(kVerrouiller, kCleModele); !l) { return std::unexpected(l.error().Message()); }
    auto empreinte = (*e)->UneLigne(kEmpreinteDuModele, kModele);
    // A query error, a missing row and a different fingerprint all count as out of date.
    bool aJour = empreinte && *empreinte && (**empreinte).Texte(0) == empreinteDesMigrations();
    std::expected<void, std::string> construit;
    if (!aJour) {
      // The lock holds one connection; the build uses a second pool so the one above stays locked.
      auto pourConstruire = ouvrirPool(cluster, 1);
      if (!pourConstruire) { return std::unexpected(pourConstruire.error()); }
      construit = construireModele(cluster, **pourConstruire);
    }
    (void)(*e)->Executer(kDeverrouiller, kCleModele);  // closing the connection would release it too
    if (!construit) { return construit; }
  }
  pret = true;
  return {};
}

std::string nomUnique() {
  static std::atomic<int> compteur{0};
  auto t = std::chrono::system_clock::now().time_since_epoch() / 1us;
  // Process 4242 gets names such as velkor_t_4242_0_123456789. The counter separates the databases
  // of one process. The microseconds, which wrap after 1000 seconds, separate them from those left
  // by an earlier process with the same number. The whole stays under PostgreSQL's 63-byte limit
  // for names.
  return fmt::format("velkor_t_{}_{}_{}", ::getpid(), compteur.fetch_add(1), t % 1'000'000'000);
}

}  // namespace

BaseDeTest::BaseDeTest(std::string admin, std::string nom, std::string conninfo, std::unique_ptr<pg::Pool> pool)
    : admin_(std::move(admin)), nom_(std::move(nom)), conninfo_(std::move(conninfo)), pool_(std::move(pool)) {}

BaseDeTest::~BaseDeTest() {
  // The test's own connections close first. The drop then goes through the postgres database,
  // because a database cannot be dropped from a connection to itself.
  pool_.reset();
  // Best effort: the cluster is thrown away anyway.
  if (auto admin = ouvrirPool(admin_, 1)) {
    (void)executer(**admin, fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", nom_));
  }
}

std::expected<std::string, std::string> ConninfoDuCluster() {
  const char* v = std::getenv("VELKOR_TEST_PG");
  // An empty variable counts as absent.
  if (v == nullptr || *v == '\0') {
    return std::unexpected(std::string(
        "VELKOR_TEST_PG absent : ces tests ont besoin du cluster PostgreSQL de test. Lancez (en root) "
        "export VELKOR_TEST_PG=\"$(bash outils/pg-test-cluster.sh start)\" puis relancez les tests."));
  }
  return std::string(v);
}

std::expected<std::unique_ptr<BaseDeTest>, std::string> NouvelleBase(Contenu contenu) {
  auto cluster = ConninfoDuCluster();
  if (!cluster) { return std::unexpected(cluster.error()); }
  // Only the database name is replaced; the host, port and user stay those of the cluster
  // settings.
  auto ciAdmin = pg::AvecBase(*cluster, "postgres");
  if (!ciAdmin) { return std::unexpected(ciAdmin.error().Message()); }
  if (contenu == Contenu::Migree) {
    // The two empty kinds skip the template, so they work even when a migration fails.
    if (auto m = modelePret(*ciAdmin); !m) { return std::unexpected(m.error()); }
  }
  std::string nom = nomUnique();
  {
    auto admin = ouvrirPool(*ciAdmin, 1);
    if (!admin) { return std::unexpected(admin.error()); }
    // Copying the template replaces running the migrations again. PostgreSQL refuses the copy
    // while anyone is connected to the template, so nothing should open a connection to it.
    std::string creer = contenu == Contenu::Migree ? fmt::format("CREATE DATABASE {} TEMPLATE {}", nom, kModele)
                                                   : fmt::format("CREATE DATABASE {}", nom);
    if (auto r = executer(**admin, creer); !r) { return std::unexpected(r.error()); }
  }
  auto ci = pg::AvecBase(*cluster, nom);
  if (!ci) { return std::unexpected(ci.error().Message()); }
  auto pool = ouvrirPool(*ci, 8);
  if (!pool) { return std::unexpected(pool.error()); }
  // From here the object owns the database: if the extension below fails, the destructor drops it.
  auto base = std::make_unique<BaseDeTest>(*ciAdmin, nom, *ci, std::move(*pool));
  if (contenu == Contenu::VideAvecPostGIS) {
    if (auto r = executer(base->Pool(), "CREATE EXTENSION postgis"); !r) { return std::unexpected(r.error()); }
  }
  return base;
}

}  // namespace pgtest
