/*
 * Answers the routes that create, list, show and fill an account's playlists, and the one that
 * ties a playlist to a training. A handler turns encoded identifiers and the JSON body into plain
 * values, checks them, calls the depot and writes one response. The first failing check writes its
 * refusal and returns, so a depot write comes only after the checks. Routes that name an existing
 * playlist find it through playlistDuCompte first.
 */
#include "internal/solo/playlists_handlers.hpp"

#include <boost/json.hpp>

#include <expected>
#include <functional>
#include <string>
#include <tuple>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace solo {

namespace json = boost::json;

namespace {

struct creerPlaylistReq {
  std::string Nom{}, Ambiance{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &creerPlaylistReq::Nom), Champ("ambiance", &creerPlaylistReq::Ambiance)};
  }
};

struct pisteReq {
  std::string Titre{}, Reference{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("titre", &pisteReq::Titre), Champ("reference", &pisteReq::Reference)};
  }
};

struct remplacerPistesReq {
  std::vector<pisteReq> Pistes{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("pistes", &remplacerPistesReq::Pistes)}; }
};

// PlaylistID holds the encoded form that clients see; Attacher decodes it with IDDuCorps before
// any lookup.
struct attacherPlaylistReq {
  std::string PlaylistID{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("playlist_id", &attacherPlaylistReq::PlaylistID)}; }
};

// Serves identifiers from the path and from a body alike, so id arrives already decoded and may
// hold nothing. PlaylistParID is not given the account; c reaches DuCompte beside the lookup
// instead.
std::expected<Playlist, Refus> playlistDuCompte(DepotPlaylists& depot, const Requete& r, const Compte& c,
                                                const std::optional<std::string>& id) {
  return DuCompte(r, c, id, "playlist introuvable",
                  [&](const std::string& i) { return depot.PlaylistParID(r.Ctx(), i); });
}

}  // namespace

json::object VuePlaylist(const Playlist& p) {
  return json::object{{"ambiance", p.Ambiance}, {"id", EncoderID(Domaine::Playlist, p.ID)}, {"nom", p.Nom}};
}

json::object VuePiste(const Piste& p) {
  return json::object{{"ordre", p.Ordre}, {"reference", p.Reference}, {"titre", p.Titre}};
}

json::array PistesVues(const std::vector<Piste>& pistes) {
  json::array vues;
  vues.reserve(pistes.size());
  for (const Piste& p : pistes) { vues.push_back(VuePiste(p)); }
  return vues;
}

void HandlersPlaylists::CreerPlaylist(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerPlaylistReq>(r);
  if (!req || req->Nom.empty()) { return WriteErr(w, 400, "nom requis"); }
  // Runs before the vocabulary check, so an empty ambiance becomes the first entry of
  // ambiancesValides instead of being refused.
  if (req->Ambiance.empty()) { req->Ambiance = ambiancesValides[0]; }
  if (!Parmi(ambiancesValides, req->Ambiance)) {
    // The values are written out by hand, so a change to ambiancesValides must be repeated in this
    // message.
    return WriteErr(w, 400, "ambiance educative|instrument|rythme_lent|rythme_soutenu");
  }
  if (auto refus = TexteTropLong({{"nom", req->Nom, BorneNom}})) { return WriteErr(w, 400, *refus); }
  auto p = Depot.CreerPlaylist(r.Ctx(), {.CompteID = c.ID, .Nom = req->Nom, .Ambiance = req->Ambiance});
  if (!p) { return RepondreEchec(w, r, p.error(), "création impossible"); }
  WriteJSON(w, 201, VuePlaylist(*p));
}

void HandlersPlaylists::MesPlaylists(Reponse& w, const Requete& r, const Compte& c) {
  // The depot comes with two of its reads, one for the start of the list and one for playlists
  // named by identifier.
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Depot, c.ID, &DepotPlaylists::DebutPlaylistsDuCompte,
                                    &DepotPlaylists::PlaylistsParIDs, &Playlist::ID),
                       "playlists", VuePlaylist);
}

void HandlersPlaylists::DetailPlaylist(Reponse& w, const Requete& r, const Compte& c) {
  auto p = playlistDuCompte(Depot, r, c, IDDeLURL(r, "id", Domaine::Playlist));
  if (!p) { return WriteRefus(w, p.error()); }
  auto pistes = Depot.PistesDePlaylist(r.Ctx(), p->ID);
  if (!pistes) { return RepondreEchec(w, r, pistes.error()); }
  RepondreAvecListe(w, 200, VuePlaylist(*p), "pistes", *pistes, VuePiste);
}

