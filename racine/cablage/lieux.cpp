/*
 * Wires the community place routes, giving their handlers the store under several roles and a
 * geocoder adapter tied to the server.
 */
#include "racine/cablage/lieux.hpp"

#include <memory>

#include "internal/coeur/lieux_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/geocodage.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

struct groupeLieux {
  explicit groupeLieux(Serveur& s) : geocodeur(s), handlers{*s.depot, geocodeur, *s.depot, *s.depot} {}
  groupeLieux(const groupeLieux&) = delete;
  groupeLieux& operator=(const groupeLieux&) = delete;

  // Declared ahead of handlers, which receives it at construction; swapping the two would hand
  // over an adapter not yet built.
  geocodeurDeLieux geocodeur;
  coeur::HandlersLieux handlers;
};

}  // namespace

void enregistrerRoutesLieux(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeLieux>(s);
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesLieux(m, groupe->handlers, s);
}
