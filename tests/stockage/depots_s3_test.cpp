// A working copy's and a thumbnail's whole way through the server's routes and a real S3-compatible
// store on 127.0.0.1 that checks presigned signatures: the browser's and the worker's PUT and GET go
// to the presigned addresses with only the announced type, the server only signs and describes.
// And a store that never answers: the routes answer 502 within the client's time-out.
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "plateforme/client/curl_init.hpp"
#include "plateforme/client/s3.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/porte_service.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/choix_magasin.hpp"
#include "racine/transverse/purge_depots.hpp"
#include "racine/cablage/stockage_routes.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/vidage.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pair_s3.hpp"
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
    s.poserDepot(*depot);
    s.cookieSecure = false;
    s.service = std::make_shared<const PorteService>(PorteService{std::string(kSecretOuvrier)});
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

  // The store on the signature-checking peer, signing with the peer's one key.
  void DemarrerSurLePair() {
    auto p = soutien::PairS3::Demarrer("depots");
    ASSERT_TRUE(p) << p.error();
    pair = std::move(*p);
    client = pair->Client();
    ASSERT_NO_FATAL_FAILURE(Demarrer(std::make_unique<stockageMinio>(client, client, "velkor-videos")));
  }
  // What the store holds at the key, as the server sees it: its size, or -1 when nothing is there.
  std::int64_t TailleStockee(const std::string& cle) {
    auto t = client->Tete(ctx, "velkor-videos", cle);
    if (!t) {
      EXPECT_TRUE(t.error().est(plateforme::ErrS3Introuvable)) << t.error().Message();
      return -1;
    }
    return t->TailleOctets;
  }
  // A request of the outside worker, proved by the service token.
  ReponseHTTP Ouvrier(const std::string& chemin, std::string_view corps = {}) {
    soutien::EnTetesHTTP entetes{{"Authorization", "Bearer " + std::string(kSecretOuvrier)}};
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = http->Envoyer("POST", chemin, entetes, corps);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  std::string Cle(std::string_view suite) {
    return "u/" + ana + "/" + DecoderID(Domaine::Video, video).value() + "/" + std::string(suite);
  }
  // A dancer who may sign in, its id.
  std::string NouveauCompte(const std::string& email) {
    Compte c;
    c.Prenom = c.InitialePublique = "Bea";
    c.EmailPrincipal = email;
    c.Statut = "cree";
    const std::string id = depot->CreerCompte(ctx, c).value().ID;
    EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, id));
    EXPECT_TRUE(depot->AccepterConditions(ctx, id, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    return id;
  }
  // Every key the store holds under the account's prefix, as the store itself lists it.
  std::vector<std::string> Sous(const std::string& compte) {
    std::vector<std::string> cles;
    std::string suite;
    do {
      auto p = client->Lister(ctx, "velkor-videos", "u/" + compte + "/", suite, 1000);
      EXPECT_TRUE(p) << p.error().Message();
      if (!p) { break; }
      cles.insert(cles.end(), p->Cles.begin(), p->Cles.end());
      suite = p->Suite;
    } while (!suite.empty());
    return cles;
  }
  // A video of the account, never reserved; its encoded id.
  std::string NouvelleVideo(const std::string& compte) {
    return EncoderID(Domaine::Video,
                     depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID);
  }
  // The orphans' purge, asked by an administrator.
  json::value Purger() {
    if (admin.empty()) {
      s.adminEmails = {"admin@exemple.fr"};
      admin = NouveauCompte("admin@exemple.fr");
    }
    soutien::Navigateur n(*http);
    n.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, admin));
    ReponseHTTP r = n.Envoyer("POST", "/v0/admin/objets-orphelins/purger");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    return r.Statut == 200 ? json::parse(r.Corps) : json::value();
  }

  static constexpr std::string_view kSecretOuvrier = "secret-des-ouvriers-de-24-octets";
  Contexte ctx{};
  std::unique_ptr<soutien::PairS3> pair{};
  std::shared_ptr<const plateforme::ClientS3> client{};
  std::unique_ptr<Depot> depot{};
  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> http{};
  std::unique_ptr<soutien::Navigateur> nav{};
  std::string ana{}, video{}, admin{};
};

