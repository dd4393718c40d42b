/*
 * Reads one account's membership in a space from PostgreSQL, keeping a failed query apart from a
 * missing row.
 */
#include "internal/canal/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

// (espace_id, compte_id) is unique: at most one row.
constexpr std::string_view kAdhesionDe =
    "SELECT id::text, espace_id::text, compte_id::text, role, statut, rejoint_le FROM adhesion "
    "WHERE espace_id = $1::uuid AND compte_id = $2::uuid";

}  // namespace

std::expected<std::optional<Adhesion>, Erreur> EspacesPg::AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                                     const std::string& compteID) {
  auto l = pool_.UneLigne(ctx, kAdhesionDe, espaceID, compteID);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::nullopt; }
  const pg::Ligne& r = **l;
  // Columns are read by position: 0 to 5 must follow both the SELECT list and the order of
  // Adhesion's fields.
  return Adhesion{r.Texte(0), r.Texte(1), r.Texte(2), r.Texte(3), r.Texte(4), r.Instant(5)};
}

}  // namespace canal
