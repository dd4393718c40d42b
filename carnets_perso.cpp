/*
 * Resolves places and events for an account and registers the notebook routes. Both lookups pass
 * the store's result through one ownership filter, so an entry of another account looks the same
 * as an absent one. The route group bundles this resolver with the handlers that use it.
 */
#include "carnets_perso.hpp"

#include <memory>

#include "depot.hpp"
#include "internal/socle/journal.hpp"
#include "retenue.hpp"
#include "serveur.hpp"

namespace {

// A store failure resolves to nothing, logged: the route answers 404 as for a missing entry.
template <class E>
std::optional<E> duCompte(std::expected<std::optional<E>, Erreur> lu, const std::string& compteID) {
  if (!lu) {
    Journal("⚠ résolution d'une entrée du carnet : {}", lu.error().Message());
    return std::nullopt;
  }
  // The read succeeded but may have found nothing, so emptiness is checked before CompteID is
  // read.
  if (!*lu || (*lu)->CompteID != compteID) { return std::nullopt; }
  return std::move(*lu);
}

}  // namespace

std::optional<solo::LieuPerso> lieuxEtEvenementsDuDepot::ResoudreLieuPerso(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const std::string& id) {
  return duCompte(depot_.LieuPersoParID(ctx, id), compteID);
}

std::optional<solo::Evenement> lieuxEtEvenementsDuDepot::ResoudreEvenement(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const std::string& id) {
  return duCompte(depot_.EvenementParID(ctx, id), compteID);
}

// Dereferences s.depot, so the server must have its store before these routes are registered.
groupeCarnetsPerso::groupeCarnetsPerso(Serveur& s) : carnets(*s.depot), handlers{*s.depot, carnets} {}

void enregistrerRoutesCarnetsPerso(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeCarnetsPerso>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesCarnetsPerso(m, groupe->handlers, s);
}