// What a browser does with a presigned address: the request goes straight to the store.
// `entetes`: the headers the address binds, as the deposit answer lists them.
ReponseHTTP VersLeMagasin(std::string_view methode, const json::value& adresse, std::string_view corps = {},
                          const json::object& entetes = {}) {
  std::vector<std::string> lignes;
  for (const auto& e : entetes) { lignes.push_back(std::string(e.key()) + ": " + std::string(e.value().as_string())); }
  const soutien::EnvoiDirect e = soutien::EnvoyerDirect(methode, std::string(adresse.as_string()), corps, lignes);
  EXPECT_TRUE(e.erreur.empty()) << e.erreur;
  ReponseHTTP r;
  r.Statut = static_cast<int>(e.statut);
  r.Corps = e.corps;
  return r;
}

json::object Type(std::string_view type) { return json::object{{"Content-Type", type}}; }

// What a dancer leaves in the store: a webm copy confirmed, the mp4 key its first reservation left
// and that its address wrote, and a thumbnail.
void Remplir(soutien::Navigateur& n, const std::string& v) {
  const std::string depot_ = "/v0/videos/" + v + "/depot";
  ReponseHTTP mp4 = n.Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":10})");
  ASSERT_EQ(mp4.Statut, 200) << mp4.Corps;
  ReponseHTTP webm = n.Envoyer("POST", depot_, R"({"type_contenu":"video/webm","taille_octets":10})");
  ASSERT_EQ(webm.Statut, 200) << webm.Corps;
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(mp4.Corps).at("url"), std::string(10, 'm'), Type("video/mp4")).Statut,
            200);
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(webm.Corps).at("url"), std::string(10, 'w'), Type("video/webm")).Statut,
            200);
  ASSERT_EQ(n.Envoyer("POST", depot_ + "/confirmer").Statut, 200);
  ReponseHTTP jpg = n.Envoyer("POST", "/v0/videos/" + v + "/vignette",
                              R"({"type_contenu":"image/jpeg","taille_octets":5,"origine":"choisie"})");
  ASSERT_EQ(jpg.Statut, 200) << jpg.Corps;
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(jpg.Corps).at("url"), "\xff\xd8\xff\xe0x", Type("image/jpeg")).Statut,
            200);
  ASSERT_EQ(n.Envoyer("POST", "/v0/videos/" + v + "/vignette/confirmer").Statut, 200);
}

TEST_F(DepotsSurS3, ReserverDeposerConfirmerLireRetirer) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(20000, 'v');
  ReponseHTTP r = nav->Envoyer("POST", "/v0/videos/" + video + "/depot",
                               R"({"type_contenu":"video/mp4","taille_octets":20012})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value reserve = json::parse(r.Corps);
  const std::string cle = Cle("travail.mp4");
  EXPECT_EQ(reserve.at("cle").as_string(), cle);
  EXPECT_TRUE(reserve.at("url").as_string().starts_with(pair->Point() + "/velkor-videos/" + cle + "?"));
  // Confirming before the bytes are there keeps the reservation.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer").Statut, 409);
  // The announced type is all the PUT carries, and all the answer asks for.
  EXPECT_EQ(reserve.at("en_tetes").as_object(), Type("video/mp4"));
  // The store refuses another type, or none: the address signs the announced one.
  for (const json::object& autre : {Type("video/webm"), Type("text/html"), Type("")}) {
    ReponseHTTP refus = VersLeMagasin("PUT", reserve.at("url"), std::string(300, '<'), autre);
    EXPECT_EQ(refus.Statut, 403) << refus.Corps;
    EXPECT_NE(refus.Corps.find("<Code>SignatureDoesNotMatch</Code>"), std::string::npos) << refus.Corps;
  }
  EXPECT_EQ(TailleStockee(cle), -1);
  ReponseHTTP envoi = VersLeMagasin("PUT", reserve.at("url"), octets, Type("video/mp4"));
  ASSERT_EQ(envoi.Statut, 200) << envoi.Corps << reserve.at("url");

  r = nav->Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("etat"), "depose");
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 20012);

  r = nav->Envoyer("GET", "/v0/videos/" + video + "/lecture");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value lecture = json::parse(r.Corps);
  ReponseHTTP lu = VersLeMagasin("GET", lecture.at("url"));
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(lu.Corps, octets);

  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/videos/" + video + "/depot").Statut, 204);
  // The read address was signed for GET: a HEAD through it would not match, as on S3.
  EXPECT_EQ(VersLeMagasin("HEAD", lecture.at("url")).Statut, 403);
  ReponseHTTP parti = VersLeMagasin("GET", lecture.at("url"));
  EXPECT_EQ(parti.Statut, 404);
  EXPECT_NE(parti.Corps.find("<Code>NoSuchKey</Code>"), std::string::npos) << parti.Corps;
  EXPECT_EQ(nav->Envoyer("GET", "/v0/videos/" + video + "/lecture").Statut, 409);
}

