#include "internal/identite/depot_memoire.hpp"

#include <fmt/core.h>

namespace identite {

std::string cleIdentite(std::string_view fournisseur, std::string_view sujet) {
  return fmt::format("{}|{}", fournisseur, sujet);
}

std::expected<void, Erreur> ComptesMemoire::LierIdentite(const Contexte&, const IdentiteIdP& l) {
  std::lock_guard verrou(mem_.Mu);
  // The first link of a pair stays, as PostgreSQL's ON CONFLICT DO NOTHING keeps it.
  mem_.Identites.try_emplace(cleIdentite(l.Fournisseur, l.IdentifiantExterne), l);
  return {};
}

std::expected<std::optional<Compte>, Erreur> ComptesMemoire::CompteParIdentite(const Contexte&,
                                                                              const std::string& fournisseur,
                                                                              const std::string& sujet) {
  std::lock_guard verrou(mem_.Mu);
  auto lien = mem_.Identites.find(cleIdentite(fournisseur, sujet));
  if (lien == mem_.Identites.end()) { return std::nullopt; }
  auto c = mem_.Comptes.find(lien->second.CompteID);
  if (c == mem_.Comptes.end()) { return std::nullopt; }
  return c->second;
}

std::expected<std::vector<IdentiteIdP>, Erreur> ComptesMemoire::IdentitesDuCompte(const Contexte&,
                                                                                 const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  // The map's key begins with the provider: its order is the providers' byte order.
  std::vector<IdentiteIdP> liens;
  for (const auto& [cle, l] : mem_.Identites) {
    if (l.CompteID == compteID) { liens.push_back(l); }
  }
  return liens;
}

}  // namespace identite
