// The S3 adapter against a real S3-compatible store on 127.0.0.1. The peer signs every presigned
// request again with the SDK's own signer and refuses a mismatch or an expired address as S3 does;
// the requests the server signs in their header are signed again the same way, their payload hash
// and the digest a batch removal carries are checked against the bytes received.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/client/curl_init.hpp"
#include "plateforme/client/s3.hpp"
#include "racine/transverse/choix_magasin.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/pair_s3.hpp"
#include "tests/support/port_muet.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

using Transfert = soutien::EnvoiDirect;

// What a browser does with a presigned address: a plain PUT or GET to it, with these headers.
Transfert Transferer(const std::string& url, std::string_view methode, std::string_view corps = {},
                     const plateforme::PairesSigV4& envoyes = {}) {
  std::vector<std::string> lignes;
  // An empty value takes out a header curl would add on its own.
  for (const auto& [nom, valeur] : envoyes) { lignes.push_back(nom + ": " + valeur); }
  return soutien::EnvoyerDirect(methode, url, corps, lignes);
}

class StockageS3 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = soutien::PairS3::Demarrer("adaptateur");
    ASSERT_TRUE(p) << p.error();
    pair_ = std::move(*p);
    point_ = pair_->Point();
    magasin_ = std::make_unique<stockageMinio>(pair_->Client(), pair_->Client(), "velkor-videos");
  }

  Contexte ctx{};
  std::unique_ptr<soutien::PairS3> pair_{};
  std::string point_{};
  std::unique_ptr<stockageMinio> magasin_{};
};

TEST_F(StockageS3, CycleCompletDUnObjet) {
  const std::string cle = "depots/compte 1/vidéo/original.mp4";
  const std::string octets = "\x00\x00\x00\x18" "ftypmp42 quelques octets de vidéo"s;

  auto depot = magasin_->URLDepot(ctx, cle, "video/mp4", 900s);
  ASSERT_TRUE(depot) << depot.error().Message();
  EXPECT_TRUE(depot->starts_with(point_ + "/velkor-videos/depots/compte%201/vid%C3%A9o/original.mp4?")) << *depot;
  Transfert envoi = Transferer(*depot, "PUT", octets, {{"Content-Type", "video/mp4"}});
  ASSERT_EQ(envoi.statut, 200) << envoi.erreur << envoi.corps;

  auto d = magasin_->Decrire(ctx, cle);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->TailleOctets, static_cast<std::int64_t>(octets.size()));
  EXPECT_EQ(d->TypeContenu, "video/mp4");

  auto tout = magasin_->LireDebut(ctx, cle, 1 << 20);
  ASSERT_TRUE(tout) << tout.error().Message();
  EXPECT_EQ(*tout, octets);
  auto debut = magasin_->LireDebut(ctx, cle, 8);
  ASSERT_TRUE(debut) << debut.error().Message();
  EXPECT_EQ(*debut, octets.substr(0, 8));

  auto lecture = magasin_->URLLecture(ctx, cle, 60s);
  ASSERT_TRUE(lecture) << lecture.error().Message();
  Transfert lu = Transferer(*lecture, "GET");
  EXPECT_EQ(lu.statut, 200) << lu.erreur;
  EXPECT_EQ(lu.corps, octets);

  ASSERT_TRUE(magasin_->Retirer(ctx, cle));
  auto absent = magasin_->Decrire(ctx, cle);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().est(solo::ErrObjetAbsent)) << absent.error().Message();
  // Reading what is not there is the client's own error, not the named one.
  auto lireAbsent = magasin_->LireDebut(ctx, cle, 8);
  ASSERT_FALSE(lireAbsent);
  EXPECT_FALSE(lireAbsent.error().est(solo::ErrObjetAbsent));
  // Removing twice is no error, as on S3.
  EXPECT_TRUE(magasin_->Retirer(ctx, cle));
}

TEST_F(StockageS3, UnObjetVideSeDecrit) {
  auto depot = magasin_->URLDepot(ctx, "vide", "", 60s);
  ASSERT_TRUE(depot);
  ASSERT_EQ(Transferer(*depot, "PUT").statut, 200);
  auto d = magasin_->Decrire(ctx, "vide");
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(d->TailleOctets, 0);
}