// A new reservation of the same type leaves the stored bytes alone until new ones replace them: a
// cancelled upload loses nothing, and confirming again confirms them. Another type removes them.
TEST_F(DepotsSurS3, RedemanderLeMemeTypeGardeLesOctetsUnAutreLesRetire) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  const std::string depot_ = "/v0/videos/" + video + "/depot";
  const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(3000, 'a');
  ReponseHTTP r = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":3012})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), octets, Type("video/mp4")).Statut, 200);
  ASSERT_EQ(nav->Envoyer("POST", depot_ + "/confirmer").Statut, 200);

  r = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":9999})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(TailleStockee(Cle("travail.mp4")), 3012);
  r = nav->Envoyer("POST", depot_ + "/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 3012);
  r = nav->Envoyer("GET", "/v0/videos/" + video + "/lecture");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(VersLeMagasin("GET", json::parse(r.Corps).at("url")).Corps, octets);

  r = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/webm","taille_octets":10})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(TailleStockee(Cle("travail.mp4")), -1);
  EXPECT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), octets, Type("video/mp4")).Statut, 403);
  EXPECT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), std::string(10, 'w'), Type("video/webm")).Statut, 200);
  r = nav->Envoyer("POST", depot_ + "/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("stockage").at("taille_octets"), 10);
}

// The owner's and the worker's thumbnail addresses: the announced type uploads, another is
// refused by the store, before anything is confirmed.
TEST_F(DepotsSurS3, LesVignettesDuProprietaireEtDeLOuvrierNeDemandentQueLeType) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  const std::string image = "\xff\xd8\xff\xe0 une image";
  ReponseHTTP r = nav->Envoyer("POST", "/v0/videos/" + video + "/vignette",
                               R"({"type_contenu":"image/jpeg","taille_octets":100,"origine":"choisie"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value proprietaire = json::parse(r.Corps);
  EXPECT_EQ(proprietaire.at("en_tetes").as_object(), Type("image/jpeg"));
  EXPECT_EQ(VersLeMagasin("PUT", proprietaire.at("url"), image, Type("image/webp")).Statut, 403);
  ASSERT_EQ(VersLeMagasin("PUT", proprietaire.at("url"), image, Type("image/jpeg")).Statut, 200);
  r = nav->Envoyer("POST", "/v0/videos/" + video + "/vignette/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value vignette = json::parse(r.Corps).at("vignette");
  EXPECT_EQ(vignette.at("taille_octets"), static_cast<std::int64_t>(image.size()));
  ReponseHTTP lue = VersLeMagasin("GET", vignette.at("url"));
  EXPECT_EQ(lue.Statut, 200);
  EXPECT_EQ(lue.Corps, image);

  const std::string autre = EncoderID(
      Domaine::Video, depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "bal", .Source = "fichier"}).value().ID);
  r = Ouvrier("/v0/admin/videos/" + autre + "/vignette/deposer", R"({"type_contenu":"image/webp"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::value ouvrier = json::parse(r.Corps);
  EXPECT_EQ(ouvrier.at("expire_dans_s"), 1800);
  EXPECT_EQ(VersLeMagasin("PUT", ouvrier.at("url"), "RIFF", Type("image/jpeg")).Statut, 403);
  EXPECT_EQ(Ouvrier("/v0/admin/videos/" + autre + "/vignette/confirmer").Statut, 409);
  ASSERT_EQ(VersLeMagasin("PUT", ouvrier.at("url"), "RIFF....WEBP", Type("image/webp")).Statut, 200);
  r = Ouvrier("/v0/admin/videos/" + autre + "/vignette/confirmer");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("taille_octets"), 12);
}

