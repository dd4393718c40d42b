#pragma once
// The gallery's two routes: one page of the account's videos, and the grouping counts.
#include <boost/json/fwd.hpp>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/adresses_vignettes.hpp"
#include "internal/solo/galerie.hpp"

namespace solo {

struct HandlersGalerie {
  DepotGalerie& Depot;
  AdressesDeVignettes& Vignettes;

  void PeindreLaGalerie(Reponse& w, const Requete& r, const Compte& c);
  void CompterLesRegroupements(Reponse& w, const Requete& r, const Compte& c);
};

// An entry of the gallery: the video's view with its sheet in place under "qualification", and the
// thumbnail's signed address when there is one. For either end (EcrivainJSON, ConstructeurJSON).
template <class E>
void EcrireVideoQualifiee(E& e, const VideoQualifiee& v, const video::AdresseLecture* vignette);

// "GET /v0/videos" and "GET /v0/videos/regroupements", each behind Auth.
void EnregistrerRoutesGalerie(Multiplexeur& mux, HandlersGalerie& h, Gardes& g);

}  // namespace solo
