#pragma once
// The qualification sheet's routes: a video's sheet, read and replaced.
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/qualification.hpp"

namespace solo {

struct HandlersQualification {
  DepotFiches& Depot;
  DepotLecteur& Lecteur;
  CerclesDuProf& Cercles;
  CarnetsResolus& Carnets;

  void LireLaFiche(Reponse& w, const Requete& r, const Compte& c);
  void QualifierLaVideo(Reponse& w, const Requete& r, const Compte& c);
};

// The two routes, each behind Auth.
void EnregistrerRoutesQualification(Multiplexeur& mux, HandlersQualification& h, Gardes& g);

}  // namespace solo