// The server's own purge, its clock set `apres` from now.
void PurgerPlusTard(const Serveur& s, const Contexte& ctx, std::chrono::system_clock::duration apres) {
  purgerDepotsExpires(s.operationsStockage->purge, ctx, std::chrono::system_clock::now() + apres);
}

// A presigned address binds no size: a thumbnail's takes whatever is sent. Never confirmed, its
// reservation expires and the purge takes the bytes away.
TEST_F(DepotsSurS3, UneVignetteJamaisConfirmeeNeGardePasSesOctets) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  ReponseHTTP r = nav->Envoyer("POST", "/v0/videos/" + video + "/vignette",
                               R"({"type_contenu":"image/jpeg","taille_octets":100,"origine":"choisie"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("taille_max_octets"), solo::TailleMaxVignette);
  const std::string trop(3 * solo::TailleMaxVignette, 'j');
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), trop, Type("image/jpeg")).Statut, 200);
  EXPECT_EQ(TailleStockee(Cle("vignette.jpg")), static_cast<std::int64_t>(trop.size()));
  PurgerPlusTard(s, ctx, solo::AgeReservationExpiree + 1min);
  EXPECT_EQ(TailleStockee(Cle("vignette.jpg")), -1);
  EXPECT_FALSE(depot->VideoParID(ctx, DecoderID(Domaine::Video, video).value()).value()->Vignette);
}

// A presigned address cannot be withdrawn: the key a lane left takes bytes until the address
// expires, and the purge removes them once it has. Deleting the video removes them at once.
TEST_F(DepotsSurS3, LaCleQuitteeEstRetireeApresSonAdresseEtALaSuppression) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  const std::string depot_ = "/v0/videos/" + video + "/depot";
  ReponseHTTP mp4 = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":100})");
  ASSERT_EQ(mp4.Statut, 200) << mp4.Corps;
  ASSERT_EQ(nav->Envoyer("POST", depot_, R"({"type_contenu":"video/webm","taille_octets":100})").Statut, 200);
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(mp4.Corps).at("url"), std::string(50000, 'm'), Type("video/mp4")).Statut,
            200);
  PurgerPlusTard(s, ctx, solo::VieMaxAdresseDepot - 1min);
  EXPECT_EQ(TailleStockee(Cle("travail.mp4")), 50000);
  PurgerPlusTard(s, ctx, solo::VieMaxAdresseDepot + 1min);
  EXPECT_EQ(TailleStockee(Cle("travail.mp4")), -1);

  // Written again through the old address, then the video deleted: no key of it stays.
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(mp4.Corps).at("url"), std::string(50000, 'm'), Type("video/mp4")).Statut,
            200);
  ASSERT_EQ(nav->Envoyer("DELETE", "/v0/videos/" + video).Statut, 200);
  EXPECT_EQ(TailleStockee(Cle("travail.mp4")), -1);
}

