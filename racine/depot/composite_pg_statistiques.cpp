// The back office's counts on PostgreSQL: the composite repository's own reads over its pool.
#include "racine/depot/composite_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace {

constexpr std::string_view kCompterLieux = "SELECT count(*) FROM lieu";

}  // namespace

std::expected<std::int64_t, Erreur> DepotPg::NombreDeLieux(const Contexte& ctx) {
  auto l = etat_.Pool.UneLigne(ctx, kCompterLieux);
  if (!l) { return std::unexpected(l.error()); }
  return *l ? (*l)->Entier(0) : 0;
}
