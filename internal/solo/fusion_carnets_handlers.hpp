#pragma once
// The three merge routes of the notebooks: an entry of the path folds into the entry of the body;
// and the merge a rename onto another entry's name proposes.
#include <boost/json/fwd.hpp>

#include <string_view>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/fusion_carnets.hpp"

namespace solo {

// The body of the 409 of a rename onto a recall key another entry holds: "code" "nom_pris" and the
// message; with "domaine", "existant" (that entry's view) and "fusion" (the address that merges the
// renamed entry into it) when the other entry was found, `existant` not null.
boost::json::object PropositionDeFusion(std::string_view domaine, std::string_view message,
                                        const boost::json::object* existant, std::string_view fusion);

struct HandlersFusionCarnets {
  DepotFusionCarnets& Depot;
  CarnetsDuCompte& Carnets;

  void GesteFusionnerProf(Reponse& w, const Requete& r, const Compte& c);
  void GesteFusionnerLieuPerso(Reponse& w, const Requete& r, const Compte& c);
  void GesteFusionnerEvenement(Reponse& w, const Requete& r, const Compte& c);
};

// The three routes, each behind Auth.
void EnregistrerRoutesFusionCarnets(Multiplexeur& mux, HandlersFusionCarnets& h, Gardes& g);

}  // namespace solo
