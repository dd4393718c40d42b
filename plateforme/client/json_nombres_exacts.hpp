#pragma once
// JSON read with every number kept as the text it was written in: an identifier beyond double
// precision (an order number, say) stays the one it names.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

namespace plateforme {

// The document with every number as a string holding its exact text; nothing when it is not JSON
// or nests deeper than 64 levels.
std::optional<boost::json::value> AnalyserNombresEnTexte(std::string_view texte);

}  // namespace plateforme
