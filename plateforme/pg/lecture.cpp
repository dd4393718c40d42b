/*
 * Words the error for a missing row, prefixed by quoi unless empty.
 */
#include "plateforme/pg/lecture.hpp"

#include <string>

namespace pg {

Erreur ErreurAucuneLigne(std::string_view quoi) {
  if (quoi.empty()) { return Erreur("aucune ligne rendue"); }
  return Erreur(std::string(quoi) + " : aucune ligne rendue");
}

}  // namespace pg