void HandlersPlaylists::ComposerLaPlaylist(Reponse& w, const Requete& r, const Compte& c) {
  // The playlist is settled before the body is decoded, so a bad body sent to an unknown playlist
  // gets the playlist's refusal.
  auto p = playlistDuCompte(Depot, r, c, IDDeLURL(r, "id", Domaine::Playlist));
  if (!p) { return WriteRefus(w, p.error()); }
  auto req = DecoderCorps<remplacerPistesReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Built in full before the depot is touched: if the third track has too long a title, the
  // request ends with 400 and the stored list stays as it was. An empty list skips the loop and
  // replaces the tracks with none.
  std::vector<Piste> pistes;
  pistes.reserve(req->Pistes.size());
  for (std::size_t i = 0; i < req->Pistes.size(); ++i) {
    if (auto refus = TexteTropLong(
            {{"titre", req->Pistes[i].Titre, BorneNom}, {"reference", req->Pistes[i].Reference, BorneAdresse}})) {
      return WriteErr(w, 400, *refus);
    }
    // The strings are moved only after the length check has read them. Ordre is the index in the
    // request, so three tracks get 0, 1 and 2.
    pistes.push_back({.PlaylistID = p->ID, .Titre = std::move(req->Pistes[i].Titre),
                      .Reference = std::move(req->Pistes[i].Reference), .Ordre = static_cast<int>(i)});
  }
  if (auto ok = Depot.RemplacerPistes(r.Ctx(), p->ID, pistes); !ok) {
    return RepondreEchec(w, r, ok.error(), "remplacement impossible");
  }
  // The reply is read back from the depot; if this read fails, the replacement has already been
  // made.
  RepondreListe(w, r, Depot.PistesDePlaylist(r.Ctx(), p->ID), "pistes", VuePiste);
}

void HandlersPlaylists::Attacher(Reponse& w, const Requete& r, const Compte& c) {
  // The training first, before the body is read.
  auto entrainement = IDDeLURL(r, "id", Domaine::Entrainement);
  if (!entrainement) { return WriteErr(w, 404, "entraînement introuvable"); }
  auto mien = Entrainements.EstAMoi(r.Ctx(), c.ID, *entrainement);
  if (!mien) { return RepondreEchec(w, r, mien.error()); }
  // A training that is not the account's gets the same 404 as an identifier that does not decode,
  // so the answer does not tell which it was.
  if (!*mien) { return WriteErr(w, 404, "entraînement introuvable"); }
  auto req = DecoderCorps<attacherPlaylistReq>(r);
  if (!req || req->PlaylistID.empty()) { return WriteErr(w, 400, "playlist_id requis"); }
  auto p = playlistDuCompte(Depot, r, c, IDDuCorps(Domaine::Playlist, req->PlaylistID));
  if (!p) { return WriteRefus(w, p.error()); }
  if (auto ok = Depot.AttacherPlaylist(r.Ctx(), *entrainement, p->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "attachement impossible");
  }
  WriteJSON(w, 200,
            json::object{{"entrainement", EncoderID(Domaine::Entrainement, *entrainement)},
                         {"playlist_id", EncoderID(Domaine::Playlist, p->ID)}});
}

// The bound handlers hold a pointer to h, not a copy, so h must outlive any call made through mux.
void EnregistrerRoutesPlaylists(Multiplexeur& mux, HandlersPlaylists& h, Gardes& g) {
  using H = HandlersPlaylists;
  mux.Handle("POST /v0/playlists", g.Auth(std::bind_front(&H::CreerPlaylist, &h)));
  mux.Handle("GET /v0/playlists", g.Auth(std::bind_front(&H::MesPlaylists, &h)));
  mux.Handle("GET /v0/playlists/{id}", g.Auth(std::bind_front(&H::DetailPlaylist, &h)));
  mux.Handle("PUT /v0/playlists/{id}/pistes", g.Auth(std::bind_front(&H::ComposerLaPlaylist, &h)));
  mux.Handle("POST /v0/entrainements/{id}/playlist", g.Auth(std::bind_front(&H::Attacher, &h)));
}

}  // namespace solo