TEST_F(StockageS3, UneErreurDuMagasinRemonteTelleQuelle) {
  // On a request signed in its header this peer checks the access key (not the signature itself:
  // the published examples and botocore cover that); an unknown key is a 403, not an absent object.
  auto c = clientMinio(point_, "INCONNUE", "pas-le-secret", "us-east-1");
  ASSERT_TRUE(c);
  stockageMinio faux(*c, *c, "velkor-videos");
  auto d = faux.Decrire(ctx, "x");
  ASSERT_FALSE(d);
  EXPECT_FALSE(d.error().est(solo::ErrObjetAbsent));
  EXPECT_NE(d.error().Message().find("403"), std::string::npos) << d.error().Message();
  auto lu = faux.LireDebut(ctx, "x", 4);
  ASSERT_FALSE(lu);
  EXPECT_NE(lu.error().Message().find("InvalidAccessKeyId"), std::string::npos) << lu.error().Message();
  EXPECT_EQ(lu.error().Message().find("pas-le-secret"), std::string::npos);
  EXPECT_FALSE(faux.Retirer(ctx, "x"));
}

// A presigned PUT goes through only as it was signed: the headers it names with their values, the
// secret of the key, before the address expires. Each case writes its own key; only an upload the
// peer took is there afterwards.
TEST_F(StockageS3, LePairRefuseUneAdresseCommeUnVraiMagasin) {
  using Paires = plateforme::PairesSigV4;
  struct Cas {
    const char* quoi;
    Paires signes, envoyes;
    std::chrono::seconds age, ttl;
    std::string secret;
    long statut;
    std::string code;  // the S3 error code of a refusal
  };
  const Paires jpeg{{"Content-Type", "image/jpeg"}};
  const std::vector<Cas> cas{
      {"le type annoncé seul", jpeg, jpeg, 0s, 900s, "S3RVER", 200, ""},
      {"le type annoncé et d'autres en-têtes non signés", jpeg,
       {{"Content-Type", "image/jpeg"}, {"Cache-Control", "no-cache"}, {"X-Autre", "1"}}, 0s, 900s, "S3RVER", 200, ""},
      {"un autre type", jpeg, {{"Content-Type", "text/html"}}, 0s, 900s, "S3RVER", 403, "SignatureDoesNotMatch"},
      {"sans type", jpeg, {{"Content-Type", ""}}, 0s, 900s, "S3RVER", 403, "SignatureDoesNotMatch"},
      {"un en-tête signé mais pas envoyé", {{"Content-Type", "image/jpeg"}, {"If-None-Match", "*"}}, jpeg, 0s, 900s,
       "S3RVER", 403, "SignatureDoesNotMatch"},
      {"un autre secret", jpeg, jpeg, 0s, 900s, "pas-le-secret", 403, "SignatureDoesNotMatch"},
      {"l'adresse d'un propriétaire au bout de 899 s", jpeg, jpeg, 899s, 900s, "S3RVER", 200, ""},
      {"l'adresse d'un propriétaire au bout de 901 s", jpeg, jpeg, 901s, 900s, "S3RVER", 403, "AccessDenied"},
      {"l'adresse d'un ouvrier au bout de 1790 s", jpeg, jpeg, 1790s, 1800s, "S3RVER", 200, ""},
      {"l'adresse d'un ouvrier au bout de 1801 s", jpeg, jpeg, 1801s, 1800s, "S3RVER", 403, "AccessDenied"},
  };
  const plateforme::PointS3 point = magasin_->signeur->Parametres().Point;
  int n = 0;
  for (const Cas& c : cas) {
    const std::string cle = "u/a/b" + std::to_string(n++) + "/vignette.jpg";
    plateforme::ClientS3 signeur(
        {.Point = point, .Identifiants = {.Acces = "S3RVER", .Secret = c.secret, .Region = "us-east-1"}});
    // What the store would have signed `age` ago.
    const std::string url =
        signeur.Presigner("PUT", "velkor-videos", cle, c.ttl, std::chrono::system_clock::now() - c.age, {}, c.signes);
    Transfert t = Transferer(url, "PUT", "\xff\xd8\xff une image", c.envoyes);
    EXPECT_EQ(t.statut, c.statut) << c.quoi << " " << t.erreur << t.corps;
    if (!c.code.empty()) {
      EXPECT_NE(t.corps.find("<Code>" + c.code + "</Code>"), std::string::npos) << c.quoi << t.corps;
    }
    EXPECT_EQ(magasin_->Decrire(ctx, cle).has_value(), c.statut == 200) << c.quoi;
  }
  // A read address with its forced type goes through as well, and is refused once expired.
  const std::string cle = "u/a/b0/vignette.jpg";
  Transfert lu = Transferer(*magasin_->URLLecture(ctx, cle, 60s), "GET");
  EXPECT_EQ(lu.statut, 200) << lu.corps;
  EXPECT_EQ(lu.corps, "\xff\xd8\xff une image");
  const std::string perimee = magasin_->signeur->Presigner("GET", "velkor-videos", cle, 60s,
                                                           std::chrono::system_clock::now() - 61s,
                                                           {{"response-content-type", "image/jpeg"}});
  EXPECT_EQ(Transferer(perimee, "GET").statut, 403);
}

