#pragma once
// The three merge routes of the notebooks: an entry of the path folds into the entry of the body.
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/fusion_carnets.hpp"

namespace solo {

struct HandlersFusion {
  DepotFusionCarnets& Depot;
  CarnetsDuCompte& Carnets;

  void GesteFusionnerProf(Reponse& w, const Requete& r, const Compte& c);
  void GesteFusionnerLieuPerso(Reponse& w, const Requete& r, const Compte& c);
  void GesteFusionnerEvenement(Reponse& w, const Requete& r, const Compte& c);
};

// The three routes, each behind Auth.
void EnregistrerRoutesFusionCarnets(Multiplexeur& mux, HandlersFusion& h, Gardes& g);

}  // namespace solo
