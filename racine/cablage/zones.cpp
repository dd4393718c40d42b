#include "racine/cablage/zones.hpp"

#include <memory>

#include "internal/coeur/proximite.hpp"
#include "internal/coeur/zones_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/geocodage.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeZones {
  explicit groupeZones(Serveur& s) : geocodeur(s), handlers{*s.depot, *s.depot, *s.depot, &geocodeur} {}
  groupeZones(const groupeZones&) = delete;
  groupeZones& operator=(const groupeZones&) = delete;

  geocodeurDuServeur geocodeur;
  coeur::HandlersZones handlers;
};

}  // namespace

void enregistrerRoutesZones(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeZones>(s);
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesZones(m, groupe->handlers, s);
}

void enregistrerRoutesProximite(Multiplexeur& mux, Serveur& s) { coeur::EnregistrerRoutesProximite(mux, s); }
