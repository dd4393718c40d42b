#pragma once
// The playlist routes, and the attachment of a playlist to a training.
#include <boost/json/fwd.hpp>

#include <vector>

#include "internal/socle/http_fwd.hpp"
#include "internal/solo/playlists.hpp"

namespace solo {

struct HandlersPlaylists {
  DepotPlaylists& Depot;
  EntrainementsPourPlaylists& Entrainements;

  void CreerPlaylist(Reponse& w, const Requete& r, const Compte& c);
  void MesPlaylists(Reponse& w, const Requete& r, const Compte& c);
  void DetailPlaylist(Reponse& w, const Requete& r, const Compte& c);
  void ComposerLaPlaylist(Reponse& w, const Requete& r, const Compte& c);
  void Attacher(Reponse& w, const Requete& r, const Compte& c);
};

boost::json::object VuePlaylist(const Playlist& p);
boost::json::object VuePiste(const Piste& p);
// VuePiste of each track, in list order (a playlist of the export).
boost::json::array PistesVues(const std::vector<Piste>& pistes);

// The five routes, each behind Auth.
void EnregistrerRoutesPlaylists(Multiplexeur& mux, HandlersPlaylists& h, Gardes& g);

}  // namespace solo
