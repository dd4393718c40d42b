#pragma once
// The routes of applications to announcements: apply, the organiser's and the candidate's lists,
// accept, refuse softly with a fixed formula, withdraw; then those of the community training
// sessions: open from an announcement, list, read, confirm, withdraw, cancel, replay.
#include "internal/coeur/annonces_handlers.hpp"
#include "internal/coeur/candidatures.hpp"

namespace coeur {

struct HandlersCandidatures {
  DepotCandidaturesComplet& Depot;
  ComptesPourAnnonces& Comptes;
  CerclesAtteignables& Cercles;
  HorlogeAnnonces Horloge{};

  void Candidater(Reponse& w, const Requete& r, const Compte& c);
  void CandidaturesAnnonce(Reponse& w, const Requete& r, const Compte& c);
  void MesCandidatures(Reponse& w, const Requete& r, const Compte& c);
  void AccepterCandidature(Reponse& w, const Requete& r, const Compte& c);
  void RefuserCandidature(Reponse& w, const Requete& r, const Compte& c);
  void RetirerCandidature(Reponse& w, const Requete& r, const Compte& c);

  void OuvrirLaSession(Reponse& w, const Requete& r, const Compte& c);
  void MesSessionsEntrainement(Reponse& w, const Requete& r, const Compte& c);
  void SessionDetail(Reponse& w, const Requete& r, const Compte& c);
  void ConfirmerParticipation(Reponse& w, const Requete& r, const Compte& c);
  void DesisterParticipation(Reponse& w, const Requete& r, const Compte& c);
  void AnnulerSession(Reponse& w, const Requete& r, const Compte& c);
  void RejouerSession(Reponse& w, const Requete& r, const Compte& c);

  // Keys in ascending order; withdrawn participants are left out.
  boost::json::object sessionVue(const Requete& r, const std::vector<Participation>& ps,
                                 const SessionEntrainement& s);
  // The account's public initial; empty when it cannot be read.
  std::string initialeDe(const Requete& r, const std::string& compteID);
};

void EnregistrerRoutesCandidatures(Multiplexeur& mux, HandlersCandidatures& h, Gardes& g);

}  // namespace coeur
