#pragma once
// The accounts' sections of the personal-data export: the outside identities and the profile.
#include <boost/json/fwd.hpp>
#include <expected>
#include <string>

#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"

namespace identite {

std::expected<void, Erreur> ExporterIdentites(DepotIdentitesIdP& idp, DepotProfil& profils, const Contexte& ctx,
                                              const std::string& compteID, boost::json::object& doc);

}  // namespace identite
