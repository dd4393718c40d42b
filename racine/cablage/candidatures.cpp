/*
 * Registers the application routes with handlers built over the server's store, reusing the
 * account and circle adapters of the announcement routes. The group has its own instances of them,
 * so it does not depend on the announcement routes being registered.
 */
#include "racine/cablage/candidatures.hpp"

#include <memory>

#include "internal/coeur/candidatures_handlers.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

struct groupeCandidatures {
  groupeCandidatures(Serveur& s, coeur::HorlogeAnnonces horloge)
      : comptes(*s.depot), cercles(*s.depot), handlers{*s.depot, comptes, cercles, std::move(horloge)} {}
  groupeCandidatures(const groupeCandidatures&) = delete;
  groupeCandidatures& operator=(const groupeCandidatures&) = delete;

  comptesPourAnnonces comptes;
  cerclesAtteignables cercles;
  coeur::HandlersCandidatures handlers;
};

}  // namespace

void enregistrerRoutesCandidatures(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge) {
  auto groupe = std::make_shared<groupeCandidatures>(s, std::move(horloge));
  // The group is shared with the routes so that it outlives this call.
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesCandidatures(m, groupe->handlers, s);
}
