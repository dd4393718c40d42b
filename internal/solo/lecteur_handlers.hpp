#pragma once
// The lecteur routes: create, correct and delete a video record, read and replace its markers.
#include <boost/json/fwd.hpp>

#include <expected>
#include <vector>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/lecteur.hpp"

namespace solo {

struct DepotFiches;
struct VideoEtFiche;

struct HandlersLecteur {
  DepotLecteur& Depot;
  MagasinDuLecteur& Magasin;
  PartagesDuLecteur& Partages;

  void PoserVideo(Reponse& w, const Requete& r, const Compte& c);
  void CorrigerVideo(Reponse& w, const Requete& r, const Compte& c);
  void RetirerVideo(Reponse& w, const Requete& r, const Compte& c);
  void Marqueurs(Reponse& w, const Requete& r, const Compte& c);
  void SyncMarqueurs(Reponse& w, const Requete& r, const Compte& c);
};

// The caller's own video named by the path wildcard "id"; otherwise 404 "vidéo introuvable" (the
// refusal of a failed read when the store fails).
std::expected<Video, Refus> Possedee(const Requete& r, const Compte& c, DepotLecteur& depot);
// The same, read with its sheet and teachers.
std::expected<VideoEtFiche, Refus> PossedeeAvecFiche(const Requete& r, const Compte& c, DepotFiches& depot);

boost::json::object MarqueurVue(const Marqueur& m);
// MarqueurVue of each marker, in list order (a shared video's, a video of the export).
boost::json::array MarqueursVues(const std::vector<Marqueur>& marqueurs);

// The five routes, each behind Auth.
void EnregistrerRoutesLecteur(Multiplexeur& mux, HandlersLecteur& h, Gardes& g);

}  // namespace solo
