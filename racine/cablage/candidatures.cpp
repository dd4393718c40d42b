#include "racine/cablage/candidatures.hpp"

#include <memory>

#include "internal/coeur/candidatures_handlers.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

struct groupeSessions {
  groupeSessions(Serveur& s, coeur::HorlogeAnnonces horloge)
      : comptes(*s.depot), cercles(*s.depot), handlers{*s.depot, comptes, cercles, std::move(horloge)} {}
  groupeSessions(const groupeSessions&) = delete;
  groupeSessions& operator=(const groupeSessions&) = delete;

  comptesPourAnnonces comptes;
  cerclesAtteignables cercles;
  coeur::HandlersSessions handlers;
};

}  // namespace

void enregistrerRoutesSessionsEntrainement(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge) {
  auto groupe = std::make_shared<groupeSessions>(s, std::move(horloge));
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesSessions(m, groupe->handlers, s);
}
