#include "racine/comptes_pseudonymes.hpp"

#include "racine/depot.hpp"

std::string comptesPseudonymes::InitialePublique(const Contexte& ctx, const std::string& compteID) {
  auto c = depot_.CompteParID(ctx, compteID);
  // A view still shows the rest when the account cannot be read.
  if (!c || !*c) { return {}; }
  return (*c)->InitialePublique;
}

std::expected<std::optional<Compte>, Erreur> comptesPseudonymes::ParEmail(const Contexte& ctx,
                                                                          const std::string& email) {
  return depot_.CompteParEmail(ctx, email);
}
