#pragma once
// The circles' sections of the personal-data export: the spaces it belongs to (with the invitations
// of those it leads) and its HelloAsso links.
#include <expected>
#include <string>

#include "internal/canal/billetterie.hpp"
#include "internal/canal/espaces.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace canal {

std::expected<void, Erreur> ExporterEspaces(DepotCanal& depot, const Contexte& ctx, const std::string& compteID,
                                            SortieDocument& doc);
// Neither the tokens nor their expiry leave the service.
std::expected<void, Erreur> ExporterLiaisons(DepotBilletterie& depot, const Contexte& ctx,
                                             const std::string& compteID, SortieDocument& doc);

}  // namespace canal
