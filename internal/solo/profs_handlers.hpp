#pragma once
// The teachers notebook's routes: list, create or find again, rename, delete, and the teacher's links.
#include <expected>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/profs.hpp"

namespace solo {

struct HandlersProfs {
  DepotProfs& Depot;
  LiensDeProfs& Liens;
  ProfsResolus& Carnets;

  void MonCarnetDeProfs(Reponse& w, const Requete& r, const Compte& c);
  void AjouterUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RenommerUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RetirerUnProf(Reponse& w, const Requete& r, const Compte& c);
  void RelierLeProf(Reponse& w, const Requete& r, const Compte& c);
};

// The caller's teacher named by the path wildcard "id", an absorbed identifier standing for its
// survivor; otherwise 404 "prof introuvable".
std::expected<Prof, Refus> ProfPossede(const Requete& r, const Compte& c, ProfsResolus& carnets);

// The five routes, each behind Auth.
void EnregistrerRoutesProfs(Multiplexeur& mux, HandlersProfs& h, Gardes& g);

}  // namespace solo
