// The outside worker's thumbnail catch-up and the orphan purge over real sockets, on both roots,
// with the in-memory object store served by the same test server: the queue, the deposit, the
// upload, the confirmation and the renunciation, each refusal with its exact answer.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/core.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/porte_service.hpp"
#include "racine/transverse/analyses_routes.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/transverse/rattrapages_images.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/magasin_qui_note.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::ReponseHTTP;
using soutien::Sorte;

constexpr std::string_view kBase = "http://magasin.test";
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

std::string fixture(const std::string& nom) {
  std::ifstream f(std::string(VELKOR_SOURCE) + "/tests/image/fixtures/" + nom, std::ios::binary);
  EXPECT_TRUE(f) << nom;
  return {std::istreambuf_iterator<char>(f), {}};
}

class RattrapageVignettes : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    s.adminEmails = {"admin@exemple.fr"};
    s.service = std::make_shared<const PorteService>(PorteService{"secret-des-ouvriers-de-24-octets"});
    auto m = std::make_unique<magasinMemoire>(std::string(kBase));
    magasin = m.get();
    s.stockage = std::move(m);
    enregistrerRoutesRattrapageVignettes(mux, s);
    enregistrerRoutesRattrapageAnalyses(mux, s);
    enregistrerRoutesMagasinMemoire(mux, *magasin);
    srv = std::make_unique<soutien::ServeurDeTest>(mux.CommeHandler());
    admin = NouveauCompte("admin@exemple.fr", "Adèle");
    ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, admin));
    ana = NouveauCompte("ana@exemple.fr");
  }
  // A video of Ana's whose working copy arrived `age` ago (or is only reserved).
  std::string video(std::chrono::seconds age, bool arrivee = true) {
    const std::string id =
        depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
    video::ObjetVideo o{.Cle = "u/" + ana + "/" + id + "/travail.mp4", .TypeContenu = "video/mp4", .TailleOctets = 10};
    if (arrivee) { o.DeposeLe = std::chrono::system_clock::now() - age; }
    EXPECT_TRUE(depot->MajObjetVideo(ctx, id, o));
    return id;
  }
  ReponseHTTP appeler(std::string_view methode, const std::string& chemin, std::string_view corps = {},
                      soutien::EnTetesHTTP entetes = {{"Authorization", "Bearer secret-des-ouvriers-de-24-octets"}}) {
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = srv->Envoyer(methode, chemin, entetes, corps);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  std::vector<std::string> file(std::string requete = "") {
    ReponseHTTP r = appeler("GET", "/v0/admin/videos/vignettes-a-faire" + requete);
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    std::vector<std::string> ids;
    const json::value lu = json::parse(r.Corps);
    for (const auto& t : lu.at("travaux").as_array()) {
      ids.push_back(DecoderID(Domaine::Video, t.at("video_id").as_string()).value());
    }
    return ids;
  }
  static std::string chemin(const std::string& id, std::string_view suite) {
    return "/v0/admin/videos/" + EncoderID(Domaine::Video, id) + "/vignette/" + std::string(suite);
  }
  // PUT to a signed address of the in-memory store, reached on the test server.
  int televerser(const std::string& url, const std::string& octets, const std::string& type) {
    EXPECT_TRUE(url.starts_with(kBase)) << url;
    auto r = srv->Envoyer("PUT", url.substr(kBase.size()), {{"Content-Type", type}}, octets);
    return r ? r->Statut : 0;
  }

  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  magasinMemoire* magasin = nullptr;
  std::string admin{}, ana{};
};