TEST(StockageS3Lecture, LectureBorneeEtObjetVide) {
  // A store that ignores Range and sends everything: no more than n bytes are kept. One that
  // answers 416 to "bytes=0-..." holds an empty object, as S3 does.
  std::atomic<int> requetes = 0;
  std::string plageRecue, signatureRecue;
  soutien::ServeurDeTest faux([&](Reponse& w, const Requete& r) {
    ++requetes;
    if (r.Chemin == "/velkor-videos/vide") { return WriteErr(w, 416, "InvalidRange"); }
    plageRecue = r.EnTete("Range");
    signatureRecue = r.EnTete("Authorization");
    w.Ecrire(std::string(1 << 20, 'z'));
  });
  auto c = clientMinio("http://127.0.0.1:" + std::to_string(faux.Port()), "a", "s", "us-east-1");
  ASSERT_TRUE(c);
  stockageMinio magasin(*c, *c, "velkor-videos");
  auto lu = magasin.LireDebut({}, "gros", 10);
  ASSERT_TRUE(lu) << lu.error().Message();
  EXPECT_EQ(*lu, std::string(10, 'z'));
  EXPECT_EQ(plageRecue, "bytes=0-9");
  EXPECT_NE(signatureRecue.find("SignedHeaders=host;range;x-amz-content-sha256;x-amz-date"), std::string::npos)
      << signatureRecue;
  auto vide = magasin.LireDebut({}, "vide", 10);
  ASSERT_TRUE(vide) << vide.error().Message();
  EXPECT_EQ(*vide, "");
  EXPECT_EQ(requetes, 2);
}

using Muet = soutien::PortMuet;

TEST(StockageS3Delais, UnPointQuiNeRepondPasEchoueDansLeDelai) {
  Muet muet;
  plateforme::ParametresS3 p;
  p.Point = {.Schema = "http", .Hote = "127.0.0.1:" + std::to_string(muet.Port())};
  p.Identifiants = {.Acces = "a", .Secret = "s", .Region = "us-east-1"};
  p.DelaiTotal = 400ms;
  plateforme::ClientS3 client(p);
  auto debut = std::chrono::steady_clock::now();
  auto t = client.Tete({}, "velkor-videos", "x");
  EXPECT_FALSE(t);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s);

  // The request's own deadline bounds the call too, through the adapter.
  auto c = clientMinio("http://127.0.0.1:" + std::to_string(muet.Port()), "a", "s", "us-east-1");
  ASSERT_TRUE(c);
  stockageMinio magasin(*c, *c, "velkor-videos");
  debut = std::chrono::steady_clock::now();
  auto lu = magasin.LireDebut(Contexte{}.AvecDelai(300ms), "x", 10);
  EXPECT_FALSE(lu);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s);
}

TEST(StockageS3Redirection, UneRedirectionNEstPasSuivie) {
  // Signed headers must not travel to wherever an answer points.
  std::atomic<int> ailleurs = 0;
  soutien::ServeurDeTest cible([&](Reponse& w, const Requete&) {
    ++ailleurs;
    WriteVide(w, 200);
  });
  const std::string vers = "http://127.0.0.1:" + std::to_string(cible.Port()) + "/vol";
  soutien::ServeurDeTest redirige([&](Reponse& w, const Requete&) { WriteRedirection(w, 307, vers); });
  auto c = clientMinio("http://127.0.0.1:" + std::to_string(redirige.Port()), "a", "s", "us-east-1");
  ASSERT_TRUE(c);
  stockageMinio magasin(*c, *c, "velkor-videos");
  auto t = magasin.Retirer({}, "x");
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().Message().find("307"), std::string::npos) << t.error().Message();
  EXPECT_EQ(ailleurs, 0);
}

}  // namespace
