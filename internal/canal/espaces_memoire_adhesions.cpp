/*
 * Finds one account's membership in a space by scanning the in-memory store under its mutex, and
 * returns a copy or an empty optional.
 */
#include "internal/canal/depot_memoire.hpp"

namespace canal {

std::expected<std::optional<Adhesion>, Erreur> EspacesMemoire::AdhesionDe(const Contexte&, const std::string& espaceID,
                                                                          const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, a] : mem_.Adhesions) {
    if (a.EspaceID == espaceID && a.CompteID == compteID) { return a; }
  }
  return std::nullopt;
}

}  // namespace canal
