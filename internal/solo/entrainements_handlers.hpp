#pragma once
// The routes of cards, trainings, training sessions, the card import and the milestones.
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/entrainements.hpp"

namespace solo {

struct HandlersEntrainements {
  DepotEntrainements& Depot;

  void CreerCarte(Reponse& w, const Requete& r, const Compte& c);
  void MesCartes(Reponse& w, const Requete& r, const Compte& c);
  void ImporterCartes(Reponse& w, const Requete& r, const Compte& c);
  void CreerEntrainement(Reponse& w, const Requete& r, const Compte& c);
  void MesEntrainements(Reponse& w, const Requete& r, const Compte& c);
  void DemarrerSeance(Reponse& w, const Requete& r, const Compte& c);
  void Jalons(Reponse& w, const Requete& r, const Compte& c);
  void ReprendreSeance(Reponse& w, const Requete& r, const Compte& c);
  void PoserResultat(Reponse& w, const Requete& r, const Compte& c);
  void MettreSeanceEnPause(Reponse& w, const Requete& r, const Compte& c);
  void TerminerSeance(Reponse& w, const Requete& r, const Compte& c);
};

// The eleven routes, each behind Auth.
void EnregistrerRoutesEntrainements(Multiplexeur& mux, HandlersEntrainements& h, Gardes& g);

}  // namespace solo
