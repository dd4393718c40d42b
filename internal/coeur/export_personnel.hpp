#pragma once
// The meetings' keys of the personal-data export: the places it recorded or confirmed and its
// presences; its announcements, applications and training sessions.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "internal/coeur/organisation.hpp"
#include "internal/socle/document_par_cles.hpp"

namespace coeur {

boost::json::object VuePresenceExportee(const Presence& p);
// The organiser's view of one announcement at `maintenant`, with its declaration.
boost::json::object VueAnnonceExportee(const Annonce& a, const std::vector<CreneauAnnonce>& creneaux,
                                       std::chrono::system_clock::time_point maintenant);
// One community training session, with the account's participation when it has one.
boost::json::object VueSessionExportee(const SessionEntrainement& se,
                                       const std::optional<Participation>& participation);

// "lieux_deposes", "lieux_confirmes", "presences", "annonces", "candidatures", "sessions_entrainement".
std::vector<CleDocument> ClesExport(DepotOrganisation& depot);

}  // namespace coeur
