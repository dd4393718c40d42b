// A working copy's whole way through the server's routes and a real S3-compatible store on
// 127.0.0.1: the browser's PUT and GET go to the presigned addresses, the server only signs and
// describes. And a store that never answers: the routes answer 502 within the client's time-out.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "plateforme/client/curl_init.hpp"
#include "plateforme/client/s3.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/stockage.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pair_node.hpp"
#include "tests/support/port_muet.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::ReponseHTTP;

// The server over the memory store with the given object store, and one signed-in dancer.
class DepotsSurS3 : public ::testing::Test {
 protected:
  void Demarrer(std::unique_ptr<solo::MagasinObjets> magasin) {
    depot = NewDepotMemoire();
    s.depot = depot.get();
    s.cookieSecure = false;
    s.stockage = std::move(magasin);
    http = std::make_unique<soutien::ServeurDeTest>(routes(s, mux));
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = "ana@exemple.fr";
    c.Statut = "cree";
    ana = depot->CreerCompte(ctx, c).value().ID;
    ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, ana));
    ASSERT_TRUE(depot->AccepterConditions(ctx, ana, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    nav = std::make_unique<soutien::Navigateur>(*http);
    nav->PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, ana));
    video = EncoderID(Domaine::Video,
                      depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier", .DureeS = 30})
                          .value()
                          .ID);
  }

  Contexte ctx{};
  std::unique_ptr<Depot> depot{};
  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> http{};
  std::unique_ptr<soutien::Navigateur> nav{};
  std::string ana{}, video{};
};

std::size_t accumuler(char* p, std::size_t t, std::size_t n, void* d) {
  static_cast<std::string*>(d)->append(p, t * n);
  return t * n;
}
std::size_t fournir(char* p, std::size_t t, std::size_t n, void* d) {
  auto* reste = static_cast<std::string_view*>(d);
  const std::size_t k = std::min(t * n, reste->size());
  std::copy_n(reste->data(), k, p);
  reste->remove_prefix(k);
  return k;
}

// What a browser does with a presigned address: the request goes straight to the store.
// `entetes`: the headers the address binds, as the deposit answer lists them.
ReponseHTTP VersLeMagasin(std::string_view methode, const json::value& adresse, std::string_view corps = {},
                          const json::object& entetes = {}) {
  ReponseHTTP r;
  plateforme::InitialiserCurl();
  CURL* c = curl_easy_init();
  const std::string url(adresse.as_string());
  curl_slist* lignes = nullptr;
  for (const auto& e : entetes) {
    lignes = curl_slist_append(lignes, (std::string(e.key()) + ": " + std::string(e.value().as_string())).c_str());
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &accumuler);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.Corps);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lignes);
  if (methode == "HEAD") { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); }
  if (methode == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &fournir);
    curl_easy_setopt(c, CURLOPT_READDATA, &corps);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  }
  const CURLcode code = curl_easy_perform(c);
  EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  long statut = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
  r.Statut = static_cast<int>(statut);
  curl_slist_free_all(lignes);
  curl_easy_cleanup(c);
  return r;
}

TEST_F(DepotsSurS3, ReserverDeposerConfirmerLireRetirer) {
  const auto dossier = std::filesystem::temp_directory_path() / ("s3rver-depots-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dossier);
  auto pair = PairNode::Demarrer("s3.js", {"0", dossier.string()});
  ASSERT_TRUE(pair) << pair.error();
  auto client = clientMinio("http://127.0.0.1:" + std::to_string((*pair)->Port()), "S3RVER", "S3RVER", "us-east-1");
  ASSERT_TRUE(client) << client.error().Message();
  ASSERT_NO_FATAL_FAILURE(Demarrer(std::make_unique<stockageMinio>(*client, *client, "velkor-videos")));

  const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(20000, 'v');
  ReponseHTTP r = nav->Envoyer("POST", "/v0/videos/" + video + "/depot",
                               R"({"type_contenu":"video/mp4","taille_octets":20012})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value reserve = json::parse(r.Corps);
  const std::string cle = "u/" + ana + "/" + DecoderID(Domaine::Video, video).value() + "/travail.mp4";
  EXPECT_EQ(reserve.at("cle").as_string(), cle);
  EXPECT_TRUE(reserve.at("url").as_string().starts_with("http://127.0.0.1:" + std::to_string((*pair)->Port()) +
                                                        "/velkor-videos/" + cle + "?"));
  // Confirming before the bytes are there keeps the reservation.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer").Statut, 409);
  const json::object& entetes = reserve.at("en_tetes").as_object();
  EXPECT_EQ(entetes, (json::object{{"Content-Type", "video/mp4"}, {"If-None-Match", "*"}}));
  ReponseHTTP envoi = VersLeMagasin("PUT", reserve.at("url"), octets, entetes);
  ASSERT_EQ(envoi.Statut, 200) << envoi.Corps << reserve.at("url");

  r = nav->Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The address wrote once: a second upload through it replaces nothing.
  EXPECT_EQ(VersLeMagasin("PUT", reserve.at("url"), std::string(30000, '<'), entetes).Statut, 412);
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("etat"), "depose");
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 20012);

  r = nav->Envoyer("GET", "/v0/videos/" + video + "/lecture");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value lecture = json::parse(r.Corps);
  ReponseHTTP lu = VersLeMagasin("GET", lecture.at("url"));
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(lu.Corps, octets);

  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/videos/" + video + "/depot").Statut, 204);
  ReponseHTTP tete = VersLeMagasin("HEAD", lecture.at("url"));
  EXPECT_EQ(tete.Statut, 404);
  EXPECT_EQ(nav->Envoyer("GET", "/v0/videos/" + video + "/lecture").Statut, 409);

  pair->reset();
  std::error_code ec;
  std::filesystem::remove_all(dossier, ec);
}

using Muet = soutien::PortMuet;

TEST_F(DepotsSurS3, UnMagasinQuiNeRepondPasDonne502DansLeDelai) {
  Muet muet;
  plateforme::ParametresS3 p;
  p.Point = {.Schema = "http", .Hote = "127.0.0.1:" + std::to_string(muet.Port())};
  p.Identifiants = {.Acces = "a", .Secret = "s", .Region = "us-east-1"};
  p.DelaiTotal = 500ms;
  auto client = std::make_shared<const plateforme::ClientS3>(p);
  ASSERT_NO_FATAL_FAILURE(Demarrer(std::make_unique<stockageMinio>(client, client, "velkor-videos")));

  // Signing never calls the store: the request is answered.
  ASSERT_EQ(nav->Envoyer("POST", "/v0/videos/" + video + "/depot", R"({"type_contenu":"video/mp4","taille_octets":9})")
                .Statut,
            200);
  for (const auto& [methode, suite] : {std::pair{"POST", "/depot/confirmer"}, std::pair{"DELETE", "/depot"}}) {
    const auto debut = std::chrono::steady_clock::now();
    ReponseHTTP r = nav->Envoyer(methode, "/v0/videos/" + video + suite);
    EXPECT_EQ(r.Statut, 502) << suite;
    EXPECT_EQ(r.Corps, "{\"error\":\"stockage injoignable\"}\n") << suite;
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s) << suite;
  }
  // Nothing was lost: the reservation is still there.
  EXPECT_TRUE(depot->VideoParID(ctx, DecoderID(Domaine::Video, video).value()).value()->Objet);
}

}  // namespace
