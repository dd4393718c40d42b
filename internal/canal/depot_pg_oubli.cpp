// The circles' part of an account's erasure on PostgreSQL: the spaces it leads survive archived, for
// their members; the foreign keys detach or cascade the rest.
#include "internal/canal/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

constexpr std::string_view kArchiverEspaces =
    "UPDATE espace SET statut = 'archive', archive_le = COALESCE(archive_le, now()) "
    "WHERE animateur_id = $1::uuid AND statut <> 'archive'";

}  // namespace

std::expected<void, Erreur> EspacesPg::OublierCompte(pg::Transaction& tx, const std::string& compteID) {
  if (auto r = tx.Executer(kArchiverEspaces, compteID); !r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace canal
