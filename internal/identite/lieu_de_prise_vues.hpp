#pragma once
// The shooting-zone regime's fragment of the account view.
#include <boost/json/fwd.hpp>

#include "internal/socle/compte.hpp"

namespace identite {

// zone_prise_choix, zone_prise_choix_le, zone_prise_choix_version, zone_prise_a_demander.
boost::json::object VueDuChoixDeZone(const Compte& c);

}  // namespace identite
