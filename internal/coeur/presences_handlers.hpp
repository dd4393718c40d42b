#pragma once
// The presence routes: declare one at a public place, list those still to come, revoke one's own.
#include "internal/coeur/lieux.hpp"
#include "internal/coeur/presences.hpp"
#include "internal/socle/http_fwd.hpp"

namespace coeur {

struct HandlersPresences {
  DepotPresences& Depot;
  coeur::Lieux& Lieux;
  coeur::Pseudonymes& Pseudonymes;

  void Declarer(Reponse& w, const Requete& r, const Compte& c);
  void DuLieu(Reponse& w, const Requete& r, const Compte& c);
  void Revoquer(Reponse& w, const Requete& r, const Compte& c);
};

// Declaring needs only the current terms; seeing who will be at a place needs a verified member.
void EnregistrerRoutesPresences(Multiplexeur& mux, HandlersPresences& h, Gardes& g);

}  // namespace coeur
