#pragma once
// The composed-session routes under /v0/seances-composees.
#include <boost/json/fwd.hpp>

#include <vector>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/seances.hpp"

namespace solo {

struct HandlersSeances {
  DepotSeances& Depot;

  void CreerSeance(Reponse& w, const Requete& r, const Compte& c);
  void MesSeances(Reponse& w, const Requete& r, const Compte& c);
  void DetailSeance(Reponse& w, const Requete& r, const Compte& c);
  void MajSeance(Reponse& w, const Requete& r, const Compte& c);
  void RemplacerPassagesSeance(Reponse& w, const Requete& r, const Compte& c);
  void SupprimerSeance(Reponse& w, const Requete& r, const Compte& c);
};

boost::json::object VueSeance(const SeanceComposee& s);
boost::json::object VuePassage(const PassageCompose& p);
// VuePassage of each passage, in list order (a composed session of the export).
boost::json::array PassagesVues(const std::vector<PassageCompose>& passages);

// The six routes, each behind Auth.
void EnregistrerRoutesSeances(Multiplexeur& mux, HandlersSeances& h, Gardes& g);

}  // namespace solo
