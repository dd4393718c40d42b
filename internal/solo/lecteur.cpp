/*
 * Small helpers that normalise names, read optional dates, bound pixel sizes and pick a video's
 * capture date, the entered one before the deduced one.
 */
#include "internal/solo/lecteur.hpp"

#include "internal/socle/json.hpp"
#include "internal/socle/utf8.hpp"

namespace solo {

std::string NomNormalise(std::string_view s) { return MinusculesUTF8(RognerEspaces(s)); }

// Blank text succeeds with no date, so callers must test both layers.
std::expected<std::optional<Instant>, Erreur> InstantOuNil(std::string_view s) {
  const std::string_view texte = RognerEspaces(s);
  if (texte.empty()) { return std::nullopt; }
  auto t = LireRFC3339(texte);
  if (!t) { return std::unexpected(Erreur("date RFC 3339 attendue")); }
  return *t;
}

bool dimensionPlausible(std::int64_t px) { return px >= 1 && px <= 32768; }

std::optional<Instant> datePriseEffective(const Video& v) {
  if (v.DatePriseSaisie) { return v.DatePriseSaisie; }
  return v.DatePriseDeduite;
}

}  // namespace solo
