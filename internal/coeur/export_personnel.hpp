#pragma once
// The meetings' sections of the personal-data export: the places it recorded or confirmed and its
// presences; its announcements, applications and training sessions.
#include <boost/json/fwd.hpp>
#include <expected>
#include <string>

#include "internal/coeur/organisation.hpp"

namespace coeur {

std::expected<void, Erreur> ExporterLieux(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                          boost::json::object& doc);
std::expected<void, Erreur> ExporterRencontres(DepotOrganisation& depot, const Contexte& ctx,
                                               const std::string& compteID, boost::json::object& doc);

}  // namespace coeur
