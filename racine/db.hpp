#pragma once
// Opening the PostgreSQL pool from the environment, the owner role set on every connection, and
// the schema migrations built into the executable.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "plateforme/embarque.hpp"
#include "plateforme/pg/pool.hpp"

// What the database opening reads from the environment, read once by the caller.
struct EnvBase {
  std::string DatabaseURL{};  // DATABASE_URL
  std::string PGHost{};       // PGHOST (the other PG* variables are libpq's business)
  std::string RolePg{};       // VELKOR_PG_ROLE
};
EnvBase lireEnvBase();

// No connection is attempted: an unreachable server is found by the first statement.
std::expected<std::unique_ptr<pg::Pool>, Erreur> openDB(const Contexte& ctx, const EnvBase& env);

// The hook that makes every new connection act as `role` (trimmed), and checks that it took.
pg::Crochet poserRoleProprietaire(std::string_view role);
// `role` as a quoted SQL identifier: double quotes around, inner ones doubled, NUL bytes removed.
std::string identifiantSQL(std::string_view role);

// The files whose name is longer than three characters and ends with ".sql", sorted in byte order.
std::vector<FichierEmbarque> migrationsAAppliquer(std::span<const FichierEmbarque> fichiers);
std::vector<FichierEmbarque> migrationsAAppliquer();

// Applies, in name order and each in its own transaction, the files not yet recorded in
// schema_migrations, stopping at the first name >= `avant` (empty: no stop). The whole step holds
// an advisory lock, so processes starting together apply each file once.
std::expected<void, Erreur> appliquerMigrationsAvant(const Contexte& ctx, pg::Pool& pool,
                                                     std::span<const FichierEmbarque> fichiers,
                                                     std::string_view avant);
// Runs `f` while this process holds the advisory lock `cle` on a connection of its own, borrowed
// for the while: the processes over one database run it one after the other. When the lock cannot
// be taken, `f` does not run. `f` may use the pool's other connections.
std::expected<void, Erreur> sousVerrouConsultatif(const Contexte& ctx, pg::Pool& pool, std::int64_t cle,
                                                  const std::function<void()>& f);
// Every embedded migration.
std::expected<void, Erreur> applyMigrations(const Contexte& ctx, pg::Pool& pool);
