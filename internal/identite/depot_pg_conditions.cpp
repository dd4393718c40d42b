#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// An attestation once given stays: the stored flag is OR-ed with the new one.
constexpr std::string_view kAccepter =
    "UPDATE compte SET conditions_version = $2, conditions_acceptees_le = $4::timestamptz, "
    "attestation_18 = attestation_18 OR $3::boolean, maj_le = now() WHERE id = $1::uuid";

}  // namespace

std::expected<void, Erreur> ComptePg::AccepterConditions(const Contexte& ctx, const std::string& id,
                                                         const std::string& version, bool attestation18,
                                                         std::chrono::system_clock::time_point le) {
  auto r = pool_.Executer(ctx, kAccepter, id, version, attestation18, le);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace identite
