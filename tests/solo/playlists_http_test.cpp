// The playlist routes and the attachment to a training over real sockets, through the real router
// and guards, on both roots: exact answers, track order, refusals and foreign identifiers.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "plateforme/http/routeur.hpp"
#include "racine/cablage/entrainements.hpp"
#include "racine/cablage/playlists.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

using soutien::kUUIDInconnu;

class PlaylistsHTTP : public soutien::DeuxComptesHTTP {
 protected:
  // Trainings are registered along with playlists because the attachment tests create and list
  // them through their own routes.
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesEntrainements(m, serveur);
    enregistrerRoutesPlaylists(m, serveur);
  }
  // Doubled braces are how fmt writes a literal one. The keys stand in alphabetical order, as in
  // the answers. Values are inserted without escaping, so this suits only names that need none.
  static std::string vue(std::string_view id, std::string_view nom, std::string_view ambiance) {
    return fmt::format(R"({{"ambiance":"{}","id":"{}","nom":"{}"}})", ambiance, id, nom);
  }
};

TEST_P(PlaylistsHTTP, CreeesListeesEtDetaillees) {
  EXPECT_EQ(appeler("GET", "/v0/playlists").Corps, "{\"playlists\":[]}\n");
  ReponseHTTP r = appeler("POST", "/v0/playlists", R"({"nom": "lentes"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string p1(json::parse(r.Corps).at("id").as_string());
  EXPECT_TRUE(p1.starts_with("play_"));
  // No ambiance was sent, and the answer shows "educative", the default.
  EXPECT_EQ(r.Corps, vue(p1, "lentes", "educative") + "\n");
  const std::string p2 = creer("/v0/playlists", R"({"nom": "vives", "ambiance": "rythme_soutenu"})");
  EXPECT_EQ(appeler("GET", "/v0/playlists").Corps,
            "{\"playlists\":[" + vue(p1, "lentes", "educative") + "," + vue(p2, "vives", "rythme_soutenu") + "]}\n");
  // The same route with bea's token: ana's two playlists must not appear in her list.
  EXPECT_EQ(appeler("GET", "/v0/playlists", {}, &jetonBea).Corps, "{\"playlists\":[]}\n");
  r = appeler("GET", "/v0/playlists/" + p1);
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, R"({"ambiance":"educative","id":")" + p1 + R"(","nom":"lentes","pistes":[]})" + "\n");

  struct Cas {
    std::string corps, message;
  };
  const std::string ambiances = "ambiance educative|instrument|rythme_lent|rythme_soutenu";
  // An empty body, one that is not JSON and one whose name is a number are all answered as a
  // missing name, not as invalid JSON. The ambiance is matched with its exact case, and its
  // message lists the accepted values.
  for (const Cas& c : std::vector<Cas>{{"", "nom requis"},
                                       {"pas du json", "nom requis"},
                                       {"{}", "nom requis"},
                                       {R"({"nom": 1})", "nom requis"},
                                       {R"({"nom": "n", "ambiance": "Educative"})", ambiances},
                                       {R"({"nom": "n", "ambiance": "jazz"})", ambiances}}) {
    r = appeler("POST", "/v0/playlists", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The two playlists created above are still the only ones, so none of the refused requests
  // stored anything.
  EXPECT_EQ(json::parse(appeler("GET", "/v0/playlists").Corps).at("playlists").as_array().size(), 2u);
}

TEST_P(PlaylistsHTTP, LesPistesSontRemplaceesEnEntierDansLOrdreEnvoye) {
  const std::string p = creer("/v0/playlists", R"({"nom": "lentes", "ambiance": "instrument"})");
  // The titles are sent as C, A, B so that sorting by title would show. The request carries no
  // place: ordre comes from the position in the array, giving 0, 1 and 2.
  ReponseHTTP r = appeler(
      "PUT", "/v0/playlists/" + p + "/pistes",
      R"({"pistes": [{"titre": "C", "reference": "https://x/c"}, {"titre": "A"}, {"titre": "B", "reference": "b"}]})");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  const std::string trois =
      R"([{"ordre":0,"reference":"https://x/c","titre":"C"},{"ordre":1,"reference":"","titre":"A"},)"
      R"({"ordre":2,"reference":"b","titre":"B"}])";
  EXPECT_EQ(r.Corps, "{\"pistes\":" + trois + "}\n");
  // Reading the playlist again must give the same array as the PUT did, which proves the answer
  // reflects what was stored.
  EXPECT_EQ(appeler("GET", "/v0/playlists/" + p).Corps,
            R"({"ambiance":"instrument","id":")" + p + R"(","nom":"lentes","pistes":)" + trois + "}\n");
  // A title is optional here, unlike a playlist's name: a track with only a reference is kept with
  // an empty title.
  r = appeler("PUT", "/v0/playlists/" + p + "/pistes", R"({"pistes": [{"reference": "seule"}]})");
  EXPECT_EQ(r.Corps, R"({"pistes":[{"ordre":0,"reference":"seule","titre":""}]})" "\n");
  // A missing or null pistes counts as an empty list, so even {} clears the playlist with a 200.
  // Changing this to a refusal would alter what clients can send.
  for (const char* corps : {R"({"pistes": []})", "{}", R"({"pistes": null})"}) {
    r = appeler("PUT", "/v0/playlists/" + p + "/pistes", corps);
    EXPECT_EQ(r.Statut, 200) << corps;
    EXPECT_EQ(r.Corps, "{\"pistes\":[]}\n") << corps;
  }
  // Puts one track back after the clearing above, so that the last check can tell a refused body
  // from one that emptied the list.
  ASSERT_EQ(appeler("PUT", "/v0/playlists/" + p + "/pistes", R"({"pistes": [{"titre": "garde"}]})").Statut, 200);
  // Here the body as a whole is unreadable, is not an object, or has a value of the wrong type.
  // Unlike the route that creates a playlist, this one reports invalid JSON.
  for (const char* corps : {"", "pas du json", "[]", R"({"pistes": {}})", R"({"pistes": [{"titre": 3}]})"}) {
    r = appeler("PUT", "/v0/playlists/" + p + "/pistes", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("corps JSON invalide")) << corps;
  }
  EXPECT_EQ(json::parse(appeler("GET", "/v0/playlists/" + p).Corps).at("pistes").as_array().size(), 1u);
}

TEST_P(PlaylistsHTTP, UnePlaylistEtrangereOuMalNommeeRepond404) {
  const std::string p = creer("/v0/playlists", R"({"nom": "lentes"})");
  const std::string pBea = creer("/v0/playlists", R"({"nom": "siennes"})", &jetonBea);
  // Gives bea's playlist a track, so that a foreign PUT of an empty list would leave a visible
  // loss.
  ASSERT_EQ(appeler("PUT", "/v0/playlists/" + pBea + "/pistes", R"({"pistes": [{"titre": "b"}]})", &jetonBea).Statut,
            200);
  // substr(5) drops the five characters of "play_". The cases are a bare identifier, one with
  // another kind's prefix, a well-formed unknown one, bea's own and one that is no identifier. All
  // get the same answer, so ana cannot tell that bea's playlist exists.
  for (const std::string& id :
       {p.substr(5), "entr_" + p.substr(5), "play_" + std::string(kUUIDInconnu), pBea, std::string("play_x")}) {
    ReponseHTTP r = appeler("GET", "/v0/playlists/" + id);
    EXPECT_EQ(r.Statut, 404) << id;
    EXPECT_EQ(r.Corps, erreur("playlist introuvable")) << id;
    // Before the body is read, even a bad one.
    for (const char* corps : {R"({"pistes": []})", "pas du json"}) {
      r = appeler("PUT", "/v0/playlists/" + id + "/pistes", corps);
      EXPECT_EQ(r.Statut, 404) << id;
      EXPECT_EQ(r.Corps, erreur("playlist introuvable")) << id;
    }
  }
  // Read with bea's token: her single track survived ana's attempts to empty the list.
  EXPECT_EQ(json::parse(appeler("GET", "/v0/playlists/" + pBea, {}, &jetonBea).Corps).at("pistes").as_array().size(),
            1u);
}

TEST_P(PlaylistsHTTP, AttacherUnePlaylistAUnEntrainement) {
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours"})");
  const std::string p1 = creer("/v0/playlists", R"({"nom": "a"})"), p2 = creer("/v0/playlists", R"({"nom": "b"})");
  const std::string pBea = creer("/v0/playlists", R"({"nom": "c"})", &jetonBea);
  const std::string entrBea = creer("/v0/entrainements", R"({"nom": "siens"})", &jetonBea);
  // Taken before the first attachment, to be compared with the same list afterwards. Both sides go
  // through parse and serialize.
  const std::string vueEntr = json::serialize(json::parse(appeler("GET", "/v0/entrainements").Corps));
  // The two playlists are attached in turn to the same training, so the second must take the place
  // of the first.
  for (const std::string& p : {p1, p2}) {
    ReponseHTTP r = appeler("POST", "/v0/entrainements/" + entr + "/playlist", R"({"playlist_id": ")" + p + "\"}");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    EXPECT_EQ(r.Corps, R"({"entrainement":")" + entr + R"(","playlist_id":")" + p + "\"}\n");
  }
  // The store works with bare identifiers, so the five-character prefixes "entr_" and "play_" are
  // cut before comparing.
  EXPECT_EQ(depot->EntrainementParID(ctx, entr.substr(5)).value()->PlaylistID, p2.substr(5));
  // The training's view shows no playlist.
  EXPECT_EQ(json::serialize(json::parse(appeler("GET", "/v0/entrainements").Corps)), vueEntr);

  struct Cas {
    std::string entrainement, corps;
    int statut;
    std::string message;
  };
  // A body that would succeed on ana's own training, so a 404 in the cases that use it can come
  // only from the training in the path.
  const std::string bon = R"({"playlist_id": ")" + p1 + "\"}";
  for (const Cas& c : std::vector<Cas>{
           // The training first, before the body is read.
           {entr.substr(5), bon, 404, "entraînement introuvable"},
           {"play_" + entr.substr(5), bon, 404, "entraînement introuvable"},
           {"entr_" + std::string(kUUIDInconnu), bon, 404, "entraînement introuvable"},
           {entrBea, "pas du json", 404, "entraînement introuvable"},
           {entr, "", 400, "playlist_id requis"},
           {entr, "pas du json", 400, "playlist_id requis"},
           {entr, "{}", 400, "playlist_id requis"},
           {entr, R"({"playlist_id": ""})", 400, "playlist_id requis"},
           {entr, R"({"playlist_id": 5})", 400, "playlist_id requis"},
           {entr, R"({"playlist_id": ")" + p1.substr(5) + "\"}", 404, "playlist introuvable"},
           {entr, R"({"playlist_id": "entr_)" + p1.substr(5) + "\"}", 404, "playlist introuvable"},
           {entr, R"({"playlist_id": "play_)" + std::string(kUUIDInconnu) + "\"}", 404, "playlist introuvable"},
           {entr, R"({"playlist_id": ")" + pBea + "\"}", 404, "playlist introuvable"},
       }) {
    // Order of the checks: the training, then the presence of playlist_id, then the playlist
    // itself. That is why bea's training with an unreadable body gives 404 and not 400, and why a
    // playlist_id without its prefix gives 404 and not 400.
    ReponseHTTP r = appeler("POST", "/v0/entrainements/" + c.entrainement + "/playlist", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.entrainement << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.entrainement << " " << c.corps;
  }
  // After all the refusals ana's training still holds the second playlist, and bea's still has
  // none.
  EXPECT_EQ(depot->EntrainementParID(ctx, entr.substr(5)).value()->PlaylistID, p2.substr(5));
  EXPECT_EQ(depot->EntrainementParID(ctx, entrBea.substr(5)).value()->PlaylistID, "");
}

