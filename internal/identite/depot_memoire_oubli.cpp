// The accounts' part of an account's erasure in memory: the account and what only it had.
#include "internal/identite/depot_memoire.hpp"

namespace identite {

std::string ComptesMemoire::EmailDuCompteVerrouille(const std::string& compteID) const {
  auto c = mem_.Comptes.find(compteID);
  return c != mem_.Comptes.end() ? c->second.EmailPrincipal : std::string{};
}

void ComptesMemoire::OublierCompteVerrouille(const std::string& compteID) {
  std::erase_if(mem_.Sessions, [&](const auto& e) { return e.second.CompteID == compteID; });
  std::erase_if(mem_.Identites, [&](const auto& e) { return e.second.CompteID == compteID; });
  std::erase_if(mem_.VerificationsEmail, [&](const auto& e) { return e.second.CompteID == compteID; });
  mem_.Profils.erase(compteID);
  mem_.Comptes.erase(compteID);
  mem_.Textes.Oublier(compteID);
}

}  // namespace identite