// A copy confirmed, asked for again under its own key and left: the purge confirms what the key
// holds, so the copy reads and counts as before; new bytes sent and never confirmed are the ones
// confirmed.
TEST_F(DepotsSurS3, UneRedemandeAbandonneeGardeLaCopie) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  const std::string depot_ = "/v0/videos/" + video + "/depot";
  const std::string octets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(3000, 'a');
  ReponseHTTP r = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":3012})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), octets, Type("video/mp4")).Statut, 200);
  ASSERT_EQ(nav->Envoyer("POST", depot_ + "/confirmer").Statut, 200);

  auto lire = [&] {
    ReponseHTTP l = nav->Envoyer("GET", "/v0/videos/" + video + "/lecture");
    EXPECT_EQ(l.Statut, 200) << l.Corps;
    return l.Statut == 200 ? VersLeMagasin("GET", json::parse(l.Corps).at("url")).Corps : std::string();
  };
  auto fichiers = [&] { return json::parse(nav->Envoyer("GET", "/v0/stockage/usage").Corps).at("fichiers"); };
  ASSERT_EQ(nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":10})").Statut, 200);
  PurgerPlusTard(s, ctx, solo::AgeReservationExpiree + 1min);
  EXPECT_EQ(lire(), octets);
  EXPECT_EQ(fichiers(), 1);

  r = nav->Envoyer("POST", depot_, R"({"type_contenu":"video/mp4","taille_octets":10})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string nouveaux = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(10, 'n');
  ASSERT_EQ(VersLeMagasin("PUT", json::parse(r.Corps).at("url"), nouveaux, Type("video/mp4")).Statut, 200);
  PurgerPlusTard(s, ctx, solo::AgeReservationExpiree + 1min);
  EXPECT_EQ(lire(), nouveaux);
  EXPECT_EQ(fichiers(), 1);
  EXPECT_EQ(depot->VideoParID(ctx, DecoderID(Domaine::Video, video).value()).value()->Objet->TailleOctets, 22);
}

// The S3 store with its listing refused while `refuse` holds, as a store under load may refuse it.
class ListageRefusable final : public solo::MagasinObjets {
 public:
  explicit ListageRefusable(std::unique_ptr<solo::MagasinObjets> m) : m_(std::move(m)) {}
  std::expected<std::string, Erreur> URLDepot(const Contexte& c, const std::string& k, const std::string& t,
                                              std::chrono::seconds d) override {
    return m_->URLDepot(c, k, t, d);
  }
  std::expected<solo::AdresseDeDepot, Erreur> URLDepotUnique(const Contexte& c, const std::string& k,
                                                            const std::string& t, std::int64_t n,
                                                            std::chrono::seconds d) override {
    return m_->URLDepotUnique(c, k, t, n, d);
  }
  std::expected<std::string, Erreur> URLLecture(const Contexte& c, const std::string& k,
                                                std::chrono::seconds d) override {
    return m_->URLLecture(c, k, d);
  }
  std::expected<solo::ObjetDepose, Erreur> Decrire(const Contexte& c, const std::string& k) override {
    return m_->Decrire(c, k);
  }
  std::expected<std::string, Erreur> LireDebut(const Contexte& c, const std::string& k, std::size_t n) override {
    return m_->LireDebut(c, k, n);
  }
  std::expected<void, Erreur> Retirer(const Contexte& c, const std::string& k) override { return m_->Retirer(c, k); }
  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte& c, const std::string& p,
                                                       const std::string& suite) override {
    if (refuse) { return std::unexpected(Erreur("S3 GET velkor-videos : statut 503 (SlowDown)")); }
    return m_->ListerPrefixe(c, p, suite);
  }
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte& c,
                                                                    const std::vector<std::string>& k) override {
    return m_->RetirerLot(c, k);
  }
  std::atomic<bool> refuse = false;

 private:
  std::unique_ptr<solo::MagasinObjets> m_;
};

// Erasing an account leaves nothing under its prefix: the confirmed copy and thumbnail, the key a
// copy left for another type and that its address wrote again, whatever the records name. Another
// account's objects stay. A listing refused leaves the prefix in the journal, and the orphans'
// purge lists it again once the store answers.
TEST_F(DepotsSurS3, LEffacementNeLaisseRienSousLePrefixeDuCompte) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  auto enveloppe = std::make_unique<ListageRefusable>(std::move(s.stockage));
  ListageRefusable* magasin = enveloppe.get();
  s.stockage = std::move(enveloppe);

  ASSERT_NO_FATAL_FAILURE(Remplir(*nav, video));
  NouvelleVideo(ana);  // never reserved
  const std::string bea = NouveauCompte("bea@exemple.fr");
  soutien::Navigateur navBea(*http);
  navBea.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, bea));
  ASSERT_NO_FATAL_FAILURE(Remplir(navBea, NouvelleVideo(bea)));
  EXPECT_EQ(Sous(ana).size(), 3u);  // the webm copy, the thumbnail, and the mp4 written again
  EXPECT_EQ(Sous(bea).size(), 3u);

  ReponseHTTP r = nav->Envoyer("DELETE", "/v0/auth/moi", R"({"confirmation":"supprimer mon compte"})");
  EXPECT_EQ(r.Statut, 204) << r.Corps;
  EXPECT_TRUE(Sous(ana).empty());
  EXPECT_EQ(Sous(bea).size(), 3u);
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());

  magasin->refuse = true;
  EXPECT_EQ(navBea.Envoyer("DELETE", "/v0/auth/moi", R"({"confirmation":"supprimer mon compte"})").Statut, 204);
  auto notes = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Cle, "u/" + bea + "/");
  EXPECT_TRUE(notes[0].Prefixe);
  EXPECT_EQ(notes[0].Motif, "le magasin a refusé le retrait : S3 GET velkor-videos : statut 503 (SlowDown)");
  EXPECT_EQ(Sous(bea).size(), 3u);

  magasin->refuse = false;
  EXPECT_EQ(Purger().at("purges"), 1);
  EXPECT_TRUE(Sous(bea).empty());
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());
}

