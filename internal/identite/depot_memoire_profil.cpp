#include "internal/identite/depot_memoire.hpp"

namespace identite {

// Profiles hold only values (their lists included), so a copy in or out is a deep copy: a caller
// never holds a reference into the state.
std::expected<std::optional<Profil>, Erreur> ComptesMemoire::ProfilDuCompte(const Contexte&,
                                                                           const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Profils.find(compteID);
  if (it == mem_.Profils.end()) { return std::nullopt; }
  return it->second;
}

std::expected<void, Erreur> ComptesMemoire::RemplacerProfil(const Contexte&, const Profil& p) {
  Profil copie = p;  // built before the lock: a throw leaves the previous profile whole
  std::lock_guard verrou(mem_.Mu);
  mem_.Profils.insert_or_assign(p.CompteID, std::move(copie));
  return {};
}

}  // namespace identite
