#pragma once
// The dancer's analysis routes: what the lane offers, asking for an analysis of one's own video,
// listing a video's traces and consulting one job.
#include <functional>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/analyses.hpp"

namespace solo {

struct HandlersAnalyses {
  DepotAnalyses& Depot;
  DepotLecteur& Lecteur;
  // Read at each use; a missing getter or a null answer means none is armed.
  std::function<FacadeAnalyses*()> Facade{};
  std::function<MagasinDAnalyse*()> Magasin{};

  FacadeAnalyses* facade() const { return Facade ? Facade() : nullptr; }
  MagasinDAnalyse* magasin() const { return Magasin ? Magasin() : nullptr; }

  void InfosAnalyses(Reponse& w, const Requete& r) const;
  void DemanderAnalyse(Reponse& w, const Requete& r, const Compte& c) const;
  void ListerAnalyses(Reponse& w, const Requete& r, const Compte& c) const;
  void ConsulterAnalyse(Reponse& w, const Requete& r, const Compte& c) const;
};

// The trace a job identifier already has must be this account's, for this video: a service that
// hands back an identifier it gave before never lets one account reach another's job.
bool TraceCompatible(const Analyse& trace, const std::string& compteID, const std::string& videoID);

void EnregistrerRoutesAnalyses(Multiplexeur& mux, const HandlersAnalyses& h, Gardes& g);

}  // namespace solo