// A store whose listing never ends, with one page token or a new one each page: the erasure still
// answers at once, after a bounded number of calls, and leaves the prefix for the purge, which
// follows the same rule; once the store lists what is there, the purge empties it.
TEST_F(DepotsSurS3, UnListageSansFinSArreteEtLaisseLePrefixeNote) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  struct Cas {
    const char* quoi;
    std::string suite;
    int pages;  // the listing pages the erasure asks for
  };
  for (const Cas& c : {Cas{"une seule suite", "J", 2},
                       Cas{"une suite neuve à chaque page", "*", static_cast<int>(solo::PagesMaxDuPrefixe)}}) {
    const std::string compte = NouveauCompte(std::string("boucle-") + c.suite + "@exemple.fr");
    soutien::Navigateur n(*http);
    n.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, compte));
    ASSERT_NO_FATAL_FAILURE(Remplir(n, NouvelleVideo(compte)));
    const std::string prefixe = "u/" + compte + "/";
    const json::object pannes{
        {"listages",
         json::object{{prefixe, json::object{{"cles", json::array{Sous(compte).front()}}, {"suite", c.suite}}}}}};
    pair->Programmer(json::serialize(pannes));

    const auto debut = std::chrono::steady_clock::now();
    ReponseHTTP r = n.Envoyer("DELETE", "/v0/auth/moi", R"({"confirmation":"supprimer mon compte"})");
    EXPECT_EQ(r.Statut, 204) << c.quoi << " " << r.Corps;
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 5s) << c.quoi;
    soutien::PairS3::Releve vu = pair->Relever();
    EXPECT_EQ(vu.Listages, c.pages) << c.quoi;
    // A page and its batch, nothing more.
    EXPECT_LE(vu.Appels, 2 * c.pages) << c.quoi;
    auto notes = depot->ObjetsOrphelins(ctx).value();
    ASSERT_EQ(notes.size(), 1u) << c.quoi;
    EXPECT_EQ(notes[0].Cle, prefixe) << c.quoi;
    EXPECT_TRUE(notes[0].Prefixe) << c.quoi;

    pair->Programmer(json::serialize(pannes));
    json::value purge = Purger();
    EXPECT_EQ(purge.at("purges"), 0) << c.quoi;
    EXPECT_EQ(pair->Relever().Listages, c.pages) << c.quoi;
    EXPECT_EQ(depot->ObjetsOrphelins(ctx).value().size(), 1u) << c.quoi;

    pair->Programmer("{}");
    EXPECT_EQ(Purger().at("purges"), 1) << c.quoi;
    EXPECT_TRUE(Sous(compte).empty()) << c.quoi;
    EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty()) << c.quoi;
  }
}

