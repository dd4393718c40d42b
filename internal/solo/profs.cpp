/*
 * Orders teachers by normalised name, with the identifier breaking ties between equal names.
 */
#include "internal/solo/profs.hpp"

#include "internal/solo/lecteur.hpp"

namespace solo {

bool ordreProf(const Prof& a, const Prof& b) {
  const std::string na = NomNormalise(a.Nom), nb = NomNormalise(b.Nom);
  if (na != nb) { return na < nb; }
  return a.ID < b.ID;
}

}  // namespace solo
