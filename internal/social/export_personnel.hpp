#pragma once
// The sharing area's keys of the personal-data export: contacts and shares either way, the other
// side shown by its public initial only.
#include <boost/json/fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/social/partages.hpp"
#include "internal/socle/document_par_cles.hpp"

namespace social {

// One contact link of the account, the other side by its initial.
boost::json::object VueContact(const LienContact& l, const std::string& compteID, const std::string& initiale);
// One share, the other side's initial under `cle` ("beneficiaire_initiale", "de_initiale").
boost::json::object VuePartageExporte(const Partage& p, std::string_view cle, const std::string& initiale);

// "contacts", "partages_emis", "partages_recus"; the writers keep `pseudos` alive.
std::vector<CleDocument> ClesExport(DepotSocial& depot, std::shared_ptr<ComptesPseudonymes> pseudos);

}  // namespace social
