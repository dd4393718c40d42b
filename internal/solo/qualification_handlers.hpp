#pragma once
// The notebook catalogue's handler group: the teachers notebook, the qualification sheet, and the
// registration of their routes.
#include <boost/json/fwd.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"

namespace solo {

struct HandlersM16 {
  DepotQualification& Depot;
  DepotLecteur& Lecteur;
  LiensDeProfs& Liens;
  CerclesDuProf& Cercles;
  CarnetsResolus& Carnets;
  AdressesDeVignettes& Vignettes;
  // The places, events and tag cloud routes, built over the same store and resolution.
  HandlersCarnetsPerso Perso;

  // The teachers notebook (profs_handlers.cpp).
  void MonCarnetDeProfs(Reponse& w, const Requete& r, const Compte& c);
  void AjouterUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RenommerUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RetirerUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RelierLeProf(Reponse& w, const Requete& r, const Compte& c);

  // The sheet of a video (qualification_handlers.cpp).
  void LireLaFiche(Reponse& w, const Requete& r, const Compte& c);
  void QualifierLaVideo(Reponse& w, const Requete& r, const Compte& c);

  // The caller's teacher named by the path wildcard "id", an absorbed identifier standing for its
  // survivor; otherwise 404 "prof introuvable".
  std::expected<Prof, Refus> ProfPossede(const Requete& r, const Compte& c);
};

// The sixteen routes of the notebooks and the sheet, each behind Auth.
void EnregistrerRoutesQualification(Multiplexeur& mux, HandlersM16& h, Gardes& g);

}  // namespace solo
