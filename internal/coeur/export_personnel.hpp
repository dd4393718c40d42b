#pragma once
// The meetings' sections of the personal-data export: the places it recorded or confirmed and its
// presences; its announcements, applications and training sessions.
#include <expected>
#include <string>

#include "internal/coeur/organisation.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace coeur {

std::expected<void, Erreur> ExporterLieux(DepotOrganisation& depot, const Contexte& ctx, const std::string& compteID,
                                          SortieDocument& doc);
std::expected<void, Erreur> ExporterRencontres(DepotOrganisation& depot, const Contexte& ctx,
                                               const std::string& compteID, SortieDocument& doc);

}  // namespace coeur
