#include "racine/cablage/comptes_pseudonymes.hpp"

#include "racine/depot/composite.hpp"

std::string comptesPseudonymes::InitialePublique(const Contexte& ctx, const std::string& compteID) {
  // A view shows an empty initial rather than fail for one unreadable account.
  auto c = depot_.CompteParID(ctx, compteID);
  if (!c || !*c) { return {}; }
  return (*c)->InitialePublique;
}

std::expected<std::optional<Compte>, Erreur> comptesPseudonymes::ParEmail(const Contexte& ctx,
                                                                          const std::string& email) {
  return depot_.CompteParEmail(ctx, email);
}
