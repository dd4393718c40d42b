// The back office's counts on PostgreSQL: the composite repository's own reads over its pool.
#include "racine/depot/composite_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace {

constexpr std::string_view kCompterLieux = "SELECT count(*) FROM lieu";

}  // namespace

std::expected<std::int64_t, Erreur> DepotPg::NombreDeLieux(const Contexte& ctx) {
  auto n = pg::AuPlusUne(etat_.Pool.UneLigne(ctx, kCompterLieux), [](const pg::Ligne& l) { return l.Entier(0); });
  if (!n) { return std::unexpected(n.error()); }
  return n->value_or(0);
}
