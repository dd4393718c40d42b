// The administrators' dimension catch-up over real sockets, on both roots: each video's outcome
// from real thumbnail files, broken or hostile ones, missing bytes, and the three messages.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/core.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/porte_service.hpp"
#include "racine/transverse/admin.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/magasin_inerte.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

std::string fixture(const std::string& nom) {
  std::ifstream f(std::string(VELKOR_SOURCE) + "/tests/image/fixtures/" + nom, std::ios::binary);
  EXPECT_TRUE(f) << nom;
  return {std::istreambuf_iterator<char>(f), {}};
}

// Holds thumbnails' bytes; reading a key it does not hold fails as the in-memory store does.
class MagasinDeVignettes final : public soutien::MagasinInerte {
 public:
  std::expected<std::string, Erreur> LireDebut(const Contexte&, const std::string& cle, std::size_t n) override {
    lus[cle] = n;
    auto it = objets.find(cle);
    if (it == objets.end()) { return std::unexpected(Erreur(solo::ErrObjetAbsent)); }
    return it->second.substr(0, n);
  }

  std::map<std::string, std::string> objets{};
  std::map<std::string, std::size_t> lus{};
};

class RattrapageDimensions : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    s.adminEmails = {"admin@exemple.fr"};
    s.service = std::make_shared<const PorteService>(PorteService{"secret-des-ouvriers-de-24-octets"});
    auto m = std::make_unique<MagasinDeVignettes>();
    magasin = m.get();
    s.stockage = std::move(m);
    enregistrerRoutesAdmin(mux, s);
    srv = std::make_unique<soutien::ServeurDeTest>(mux.CommeHandler());
    admin = NouveauCompte("admin@exemple.fr", "Adèle");
    ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, admin));
    ana = NouveauCompte("ana@exemple.fr");
    jetonAdmin = soutien::OuvrirSessionDeTest(s, ctx, admin);
  }
  // A video with a working copy (reserved or arrived) and, when `vignette` is set, a thumbnail
  // record under that key (arrived or only reserved).
  std::string video(std::string titre, bool travail, std::string vignette = "", bool vignetteArrivee = true,
                    std::optional<int> largeur = {}) {
    const std::string id = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = std::move(titre), .Source = "fichier",
                                                   .LargeurPx = largeur, .HauteurPx = largeur})
                               .value()
                               .ID;
    const std::string cle = "u/" + ana + "/" + id + "/travail.mp4";
    if (travail) {
      EXPECT_TRUE(depot->MajObjetVideo(ctx, id, video::ObjetVideo{.Cle = cle, .TypeContenu = "video/mp4",
                                                                 .TailleOctets = 10,
                                                                 .DeposeLe = std::chrono::system_clock::now()}));
    }
    if (!vignette.empty()) {
      video::ObjetVideo o{.Cle = vignette, .TypeContenu = "image/jpeg"};
      if (vignetteArrivee) { o.DeposeLe = std::chrono::system_clock::now(); }
      EXPECT_TRUE(depot->MajVignetteVideo(ctx, id, o));
    }
    return id;
  }
  ReponseHTTP rattraper(const soutien::EnTetesHTTP& entetes) {
    auto r = srv->Envoyer("POST", "/v0/admin/videos/dimensions/rattraper", entetes);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  ReponseHTTP rattraper() { return rattraper({{"Cookie", "velkor_session=" + jetonAdmin}}); }
  static std::string pub(const std::string& id) { return EncoderID(Domaine::Video, id); }

  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  MagasinDeVignettes* magasin = nullptr;
  std::string admin{}, ana{}, jetonAdmin{};
};

