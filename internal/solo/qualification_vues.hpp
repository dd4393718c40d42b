#pragma once
// The views of the notebook catalogue: teachers, with or without their links, and the sheet.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"

namespace solo {

// {"cree_le", "id", "nom"}.
boost::json::object ProfVue(const Prof& p);
// ProfVue and "liens": [{"plateforme", "url"}] in rank order, [] when none.
boost::json::object ProfVueAvecLiens(const Prof& p, const std::vector<LienProf>& liens);
boost::json::array profsVues(const std::vector<Prof>& profs);
// A video without a sheet shows an empty level, nulls, no tag, its teachers and "maj_le" null.
boost::json::object QualificationVue(const std::optional<Qualification>& q, const std::vector<Prof>& profs);
// The same sheet for either end (EcrivainJSON, ConstructeurJSON).
template <class E>
void EcrireQualification(E& e, const std::optional<Qualification>& q, const std::vector<Prof>& profs);

}  // namespace solo
