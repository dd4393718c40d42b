/*
 * Builds the personal notebook's group over the server's store, registers its routes and returns
 * the group, so the caller can share the very objects the routes use.
 */
#include "racine/cablage/carnets_perso.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

groupeCarnetsPerso::groupeCarnetsPerso(Serveur& s)
    : carnets(*s.depot, *s.depot, *s.depot), handlers{*s.depot, carnets} {}

std::shared_ptr<groupeCarnetsPerso> enregistrerRoutesCarnetsPerso(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeCarnetsPerso>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesCarnetsPerso(m, groupe->handlers, s);
  return groupe;
}
