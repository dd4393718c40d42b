#pragma once
// The sharing area's sections of the personal-data export: contacts and shares either way, the
// other side shown by its public initial only.
#include <expected>
#include <string>

#include "internal/social/partages.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace social {

std::expected<void, Erreur> ExporterContactsEtPartages(DepotSocial& depot, ComptesPseudonymes& pseudos,
                                                       const Contexte& ctx, const std::string& compteID,
                                                       SortieDocument& doc);

}  // namespace social
