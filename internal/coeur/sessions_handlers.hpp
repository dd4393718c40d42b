#pragma once
// The routes of applications to announcements: apply, the organiser's and the candidate's lists,
// accept, refuse softly with a fixed formula, withdraw.
#include "internal/coeur/annonces_handlers.hpp"
#include "internal/coeur/sessions.hpp"

namespace coeur {

struct HandlersSessions {
  DepotSessionsComplet& Depot;
  ComptesPourAnnonces& Comptes;
  CerclesAtteignables& Cercles;
  HorlogeAnnonces Horloge{};

  void Candidater(Reponse& w, const Requete& r, const Compte& c);
  void CandidaturesAnnonce(Reponse& w, const Requete& r, const Compte& c);
  void MesCandidatures(Reponse& w, const Requete& r, const Compte& c);
  void AccepterCandidature(Reponse& w, const Requete& r, const Compte& c);
  void RefuserCandidature(Reponse& w, const Requete& r, const Compte& c);
  void RetirerCandidature(Reponse& w, const Requete& r, const Compte& c);
};

void EnregistrerRoutesSessions(Multiplexeur& mux, HandlersSessions& h, Gardes& g);

}  // namespace coeur
