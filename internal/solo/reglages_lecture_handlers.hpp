#pragma once
// The playback settings routes: the account's stored settings, the three scopes' writes and a
// video's effective setting.
#include <boost/json/fwd.hpp>

#include <string_view>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/reglages_lecture.hpp"

namespace solo {

struct HandlersReglages {
  DepotReglagesLecture& Depot;
  ProfsDuCompte& Profs;
  DepotLecteur& Lecteur;

  void MesReglagesExplications(Reponse& w, const Requete& r, const Compte& c);
  void ReglageGlobal(Reponse& w, const Requete& r, const Compte& c);
  void ReglageProf(Reponse& w, const Requete& r, const Compte& c);
  void ReglageVideo(Reponse& w, const Requete& r, const Compte& c);
  void ReglageEffectif(Reponse& w, const Requete& r, const Compte& c);
};

// A stored setting as the account sees it (the row id is never shown).
boost::json::object ReglageVue(const ReglageExplications& r);

// The five routes, each behind Auth.
void EnregistrerRoutesReglagesLecture(Multiplexeur& mux, HandlersReglages& h, Gardes& g);

}  // namespace solo
