#pragma once
// The accounts' keys of the personal-data export: the outside identities and the profile.
#include <boost/json/fwd.hpp>

#include <vector>

#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"
#include "internal/socle/document_par_cles.hpp"

namespace identite {

// One sign-in provider link, as "identites" lists it.
boost::json::object VueIdentite(const IdentiteIdP& i);

// "identites", "profil".
std::vector<CleDocument> ClesExport(DepotIdentitesIdP& idp, DepotProfil& profils);

}  // namespace identite
