// The accounts' part of an account's erasure on PostgreSQL, the last: the row goes, and every foreign
// key on it cascades or detaches as its table's schema says.
#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

constexpr std::string_view kSupprimerCompte =
    "DELETE FROM compte WHERE id = $1::uuid";

}  // namespace

std::expected<void, Erreur> ComptePg::OublierCompte(pg::Transaction& tx, const std::string& compteID) {
  if (auto r = tx.Executer(kSupprimerCompte, compteID); !r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace identite
