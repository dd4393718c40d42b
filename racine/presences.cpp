/*
 * Registers the presence routes over the store and supplies the public initial of an account. The
 * store serves directly as two of the handlers' dependencies, and pseudonymesDuDepot adapts it for
 * the third.
 */
#include "racine/presences.hpp"

#include <memory>

#include "internal/coeur/presences_handlers.hpp"
#include "racine/depot.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::string pseudonymesDuDepot::InitialeDe(const Contexte& ctx, const std::string& compteID) {
  auto c = depot_.CompteParID(ctx, compteID);
  // A failed lookup and an unknown account both give an empty initial; the error is not passed on.
  if (!c || !*c) { return {}; }
  return (*c)->InitialePublique;
}

namespace {

struct groupePresences {
  explicit groupePresences(Serveur& s) : pseudonymes(*s.depot), handlers{*s.depot, *s.depot, pseudonymes} {}
  groupePresences(const groupePresences&) = delete;
  groupePresences& operator=(const groupePresences&) = delete;

  // Declared before handlers, which receives it: members are built in declaration order.
  pseudonymesDuDepot pseudonymes;
  coeur::HandlersPresences handlers;
};

}  // namespace

void enregistrerRoutesPresences(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupePresences>(s);
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesPresences(m, groupe->handlers, s);
}
