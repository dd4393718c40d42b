// The sharing area's part of an account's erasure on PostgreSQL: a report stays for the moderators,
// without its author; contacts and shares cascade with the account.
#include "internal/social/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace social {

namespace {

constexpr std::string_view kDetacherSignaleur =
    "UPDATE signalement SET signaleur_id = NULL WHERE signaleur_id = $1::uuid";

}  // namespace

std::expected<void, Erreur> ModerationPg::OublierCompte(pg::Transaction& tx, const std::string& compteID) {
  if (auto r = tx.Executer(kDetacherSignaleur, compteID); !r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace social
