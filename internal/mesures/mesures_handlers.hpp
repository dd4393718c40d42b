#pragma once
// The one route of the measurements: a signed-in account's batch, stored with the time it arrived.
#include "internal/mesures/mesures_cablage.hpp"
#include "internal/socle/http_fwd.hpp"

namespace mesures {

struct Handlers {
  mesures::Depot& Depot;
  Horloge Maintenant{};  // empty: the system's clock

  void Recevoir(Reponse& w, const Requete& r, const Compte& c);

 private:
  Instant maintenant() const;
};

// "POST /v0/mesures" behind Auth.
void EnregistrerRoutesMesures(Multiplexeur& mux, Handlers& h, Gardes& g);

}  // namespace mesures