TEST_P(RattrapageVignettes, LaFileLeDepotLEnvoiEtLaConfirmationVontAuBout) {
  const std::string vieille = video(3h), recente = video(1h);
  video(2h, false);                                          // only reserved: nothing to read
  const std::string reservee = video(4h);                    // its owner reserved a thumbnail
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, reservee, video::ObjetVideo{.Cle = "u/x/y/vignette.jpg"}));
  const std::string renoncee = video(5h);
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, renoncee, "vidéo noire"));

  EXPECT_EQ(file(), (std::vector<std::string>{vieille, recente}));
  EXPECT_EQ(file("?limite=1"), (std::vector<std::string>{vieille}));
  ReponseHTTP lot = appeler("GET", "/v0/admin/videos/vignettes-a-faire?limite=1");
  json::object travail = json::parse(lot.Corps).at("travaux").as_array().at(0).as_object();
  EXPECT_EQ(json::parse(lot.Corps).at("ecartes"), 0);
  EXPECT_EQ(travail.at("expire_dans_s"), 1800);
  EXPECT_EQ(travail.at("taille_max_octets"), 262144);
  EXPECT_EQ(travail.at("types_acceptes"), json::parse(R"(["image/jpeg","image/webp"])"));
  const std::string lecture(travail.at("url_lecture").as_string());
  EXPECT_TRUE(lecture.starts_with(std::string(kBase) + "/magasin-memoire/u/" + ana + "/" + vieille + "/travail.mp4"))
      << lecture;
  EXPECT_EQ(appeler("GET", "/v0/admin/videos/vignettes-a-faire?limite=0").Corps,
            erreur("limite doit être un entier positif"));

  // The deposit: the key is built from the video's owner, and the video leaves the queue.
  ReponseHTTP d = appeler("POST", chemin(vieille, "deposer"), R"({"type_contenu": "Image/JPEG; q=1"})");
  ASSERT_EQ(d.Statut, 200) << d.Corps;
  json::object depot_ = json::parse(d.Corps).as_object();
  const std::string cle = "u/" + ana + "/" + vieille + "/vignette.jpg";
  EXPECT_EQ(depot_.at("cle"), json::value(cle));
  EXPECT_EQ(depot_.at("methode"), "PUT");
  EXPECT_EQ(depot_.at("type_contenu"), "image/jpeg");
  EXPECT_EQ(depot_.at("expire_dans_s"), 1800);
  EXPECT_EQ(file(), (std::vector<std::string>{recente}));
  EXPECT_EQ(appeler("POST", chemin(vieille, "confirmer")).Corps, erreur("rien n'est arrivé dans le stockage"));

  // The address takes only the announced type, and that refusal spends it; a PNG sent under the
  // JPEG type through a new one is taken, and recorded with the type of the deposit.
  const std::string png = fixture("rvb_160x90.png");
  const std::string url(depot_.at("url").as_string());
  EXPECT_EQ(televerser(url, png, "image/png"), 403);
  EXPECT_EQ(televerser(url, png, "image/jpeg"), 403);
  ReponseHTTP encore = appeler("POST", chemin(vieille, "deposer"), R"({"type_contenu": "image/jpeg"})");
  ASSERT_EQ(encore.Statut, 200) << encore.Corps;
  ASSERT_EQ(televerser(std::string(json::parse(encore.Corps).at("url").as_string()), png, "image/jpeg"), 200);
  ReponseHTTP c = appeler("POST", chemin(vieille, "confirmer"));
  EXPECT_EQ(c.Statut, 200);
  EXPECT_EQ(c.Corps, fmt::format(R"({{"origine":"auto","taille_octets":{},"video_id":"{}"}})",
                                 png.size(), EncoderID(Domaine::Video, vieille)) +
                         "\n");
  auto v = depot->VideoParID(ctx, vieille).value().value();
  ASSERT_TRUE(v.Vignette && v.Vignette->DeposeLe);
  EXPECT_EQ(v.Vignette->TypeContenu, "image/jpeg");
  EXPECT_EQ(v.Vignette->TailleOctets, static_cast<std::int64_t>(png.size()));
  EXPECT_EQ(v.VignetteOrigine, "auto");
  // The confirmed image cannot be replaced through the address the worker kept.
  EXPECT_EQ(televerser(url, "<script>", "image/jpeg"), 403);
  EXPECT_EQ(magasin->LireDebut(ctx, cle, 1 << 20).value(), png);
  // The catch-up only fills the void.
  EXPECT_EQ(appeler("POST", chemin(vieille, "deposer"), R"({"type_contenu": "image/webp"})").Corps,
            erreur("cette vidéo a déjà une image — le rattrapage ne remplit que le vide"));
}