TEST_P(PlaylistsHTTP, LesGardesPassentAvantToutHandler) {
  // These are created while ana's account is still active, since the guards would refuse the
  // requests later on.
  const std::string p = creer("/v0/playlists", R"({"nom": "a"})");
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours"})");
  const std::vector<std::pair<std::string, std::string>> routes{
      {"POST", "/v0/playlists"},
      {"GET", "/v0/playlists"},
      {"GET", "/v0/playlists/" + p},
      {"PUT", "/v0/playlists/" + p + "/pistes"},
      {"POST", "/v0/entrainements/" + entr + "/playlist"},
  };
  const std::string sans;
  for (const auto& [methode, chemin] : routes) {
    // One body serves all five routes: it holds both a name and a playlist_id, so without the
    // guard the creation and the attachment would go through and be seen by the checks at the end.
    ReponseHTTP r = appeler(methode, chemin, R"({"nom": "x", "playlist_id": ")" + p + "\"}", &sans);
    EXPECT_EQ(r.Statut, 401) << methode << " " << chemin;
    EXPECT_EQ(r.Corps, erreur("non connecté")) << methode << " " << chemin;
  }
  // The account is suspended in the store while its session is open. The same token then gets 403
  // on reads as well as writes, with a code field that the other errors checked here do not have.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana));
  for (const auto& [methode, chemin] : routes) {
    ReponseHTTP r = appeler(methode, chemin, R"({"nom": "x", "playlist_id": ")" + p + "\"}");
    EXPECT_EQ(r.Statut, 403) << methode << " " << chemin;
    EXPECT_EQ(r.Corps, "{\"code\":\"compte_suspendu\",\"error\":\"compte suspendu\"}\n") << methode << " " << chemin;
  }
  // Neither round reached a handler that writes: the playlist made at the start is still alone,
  // and the training still has no playlist.
  EXPECT_EQ(depot->PlaylistsDuCompte(ctx, ana).value().size(), 1u);
  EXPECT_EQ(depot->EntrainementParID(ctx, entr.substr(5)).value()->PlaylistID, "");
}

INSTANTIATE_TEST_SUITE_P(Racines, PlaylistsHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
