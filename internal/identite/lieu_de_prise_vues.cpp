/*
 * Builds the zone-consent part of the account's JSON, turning an empty version into null.
 */
#include "internal/identite/lieu_de_prise_vues.hpp"

#include <boost/json.hpp>

#include "internal/identite/lieu_de_prise.hpp"
#include "internal/socle/json.hpp"

namespace identite {

boost::json::object VueDuChoixDeZone(const Compte& c) {
  boost::json::object o;
  o["zone_prise_choix"] = c.LieuPriseChoix;
  o["zone_prise_choix_le"] = TempsOuNul(c.LieuPriseChoixLe);
  o["zone_prise_choix_version"] =
      c.LieuPriseChoixVersion.empty() ? boost::json::value(nullptr) : boost::json::value(c.LieuPriseChoixVersion);
  // Computed, not stored: true for a "toujours" of older terms, although zone_prise_choix still
  // says "toujours".
  o["zone_prise_a_demander"] = ZoneDePriseADemander(c);
  return o;
}

}  // namespace identite