TEST_P(RattrapageVignettes, ChaqueRefusASonAnnonceExacte) {
  const std::string v = video(1h), choisie = video(1h);
  ASSERT_TRUE(depot->MajVignetteOrigine(ctx, choisie, "choisie"));
  const std::string inconnue = EncoderID(Domaine::Video, "00000000-0000-4000-8000-000000000000");
  struct Cas {
    const char* methode;
    std::string chemin, corps;
    int statut;
    std::string message;
  };
  for (const Cas& c : std::vector<Cas>{
           {"POST", chemin(v, "deposer"), "pas du json", 400, "corps JSON invalide"},
           {"POST", chemin(v, "deposer"), R"({"type_contenu": "image/png"})", 415,
            "une vignette est une image (jpeg, webp)"},
           {"POST", "/v0/admin/videos/" + inconnue + "/vignette/deposer", R"({"type_contenu": "image/jpeg"})", 404,
            "vidéo inconnue"},
           {"POST", "/v0/admin/videos/comp_" + v + "/vignette/deposer", R"({"type_contenu": "image/jpeg"})", 404,
            "vidéo inconnue"},
           {"POST", chemin(choisie, "deposer"), R"({"type_contenu": "image/jpeg"})", 409,
            "cette vidéo a déjà une image — le rattrapage ne remplit que le vide"},
           {"POST", chemin(v, "confirmer"), "", 409, "aucune vignette n'a été demandée pour cette vidéo"},
           {"POST", "/v0/admin/videos/" + inconnue + "/vignette/confirmer", "", 409,
            "aucune vignette n'a été demandée pour cette vidéo"},
           {"POST", "/v0/admin/videos/vid_x/vignette/confirmer", "", 404, "vidéo inconnue"},
           {"POST", chemin(v, "renoncer"), R"({"motif": ""})", 400,
            "motif requis — un renoncement sans cause ne se rejoue pas"},
           {"POST", chemin(v, "renoncer"), "[]", 400, "corps JSON invalide"},
           {"POST", "/v0/admin/videos/" + inconnue + "/vignette/renoncer", R"({"motif": "noire"})", 404,
            "vidéo inconnue"},
       }) {
    ReponseHTTP r = appeler(c.methode, c.chemin, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.chemin << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.chemin << " " << c.corps;
  }

  // Too heavy at confirmation: removed from the store, the record cleared, back in the queue.
  ReponseHTTP d = appeler("POST", chemin(v, "deposer"), R"({"type_contenu": "image/jpeg"})");
  ASSERT_EQ(d.Statut, 200);
  const std::string cle(json::parse(d.Corps).at("cle").as_string());
  // The in-memory store's address writes no more than a thumbnail's bound...
  EXPECT_EQ(televerser(std::string(json::parse(d.Corps).at("url").as_string()), std::string(262145, 'x'), "image/jpeg"),
            413);
  EXPECT_TRUE(magasin->Decrire(ctx, cle).error().est(solo::ErrObjetAbsent));
  // ...but an address that binds no size (S3's) lets it through: the confirmation measures it.
  ASSERT_EQ(televerser(magasin->URLDepot(ctx, cle, "image/jpeg", 600s).value(), std::string(262145, 'x'), "image/jpeg"),
            200);
  EXPECT_EQ(appeler("POST", chemin(v, "confirmer")).Corps,
            erreur("image trop lourde pour une vignette — dépôt retiré"));
  EXPECT_TRUE(magasin->Decrire(ctx, cle).error().est(solo::ErrObjetAbsent));
  EXPECT_FALSE(depot->VideoParID(ctx, v).value()->Vignette);
  // The queue does not look at the origin: the chosen one still waiting for its image is listed.
  EXPECT_EQ(file(), (std::vector<std::string>{v, choisie}));

  // A renunciation needs no store, and takes the video out of the queue.
  s.stockage.reset();
  ReponseHTTP r = appeler("POST", chemin(v, "renoncer"), R"({"motif": "vidéo toute noire"})");
  EXPECT_EQ(r.Corps, fmt::format(R"({{"motif":"vidéo toute noire","video_id":"{}"}})", EncoderID(Domaine::Video, v)) +
                         "\n");
  EXPECT_EQ(depot->VideoParID(ctx, v).value()->VignetteImpossibleMotif, "vidéo toute noire");
  for (const char* suite : {"deposer", "confirmer"}) {
    EXPECT_EQ(appeler("POST", chemin(v, suite), R"({"type_contenu": "image/jpeg"})").Corps,
              erreur("magasin d'objets non configuré"));
  }
  EXPECT_EQ(appeler("GET", "/v0/admin/videos/vignettes-a-faire").Corps,
            R"({"magasin":"dormant","message":"Le magasin d'objets n'est pas configuré : aucune vidéo n'est lisible.",)"
            R"("restantes":1,"travaux":[]})" "\n");
  // A dancer's session opens none of these routes.
  const std::string session = "velkor_session=" + soutien::OuvrirSessionDeTest(s, ctx, ana);
  EXPECT_EQ(appeler("GET", "/v0/admin/videos/vignettes-a-faire", {}, {{"Cookie", session}}).Statut, 403);
  EXPECT_EQ(appeler("POST", chemin(v, "renoncer"), R"({"motif": "x"})", {{"Cookie", session}}).Statut, 403);
}

TEST_P(RattrapageVignettes, LaPurgeNOublieQueCeQueLeMagasinALaissePartir) {
  auto refusant = std::make_unique<soutien::MagasinQuiNote>("u/b");
  soutien::MagasinQuiNote* note = refusant.get();
  s.stockage = std::move(refusant);
  const soutien::EnTetesHTTP adminSession{{"Cookie", "velkor_session=" + soutien::OuvrirSessionDeTest(s, ctx, admin)}};
  auto purger = [&] { return appeler("POST", "/v0/admin/objets-orphelins/purger", {}, adminSession); };
  EXPECT_EQ(purger().Corps, R"({"echecs":[],"magasin":"ouvert","message":"Rien à purger : la liste était déjà vide.",)"
                            R"("purges":0,"restants":0})" "\n");
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/a", "le magasin a refusé le retrait : 503"));
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/b", "le magasin a refusé le retrait : 503"));
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/c", "magasin non configuré au moment de la suppression"));

  auto gardee = std::move(s.stockage);
  EXPECT_EQ(purger().Corps,
            R"({"echecs":[],"magasin":"dormant","message":"Le magasin d'objets n'est pas configuré : aucune clé n'a )"
            R"(pu être retirée. La liste reste entière — la purge la reprendra quand la voie sera rouverte.",)"
            R"("purges":0,"restants":3})" "\n");
  s.stockage = std::move(gardee);

  EXPECT_EQ(purger().Corps, R"({"echecs":[{"cle":"u/b","erreur":"503 SlowDown"}],"magasin":"ouvert","message":)"
                            R"("Purge partielle : le magasin a refusé certains retraits. Les clés concernées restent )"
                            R"(notées.","purges":2,"restants":1})" "\n");
  EXPECT_EQ(note->retirees, (std::vector<std::string>{"u/a", "u/b", "u/c"}));
  auto restants = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(restants.size(), 1u);
  EXPECT_EQ(restants[0].Cle, "u/b");

  s.stockage = std::make_unique<soutien::MagasinQuiNote>();
  EXPECT_EQ(purger().Corps, R"({"echecs":[],"magasin":"ouvert","message":"Purge terminée : les octets sont partis du )"
                            R"(magasin et les clés ne sont plus notées.","purges":1,"restants":0})" "\n");
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());
  // Administrators only: the workers' token is not enough.
  EXPECT_EQ(appeler("POST", "/v0/admin/objets-orphelins/purger").Statut, 401);
}

INSTANTIATE_TEST_SUITE_P(Racines, RattrapageVignettes, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
