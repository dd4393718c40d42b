#include "internal/mesures/depot_pg.hpp"

#include <string_view>

#include "plateforme/pg/pool.hpp"

namespace mesures {

namespace {

// One statement, so the batch is stored whole or not at all. The device's milliseconds become a
// time as whole seconds plus the rest: no floating-point step loses precision near year 9999.
constexpr std::string_view kInserer =
    "INSERT INTO mesures (compte_id, nom, mesuree_le, recue_le, seance, faits) "
    "SELECT $1::uuid, n, to_timestamp(a / 1000) + (a % 1000) * interval '1 millisecond', $2::timestamptz, s, f::jsonb "
    "FROM unnest($3::text[], $4::int8[], $5::text[], $6::text[]) WITH ORDINALITY AS x(n, a, s, f, o) ORDER BY o";
constexpr std::string_view kPurger = "DELETE FROM mesures WHERE recue_le < $1::timestamptz";
constexpr std::string_view kOublier = "DELETE FROM mesures WHERE compte_id = $1::uuid";

}  // namespace

std::expected<void, Erreur> DepotPg::Enregistrer(const Contexte& ctx, const std::string& compteID,
                                                 const std::vector<Mesure>& lot, Instant recueLe) {
  auto [noms, instants, seances, faits] = pg::Colonnes(lot, &Mesure::Nom, &Mesure::A, &Mesure::Seance, &Mesure::Faits);
  for (std::string& f : faits) { f = FaitsGardes(f); }
  auto r = pool_.Executer(ctx, kInserer, compteID, recueLe, noms, instants, seances, faits);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::int64_t, Erreur> DepotPg::Purger(const Contexte& ctx, Instant limite) {
  return pool_.Executer(ctx, kPurger, limite);
}

std::expected<std::int64_t, Erreur> DepotPg::OublierCompte(const Contexte& ctx, const std::string& compteID) {
  return pool_.Executer(ctx, kOublier, compteID);
}

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool) { return std::make_unique<DepotPg>(pool); }

}  // namespace mesures
