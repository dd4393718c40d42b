/*
 * Opens the pool with a hook that sets the owner role on each new connection, and runs the
 * migrations under a PostgreSQL advisory lock. The migration step borrows one connection, takes
 * the lock on it, creates the record table, then applies the missing files one transaction at a
 * time. The lock object must be destroyed before the borrowed connection it refers to, which the
 * declaration order in both users ensures. Errors travel back as values, most with a prefix naming
 * the step that failed.
 */
#include "racine/db.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "internal/socle/journal.hpp"
#include "internal/socle/texte.hpp"
#include "plateforme/pg/conninfo.hpp"

namespace {

constexpr std::string_view kCreerTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    "version TEXT NOT NULL PRIMARY KEY, applique_le TIMESTAMPTZ NOT NULL DEFAULT now())";
constexpr std::string_view kVersionAppliquee = "SELECT 1 FROM schema_migrations WHERE version = $1";
constexpr std::string_view kNoterVersion = "INSERT INTO schema_migrations (version) VALUES ($1)";
constexpr std::string_view kVerrouiller = "SELECT pg_advisory_lock($1::int8)";
constexpr std::string_view kDeverrouiller = "SELECT pg_advisory_unlock($1::int8)";
constexpr std::string_view kRoleCourant = "SELECT current_role";
// One key for every process of this server on the database ("velkor" in ASCII).
constexpr std::int64_t kCleVerrouMigrations = 0x76656c6b6f72;

// Text made only of blanks gives an empty string. For " a b ", `debut` is 1 and `fin` is 3, so
// three characters are kept: "a b".
std::string rogner(std::string_view s) {
  constexpr std::string_view blancs = " \t\n\r\f\v";
  auto debut = s.find_first_not_of(blancs);
  if (debut == std::string_view::npos) { return {}; }
  auto fin = s.find_last_not_of(blancs);
  return std::string(s.substr(debut, fin - debut + 1));
}

// An unset variable and an empty one give the same result, so callers test only for emptiness.
std::string lireVariable(const char* nom) {
  const char* v = std::getenv(nom);
  return v ? std::string(v) : std::string();
}

// Held on one connection for a whole step. Released on every way out; when the release cannot be
// confirmed the connection is closed, which releases it on the server's side.
class VerrouConsultatif {
 public:
  VerrouConsultatif(pg::Emprunt& e, std::int64_t cle) : e_(e), cle_(cle) {}
  // Does nothing when the lock was never obtained. Otherwise the unlock gets a fresh five-second
  // deadline, so that it cannot hold up the caller for long.
  ~VerrouConsultatif() {
    if (!pris_) { return; }
    e_->FixerEcheance(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    auto r = e_->UneLigne(kDeverrouiller, cle_);
    // PostgreSQL answers false, not an error, when the session did not hold the lock; so a
    // failure, a missing row and a false all count as unconfirmed.
    if (!r || !*r || !(*r)->Booleen(0)) { e_->Rompre(); }
  }
  VerrouConsultatif(const VerrouConsultatif&) = delete;
  VerrouConsultatif& operator=(const VerrouConsultatif&) = delete;

  std::expected<void, Erreur> Prendre() {
    auto r = e_->Executer(kVerrouiller, cle_);
    if (!r) { return std::unexpected(r.error()); }
    // Set only after the server has granted the lock, so a failed attempt leaves the destructor
    // nothing to release.
    pris_ = true;
    return {};
  }

 private:
  pg::Emprunt& e_;
  const std::int64_t cle_;
  bool pris_ = false;
};

}  // namespace

EnvBase lireEnvBase() {
  return {.DatabaseURL = lireVariable("DATABASE_URL"),
          .PGHost = lireVariable("PGHOST"),
          .RolePg = lireVariable("VELKOR_PG_ROLE")};
}

std::expected<std::unique_ptr<pg::Pool>, Erreur> openDB(const Contexte&, const EnvBase& env) {
  if (env.DatabaseURL.empty() && env.PGHost.empty()) { return std::unexpected(Erreur("ni DATABASE_URL ni PGHOST")); }
  // An empty DATABASE_URL lets libpq read PGHOST, PGPORT, PGUSER... itself.
  if (auto a = pg::AnalyserConninfo(env.DatabaseURL); !a) { return std::unexpected(a.error()); }
  pg::Reglages reglages{.Conninfo = env.DatabaseURL};
  // A role made only of blanks counts as absent: no hook is installed and the warning is logged.
  std::string role = rogner(env.RolePg);
  if (!role.empty()) {
    reglages.ApresConnexion = poserRoleProprietaire(role);
    Journal("rôle propriétaire PostgreSQL : {} (SET ROLE à chaque connexion)", role);
  } else {
    Journal(
        "⚠ VELKOR_PG_ROLE absent — les objets créés appartiendront au rôle de connexion. Sans risque sous un rôle "
        "stable (dev local) ; en production, avec des identifiants dynamiques Vault, c'est le défaut du 2026-07-28.");
  }
  return pg::Pool::Ouvrir(std::move(reglages));
}

// Doubling keeps a quote inside the name from ending the identifier: a"b becomes "a""b".
std::string identifiantSQL(std::string_view role) {
  std::string s = "\"";
  for (char c : role) {
    if (c == '\0') { continue; }
    if (c == '"') { s += '"'; }
    s += c;
  }
  return s + "\"";
}

pg::Crochet poserRoleProprietaire(std::string_view role_brut) {
  std::string role = rogner(role_brut);
  std::string instruction = "SET ROLE " + identifiantSQL(role);
  // The hook owns copies of both strings, because it runs on later connections, when the text
  // behind `role_brut` may be gone.
  return [role, instruction](pg::Connexion& c) -> std::expected<void, Erreur> {
    // SET takes no parameters: the role goes in as a quoted identifier, never as raw text.
    if (auto r = c.ExecuterScript(instruction); !r) {
      return std::unexpected(r.error().Enveloppee(fmt::format(
          "impossible d'endosser le rôle propriétaire {} (le rôle existe-t-il, et ce compte en est-il membre ?) : ",
          Quoter(role))));
    }
    auto lu = c.UneLigne(kRoleCourant);
    if (!lu) {
      return std::unexpected(
          lu.error().Enveloppee(fmt::format("relecture de current_role après SET ROLE {} : ", Quoter(role))));
    }
    std::string courant = *lu ? (*lu)->Texte(0) : std::string();
    // The comparison is exact, and quoting makes PostgreSQL keep the case of the name, so a role
    // must be configured with the same capitals as in the database.
    if (courant != role) {
      return std::unexpected(Erreur(fmt::format(
          "SET ROLE {} n'a pas pris : current_role vaut {}. Les objets créés appartiendraient au rôle de connexion, "
          "et deviendraient illisibles au prochain renouvellement des identifiants Vault",
          Quoter(role), Quoter(courant))));
    }
    return {};
  };
}

std::vector<FichierEmbarque> migrationsAAppliquer(std::span<const FichierEmbarque> fichiers) {
  std::vector<FichierEmbarque> retenus;
  for (const FichierEmbarque& f : fichiers) {
    // Only plain files of the folder itself: a name with a '/' lies in a subfolder.
    if (f.nom.size() > 3 && f.nom.ends_with(".sql") && f.nom.find('/') == std::string_view::npos) {
      retenus.push_back(f);
    }
  }
  // Byte order is not numeric order: "10_a.sql" sorts before "9_a.sql", so numbers in file names
  // need leading zeros.
  std::sort(retenus.begin(), retenus.end(), [](const auto& a, const auto& b) { return a.nom < b.nom; });
  return retenus;
}

std::vector<FichierEmbarque> migrationsAAppliquer() { return migrationsAAppliquer(MigrationsEmbarquees()); }

std::expected<void, Erreur> appliquerMigrationsAvant(const Contexte& ctx, pg::Pool& pool,
                                                     std::span<const FichierEmbarque> fichiers,
                                                     std::string_view avant) {
  constexpr std::string_view kPrefixeTable = "table schema_migrations : ";
  // One connection for the whole step: the advisory lock belongs to it, and a pool of one
  // connection must not wait for itself.
  auto e = pool.Emprunter(ctx);
  if (!e) { return std::unexpected(e.error().Enveloppee(kPrefixeTable)); }
  // Declared after `e`, so it is destroyed first and unlocks while the connection is still
  // borrowed. A session-level lock also outlives each commit, so it covers every transaction of
  // the loop.
  VerrouConsultatif verrou(*e, kCleVerrouMigrations);
  if (auto v = verrou.Prendre(); !v) { return std::unexpected(v.error().Enveloppee(kPrefixeTable)); }
  // Created under the lock, since two sessions running CREATE TABLE IF NOT EXISTS at once can
  // still collide in PostgreSQL.
  if (auto t = (*e)->Executer(kCreerTable); !t) { return std::unexpected(t.error().Enveloppee(kPrefixeTable)); }

  for (const FichierEmbarque& f : migrationsAAppliquer(fichiers)) {
    // The list is sorted, so every later name is past the bound too. With `avant` "0034",
    // "0033_x.sql" is applied and "0034_x.sql" stops the loop, being longer than its own prefix.
    if (!avant.empty() && f.nom >= avant) { break; }
    // The filter guarantees the four-character ending, so the subtraction cannot wrap.
    // "0034_x.sql" is recorded as "0034_x"; renaming a file already applied would make it run
    // again.
    std::string version(f.nom.substr(0, f.nom.size() - 4));
    // Asked under the lock: another process may have applied it while this one waited.
    auto existe = (*e)->UneLigne(kVersionAppliquee, version);
    if (!existe) { return std::unexpected(existe.error()); }
    if (*existe) { continue; }
    auto tx = e->Commencer();
    if (!tx) { return std::unexpected(tx.error()); }
    if (auto s = tx->ExecuterScript(f.contenu); !s) {
      return std::unexpected(s.error().Enveloppee(fmt::format("migration {} : ", f.nom)));
    }
    // Recorded in the script's own transaction, so that the commit keeps both or neither; a script
    // committed without its record would run again at the next start.
    if (auto n = tx->Executer(kNoterVersion, version); !n) { return std::unexpected(n.error()); }
    if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
    Journal("migration appliquée : {}", f.nom);
  }
  return {};
}

std::expected<void, Erreur> sousVerrouConsultatif(const Contexte& ctx, pg::Pool& pool, std::int64_t cle,
                                                  const std::function<void()>& f) {
  auto e = pool.Emprunter(ctx);
  if (!e) { return std::unexpected(e.error()); }
  VerrouConsultatif verrou(*e, cle);
  if (auto v = verrou.Prendre(); !v) { return std::unexpected(v.error()); }
  // `f` returns nothing, so success means only that it ran under the lock. It must not ask for the
  // same `cle` again: that request would sit on another connection, waiting for this one, which
  // unlocks only after `f` ends.
  f();
  return {};
}

std::expected<void, Erreur> applyMigrations(const Contexte& ctx, pg::Pool& pool) {
  return appliquerMigrationsAvant(ctx, pool, MigrationsEmbarquees(), "");
}