TEST_P(RattrapageDimensions, ChaqueVideoSansFormeEstRattrapeeOuDiteCommeEchec) {
  magasin->objets["vj"] = fixture("progressif_201x317.jpg");
  magasin->objets["vp"] = fixture("texte_rvba_7x300.png");
  magasin->objets["webp"] = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(24, '\0');
  // A header that claims more than any video can be.
  std::string geante = fixture("base_320x180.jpg");
  const std::size_t sof = geante.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  geante.replace(sof + 5, 4, std::string("\x00\x0a\x9c\x40", 4));  // 10 high, 40000 wide
  magasin->objets["geant"] = geante;
  const std::string jpeg = video("jpeg", true, "vj");
  const std::string png = video("png réservé", true, "vp", false);  // reserved, but its bytes are there
  const std::string nue = video("sans vignette", true);
  const std::string webp = video("webp", true, "webp");
  const std::string perdue = video("jamais arrivée", true, "perdue", false);
  const std::string geant = video("géant", true, "geant");
  magasin->objets["vj2"] = magasin->objets["vj3"] = magasin->objets["vj"];
  video("déjà connue", true, "vj2", true, 640);
  video("sans copie de travail", false, "vj3");

  ReponseHTTP r = rattraper();
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  json::object o = json::parse(r.Corps).as_object();
  EXPECT_EQ(o.at("rattrapees"), 2);
  EXPECT_EQ(o.at("sans_vignette"), 1);
  EXPECT_EQ(o.at("restantes"), 4);
  EXPECT_EQ(o.at("message"), "Formes rattrapées depuis les vignettes. Ce qui reste n'a pas de vignette à lire — c'est "
                             "l'appareil qui les détient qui pourra les compléter.");
  EXPECT_FALSE(o.contains("magasin"));
  EXPECT_EQ(o.at("echecs"),
            json::parse(fmt::format(
                R"([{{"erreur":"vignette illisible : format WebP, dont l'en-tête n'est pas lu","video_id":"{}"}},)"
                R"({{"erreur":"objet absent du magasin","video_id":"{}"}},)"
                R"x({{"erreur":"vignette illisible : dimensions hors bornes (40000x10)","video_id":"{}"}}])x",
                pub(webp), pub(perdue), pub(geant))));
  auto forme = [&](const std::string& id) {
    auto v = depot->VideoParID(ctx, id).value().value();
    return std::pair(v.LargeurPx.value_or(0), v.HauteurPx.value_or(0));
  };
  EXPECT_EQ(forme(jpeg), std::pair(201, 317));
  EXPECT_EQ(forme(png), std::pair(7, 300));
  EXPECT_EQ(forme(nue), std::pair(0, 0));
  EXPECT_EQ(forme(webp), std::pair(0, 0));
  // Only the header's worth of bytes is asked for.
  EXPECT_EQ(magasin->lus.at("vj"), 65536u);

  // Again: what is left has no thumbnail to read or keeps failing.
  r = rattraper();
  EXPECT_EQ(json::parse(r.Corps).at("rattrapees"), 0);
  EXPECT_EQ(json::parse(r.Corps).at("message"),
            "Aucune forme lue. Les vidéos restantes n'ont pas de vignette : leur forme ne peut venir que de "
            "l'appareil qui détient encore le fichier.");
}

TEST_P(RattrapageDimensions, RienAFaireSansMagasinEtQuiPeutAppeler) {
  ReponseHTTP r = rattraper();
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, R"({"echecs":[],"message":"Rien à rattraper : toutes les vidéos connaissent leur forme.",)"
                     R"("rattrapees":0,"restantes":0,"sans_vignette":0})" "\n");
  video("une", true);
  video("deux", true, "x");
  s.stockage.reset();
  r = rattraper();
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"echecs":[],"magasin":"dormant","message":"Le magasin d'objets n'est pas )"
                                 R"(configuré : aucune forme n'a pu être lue.","rattrapees":0,"restantes":{},)"
                                 R"("sans_vignette":0}})",
                                 2) +
                         "\n");
  // Administrators only: the workers' token does not open this one.
  EXPECT_EQ(rattraper({{"Authorization", "Bearer secret-des-ouvriers-de-24-octets"}}).Statut, 401);
  EXPECT_EQ(rattraper({{"Cookie", "velkor_session=" + soutien::OuvrirSessionDeTest(s, ctx, ana)}}).Statut, 403);
}

INSTANTIATE_TEST_SUITE_P(Racines, RattrapageDimensions, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
