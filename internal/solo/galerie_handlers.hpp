#pragma once
// The gallery's two routes: one page of the account's videos, and the grouping counts.
#include <boost/json/fwd.hpp>

#include <expected>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/adresses_vignettes.hpp"
#include "internal/solo/galerie.hpp"

namespace solo {

struct HandlersGalerie {
  DepotGalerie& Depot;
  AdressesDeVignettes& Vignettes;

  void PeindreLaGalerie(Reponse& w, const Requete& r, const Compte& c);
  // The page's answer, or the answer to its read's failure.
  void RepondrePage(Reponse& w, const Requete& r, const std::expected<PageGalerie, Erreur>& page);
  void CompterLesRegroupements(Reponse& w, const Requete& r, const Compte& c);
};

// An entry of the gallery: the video's view with its sheet in place under "qualification", and the
// thumbnail's signed address when there is one. For either end (EcrivainJSON, ConstructeurJSON).
template <class E>
void EcrireVideoQualifiee(E& e, const VideoQualifiee& v, const video::AdresseLecture* vignette);

// The filters of the page's query string; the error is the refusal to answer.
std::expected<FiltreGalerie, Refus> FiltreDeLaRequete(const Requete& r);

// "GET /v0/videos" and "GET /v0/videos/regroupements", each behind Auth. `page`, when given, serves
// the first in place of PeindreLaGalerie behind Auth, with the same answers.
void EnregistrerRoutesGalerie(Multiplexeur& mux, HandlersGalerie& h, Gardes& g, Handler page = {});

}  // namespace solo
