#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// "demander" comes with no time and an empty version, both stored NULL: the table's constraint ties
// the three columns together.
constexpr std::string_view kChoix =
    "UPDATE compte SET lieu_prise_choix = $2, lieu_prise_choix_le = $3::timestamptz, "
    "lieu_prise_choix_version = NULLIF($4, ''), maj_le = now() WHERE id = $1::uuid";
// The coordinates arrive rounded; the column types would round a longer text the same way.
constexpr std::string_view kPoserZone =
    "UPDATE video SET zone_prise_lat = $2::numeric, zone_prise_lon = $3::numeric, "
    "zone_prise_source = NULLIF($4, ''), zone_prise_consentie_le = $5::timestamptz, "
    "zone_prise_consentie_version = $6, maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kEffacerZone =
    "UPDATE video SET zone_prise_lat = NULL, zone_prise_lon = NULL, zone_prise_source = NULL, "
    "zone_prise_consentie_le = NULL, zone_prise_consentie_version = NULL, maj_le = now() WHERE id = $1::uuid";
// Only the rows that had a zone are touched, so the count is the number of zones erased.
constexpr std::string_view kOublierZones =
    "UPDATE video SET zone_prise_lat = NULL, zone_prise_lon = NULL, zone_prise_source = NULL, "
    "zone_prise_consentie_le = NULL, zone_prise_consentie_version = NULL, maj_le = now() "
    "WHERE compte_id = $1::uuid AND zone_prise_lat IS NOT NULL";

}  // namespace

std::expected<void, Erreur> ComptePg::MajChoixZonePrise(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& choix, const std::string& version,
                                                        std::optional<std::chrono::system_clock::time_point> le) {
  auto r = pool_.Executer(ctx, kChoix, compteID, choix, le, version);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<void, Erreur> ComptePg::MajZonePrise(const Contexte& ctx, const std::string& videoID,
                                                   const std::optional<video::ZonePrise>& zone) {
  auto r = zone ? pool_.Executer(ctx, kPoserZone, videoID, video::ArrondirZone(zone->Lat),
                                 video::ArrondirZone(zone->Lon), zone->Source, zone->ConsentieLe,
                                 zone->ConsentieVersion)
                : pool_.Executer(ctx, kEffacerZone, videoID);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::int64_t, Erreur> ComptePg::OublierZonesPrise(const Contexte& ctx, const std::string& compteID) {
  return pool_.Executer(ctx, kOublierZones, compteID);
}

}  // namespace identite
