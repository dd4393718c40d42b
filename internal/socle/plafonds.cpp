/*
 * Refuses a count only past the bound: 500 fits a Limite of 500, 501 does not.
 */
#include "internal/socle/plafonds.hpp"

#include <fmt/format.h>

std::optional<Erreur> AuDelaDuPlafond(const Plafond& p, std::int64_t nombre) {
  if (nombre <= p.Limite) { return std::nullopt; }
  return Erreur(ErrPlafondAtteint, fmt::format("{} {} au plus", p.Limite, p.Quoi));
}
