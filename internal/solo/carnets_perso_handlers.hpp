#pragma once
// The personal places and events notebooks and the tag cloud: nine routes.
#include <boost/json/fwd.hpp>

#include <expected>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/carnets_perso.hpp"

namespace solo {

struct HandlersCarnetsPerso {
  DepotCarnetsPerso& Depot;
  LieuxEtEvenementsResolus& Carnets;

  void MonCarnetDeLieux(Reponse& w, const Requete& r, const Compte& c);
  void AjouterUnLieuPerso(Reponse& w, const Requete& r, const Compte& c);
  void RenommerUnLieuPerso(Reponse& w, const Requete& r, const Compte& c);
  void RetirerUnLieuPerso(Reponse& w, const Requete& r, const Compte& c);
  void MonCarnetDEvenements(Reponse& w, const Requete& r, const Compte& c);
  void AjouterUnEvenement(Reponse& w, const Requete& r, const Compte& c);
  void CorrigerUnEvenement(Reponse& w, const Requete& r, const Compte& c);
  void RetirerUnEvenement(Reponse& w, const Requete& r, const Compte& c);
  void MonNuageDEtiquettes(Reponse& w, const Requete& r, const Compte& c);
};

// The caller's entry named by the path wildcard "id", through merges; otherwise 404 ("lieu
// introuvable", "événement introuvable").
std::expected<LieuPerso, Refus> LieuPersoPossede(const Requete& r, const Compte& c,
                                                 LieuxEtEvenementsResolus& carnets);
std::expected<Evenement, Refus> EvenementPossede(const Requete& r, const Compte& c,
                                                 LieuxEtEvenementsResolus& carnets);

boost::json::object LieuPersoVue(const LieuPerso& l);
// Days as the full instant of their midnight UTC, null when absent.
boost::json::object EvenementVue(const Evenement& e);

// The nine routes, each behind Auth.
void EnregistrerRoutesCarnetsPerso(Multiplexeur& mux, HandlersCarnetsPerso& h, Gardes& g);

}  // namespace solo
