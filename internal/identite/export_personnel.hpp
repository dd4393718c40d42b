#pragma once
// The accounts' sections of the personal-data export: the outside identities and the profile.
#include <expected>
#include <string>

#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"

class SortieDocument;  // internal/socle/document_par_cles.hpp

namespace identite {

std::expected<void, Erreur> ExporterIdentites(DepotIdentitesIdP& idp, DepotProfil& profils, const Contexte& ctx,
                                              const std::string& compteID, SortieDocument& doc);

}  // namespace identite
