#pragma once
// The circles' keys of the personal-data export: the spaces it belongs to (with the invitations of
// those it leads) and its HelloAsso links.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "internal/canal/adhesions.hpp"
#include "internal/canal/billetterie.hpp"
#include "internal/canal/espaces.hpp"
#include "internal/socle/document_par_cles.hpp"

namespace canal {

// A space of the account: its entry code when the account leads it, its membership when it has one;
// the invitations of a space it leads stand beside, under "invitations".
boost::json::object VueEspaceDuCompte(bool anime, const Espace& e, const std::optional<Adhesion>& adhesion);
// One invitation of a space the account leads, its state as it stands at `maintenant`.
boost::json::object VueInvitationExportee(const InvitationEspace& i, std::chrono::system_clock::time_point maintenant);
// One HelloAsso link with its projections: no token, no expiry.
boost::json::object VueLiaisonExportee(const LiaisonHelloAsso& li,
                                       const std::vector<ProjectionBilletterie>& projections);

// "espaces", "liaisons_helloasso".
std::vector<CleDocument> ClesExport(DepotCanal& espaces, DepotBilletterie& billetterie);

}  // namespace canal
