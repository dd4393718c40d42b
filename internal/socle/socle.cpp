// The account helpers declared in compte.hpp and contexte.hpp.
#include "internal/socle/compte.hpp"

#include <memory>

#include "internal/socle/contexte.hpp"

bool MembreVerifie(const Compte* c) { return c != nullptr && c->EmailVerifie && c->TelephoneVerifie; }

Contexte AvecCompte(const Contexte& ctx, const Compte& c) {
  Contexte derive = ctx;
  derive.CompteAttache = std::make_shared<const Compte>(c);
  return derive;
}