// A listing of the account's prefix that also gives another account's key: the erasure and the
// purge remove the account's own keys, never send the other's in a batch, and the other's object
// stays.
TEST_F(DepotsSurS3, UneCleEtrangereListeeNEstJamaisRetiree) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  ASSERT_NO_FATAL_FAILURE(Remplir(*nav, video));
  const std::string bea = NouveauCompte("bea@exemple.fr");
  soutien::Navigateur navBea(*http);
  navBea.PoserJeton(soutien::OuvrirSessionDeTest(s, ctx, bea));
  ASSERT_NO_FATAL_FAILURE(Remplir(navBea, NouvelleVideo(bea)));
  const std::string etrangere = Sous(bea).front();
  auto pannes = [&](const std::string& prefixe, std::vector<std::string> cles) {
    cles.push_back(etrangere);
    json::array liste;
    for (const std::string& k : cles) { liste.emplace_back(k); }
    return json::serialize(
        json::object{{"listages", json::object{{prefixe, json::object{{"cles", std::move(liste)}}}}}});
  };
  // Read before the faults are lifted, which starts the count afresh.
  auto jamaisEtrangere = [&](const char* quoi) {
    const soutien::PairS3::Releve vu = pair->Relever();
    EXPECT_FALSE(vu.Lots.empty()) << quoi;
    for (const std::vector<std::string>& lot : vu.Lots) { EXPECT_EQ(std::ranges::count(lot, etrangere), 0) << quoi; }
    pair->Programmer("{}");
  };

  const std::vector<std::string> siennes = Sous(ana);
  pair->Programmer(pannes("u/" + ana + "/", siennes));
  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/auth/moi", R"({"confirmation":"supprimer mon compte"})").Statut, 204);
  jamaisEtrangere("l'effacement");
  EXPECT_TRUE(Sous(ana).empty());
  EXPECT_GT(TailleStockee(etrangere), 0);
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());

  // A noted prefix listed the same way by the purge.
  const std::string video2 = DecoderID(Domaine::Video, NouvelleVideo(bea)).value();
  const std::string prefixe = "u/" + bea + "/" + video2 + "/";
  ASSERT_TRUE(depot->NoterPrefixeOrphelin(ctx, prefixe, "test"));
  pair->Programmer(pannes(prefixe, {prefixe + "absente.mp4"}));
  EXPECT_EQ(Purger().at("purges"), 1);
  jamaisEtrangere("la purge");
  EXPECT_GT(TailleStockee(etrangere), 0);
  EXPECT_EQ(Sous(bea).size(), 3u);
}

// An account past one page of 1,000 keys whose second batch the store refuses: the erasure answers,
// what stayed is noted, and the purge removes it once the store takes batches again.
TEST_F(DepotsSurS3, UnLotRefuseALaDeuxiemePageLaisseSesClesALaPurge) {
  ASSERT_NO_FATAL_FAILURE(DemarrerSurLePair());
  ASSERT_EQ(nav->Envoyer("POST", "/v0/videos/" + video + "/depot", R"({"type_contenu":"video/mp4","taille_octets":9})")
                .Statut,
            200);
  CURL* poignee = curl_easy_init();
  for (int i = 0; i < 1003; ++i) {
    const std::string cle = Cle(fmt::format("piece-{:04}", i));
    auto url = s.stockage->URLDepot(ctx, cle, "video/mp4", 600s);
    ASSERT_TRUE(url);
    ASSERT_EQ(soutien::EnvoyerDirect("PUT", *url, "o", {"Content-Type: video/mp4"}, poignee).statut, 200) << cle;
  }
  curl_easy_cleanup(poignee);
  ASSERT_EQ(Sous(ana).size(), 1003u);

  pair->Programmer(R"({"lotsRefuses":[2]})");
  EXPECT_EQ(nav->Envoyer("DELETE", "/v0/auth/moi", R"({"confirmation":"supprimer mon compte"})").Statut, 204);
  soutien::PairS3::Releve vu = pair->Relever();
  ASSERT_EQ(vu.Lots.size(), 2u);
  EXPECT_EQ(vu.Lots[0].size(), 1000u);
  EXPECT_EQ(vu.Lots[1].size(), 3u);
  EXPECT_EQ(Sous(ana), vu.Lots[1]);
  auto notes = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Cle, "u/" + ana + "/");
  EXPECT_TRUE(notes[0].Prefixe);
  EXPECT_NE(notes[0].Motif.find("SlowDown"), std::string::npos) << notes[0].Motif;

  pair->Programmer("{}");
  EXPECT_EQ(Purger().at("purges"), 1);
  EXPECT_TRUE(Sous(ana).empty());
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());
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
