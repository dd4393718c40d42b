/*
 * The first candidate stored under a name wins: try_emplace leaves an existing key untouched, and
 * later callers receive that one.
 */
#include "internal/identite/depot_memoire.hpp"

namespace identite {

std::expected<std::string, Erreur> ComptesMemoire::CleServeur(const Contexte&, const std::string& nom,
                                                              const std::string& candidate) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.ClesServeur.try_emplace(nom, candidate).first->second;
}

}  // namespace identite
