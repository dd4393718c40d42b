/*
 * Sets, clears and bulk-erases the shooting zone kept on the video records of the in-memory store,
 * each operation under the store's one lock.
 */
#include "internal/solo/depot_memoire.hpp"

namespace solo {

std::expected<void, Erreur> CarnetsMemoire::MajZonePrise(const Contexte&, const std::string& videoID,
                                                         const std::optional<video::ZonePrise>& zone) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(videoID);
  // An unknown video counts as success: nothing is written and no error comes back.
  if (it == mem_.Videos.end()) { return {}; }
  if (!zone) {
    it->second.ZonePrise.reset();
    return {};
  }
  // Rounded as the columns of PostgreSQL round: the store never holds more than three decimals.
  video::ZonePrise arrondie = *zone;
  arrondie.Lat = video::ArrondirZone(zone->Lat);
  arrondie.Lon = video::ArrondirZone(zone->Lon);
  it->second.ZonePrise = arrondie;
  return {};
}

std::expected<std::int64_t, Erreur> CarnetsMemoire::OublierZonesPrise(const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::int64_t n = 0;
  for (auto& [id, v] : mem_.Videos) {
    // Videos without a zone are skipped, so the result counts zones really erased: three videos of
    // the account, one without a zone, give 2.
    if (v.CompteID != compteID || !v.ZonePrise) { continue; }
    v.ZonePrise.reset();
    ++n;
  }
  return n;
}

}  // namespace solo
