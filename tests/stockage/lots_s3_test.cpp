// Listing a prefix and removing keys in batches, on both object stores the server arms: the
// in-memory one and S3 (a local peer that checks every signature, the body's hash and the
// multi-object delete's checksum as S3 does). Objects go in through upload addresses, as a
// browser's would.
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/client/curl_init.hpp"
#include "plateforme/client/s3.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/transverse/choix_magasin.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/pair_s3.hpp"

namespace {

using namespace std::chrono_literals;

enum class Sorte { Memoire, S3 };

class ListageEtLots : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    plateforme::InitialiserCurl();
    if (GetParam() == Sorte::Memoire) {
      auto m = std::make_unique<magasinMemoire>("http://magasin.test");
      enregistrerRoutesMagasinMemoire(mux_, *m);
      serveur_ = std::make_unique<soutien::ServeurDeTest>(mux_.CommeHandler());
      point_ = "http://127.0.0.1:" + std::to_string(serveur_->Port());
      magasin = std::move(m);
      return;
    }
    auto p = soutien::PairS3::Demarrer("lots");
    ASSERT_TRUE(p) << p.error();
    pair_ = std::move(*p);
    point_ = pair_->Point();
    client = pair_->Client();
    magasin = std::make_unique<stockageMinio>(client, client, "velkor-videos");
  }

  // Each key uploaded through its own address, on a few connections at once.
  void Deposer(const std::vector<std::string>& cles) {
    constexpr std::size_t kFils = 8;
    std::vector<std::thread> fils;
    for (std::size_t f = 0; f < kFils; ++f) {
      fils.emplace_back([&, f] {
        CURL* poignee = curl_easy_init();
        for (std::size_t i = f; i < cles.size(); i += kFils) {
          auto url = magasin->URLDepot(ctx, cles[i], "video/mp4", 600s);
          ASSERT_TRUE(url);
          std::string cible = *url;
          if (GetParam() == Sorte::Memoire) { cible = point_ + url->substr(std::string("http://magasin.test").size()); }
          EXPECT_EQ(soutien::EnvoyerDirect("PUT", cible, "octets", {"Content-Type: video/mp4"}, poignee).statut, 200)
              << cles[i];
        }
        curl_easy_cleanup(poignee);
      });
    }
    for (std::thread& t : fils) { t.join(); }
  }
  // Every key under the prefix, page after page, and the number of pages.
  std::pair<std::vector<std::string>, int> ToutLister(const std::string& prefixe) {
    std::vector<std::string> cles;
    int pages = 0;
    std::string suite;
    do {
      auto p = magasin->ListerPrefixe(ctx, prefixe, suite);
      EXPECT_TRUE(p) << p.error().Message();
      if (!p) { break; }
      ++pages;
      EXPECT_LE(p->Cles.size(), solo::ClesParLot);
      cles.insert(cles.end(), p->Cles.begin(), p->Cles.end());
      suite = p->Suite;
    } while (!suite.empty());
    return {cles, pages};
  }

  Contexte ctx{};
  std::unique_ptr<solo::MagasinObjets> magasin{};
  std::shared_ptr<const plateforme::ClientS3> client{};  // S3 only
  std::string point_{};

 private:
  plateforme::Routeur mux_{};
  std::unique_ptr<soutien::ServeurDeTest> serveur_{};
  std::unique_ptr<soutien::PairS3> pair_{};
};

TEST_P(ListageEtLots, UnPrefixeDonneSesClesEnOrdreEtRienDeSesVoisins) {
  Deposer({"u/a/2/vignette.jpg", "u/a/1/travail.mp4", "u/ab/1/travail.mp4", "u/b/1/travail.mp4", "v/a/1/x"});
  EXPECT_EQ(ToutLister("u/a/"), std::make_pair(std::vector<std::string>{"u/a/1/travail.mp4", "u/a/2/vignette.jpg"}, 1));
  EXPECT_EQ(ToutLister("u/").first.size(), 4u);
  EXPECT_EQ(ToutLister("u/c/"), std::make_pair(std::vector<std::string>{}, 1));

  // Absent keys go as removed ones do; what was not named stays.
  auto gardees = magasin->RetirerLot(ctx, {"u/a/1/travail.mp4", "u/a/2/vignette.jpg", "u/a/3/extrait.mp4"});
  ASSERT_TRUE(gardees) << gardees.error().Message();
  EXPECT_TRUE(gardees->empty());
  EXPECT_TRUE(ToutLister("u/a/").first.empty());
  EXPECT_EQ(ToutLister("u/").first, (std::vector<std::string>{"u/ab/1/travail.mp4", "u/b/1/travail.mp4"}));
  EXPECT_TRUE(magasin->RetirerLot(ctx, {}).value().empty());
}

// Past the bound of a page, the next one follows from the token; past the bound of a batch, the
// call is refused whole and removes nothing (the last key outlives the batch of the first 1,000).
TEST_P(ListageEtLots, MilleEtUneClesFontDeuxPagesEtUnLotDeTropEstRefuse) {
  std::vector<std::string> cles;
  for (int i = 0; i < 1001; ++i) { cles.push_back(fmt::format("u/p/{:04}/travail.mp4", i)); }
  cles.push_back("u/q/0/travail.mp4");
  Deposer(cles);
  cles.pop_back();
  auto [listees, pages] = ToutLister("u/p/");
  EXPECT_EQ(listees, cles);
  EXPECT_EQ(pages, 2);

  EXPECT_FALSE(magasin->RetirerLot(ctx, cles));
  ASSERT_TRUE(magasin->RetirerLot(ctx, std::vector<std::string>(cles.begin(), cles.begin() + 1000)));
  EXPECT_EQ(ToutLister("u/p/").first, std::vector<std::string>{cles.back()});
  EXPECT_EQ(ToutLister("u/q/").first.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Magasins, ListageEtLots, ::testing::Values(Sorte::Memoire, Sorte::S3),
                         [](const auto& i) { return i.param == Sorte::Memoire ? "Memoire" : "S3"; });

// The peer takes a multi-object delete only as S3 does: signed, its body's hash and its checksum
// right. Without that check the server's own could be wrong and every test still pass.
class LePairS3 : public ListageEtLots {};

TEST_P(LePairS3, RefuseUnRetraitEnLotCommeUnVraiMagasin) {
  Deposer({"u/a/1/travail.mp4"});
  const std::string corps = plateforme::CorpsRetraitS3({"u/a/1/travail.mp4"});
  const std::string md5 = [&] {
    unsigned char e[16];
    unsigned int n = 0;
    EVP_Digest(corps.data(), corps.size(), e, &n, EVP_md5(), nullptr);
    return EncoderBase64(std::string_view(reinterpret_cast<const char*>(e), n));
  }();
  struct Cas {
    const char* quoi;
    std::vector<std::pair<std::string, std::string>> entetes;  // signed beside host
    std::string hashCorps, secret;
    long statut;
    std::string code;
  };
  const std::string sha = Sha256Hex(corps);
  const std::vector<Cas> cas{
      {"sans somme de contrôle", {}, sha, "S3RVER", 400, "InvalidRequest"},
      {"un Content-MD5 faux", {{"Content-MD5", EncoderBase64("0123456789abcdef")}}, sha, "S3RVER", 400, "BadDigest"},
      {"un autre hash du corps",
       {{"Content-MD5", md5}},
       Sha256Hex("autre"),
       "S3RVER",
       400,
       "XAmzContentSHA256Mismatch"},
      {"un autre secret", {{"Content-MD5", md5}}, sha, "pas-le-secret", 403, "SignatureDoesNotMatch"},
      {"comme le serveur l'envoie",
       {{"Content-MD5", md5}, {"Content-Type", "application/xml"}},
       sha,
       "S3RVER",
       200,
       ""},
  };
  const plateforme::PointS3 point = client->Parametres().Point;
  CURL* poignee = curl_easy_init();
  for (const Cas& c : cas) {
    const plateforme::PairesSigV4 requete{{"delete", ""}};
    plateforme::PairesSigV4 entetes(c.entetes.begin(), c.entetes.end());
    plateforme::PairesSigV4 signes =
        plateforme::SignerEnTetes("POST", point.Hote, "/velkor-videos", requete, entetes, c.hashCorps,
                                  {.Acces = "S3RVER", .Secret = c.secret, .Region = "us-east-1"},
                                  std::chrono::system_clock::now());
    std::vector<std::string> lignes{"Expect:"};
    for (const auto& [n, v] : signes) { lignes.push_back(n + ": " + v); }
    for (const auto& [n, v] : entetes) { lignes.push_back(n + ": " + v); }
    if (std::ranges::none_of(entetes, [](const auto& e) { return e.first == "Content-Type"; })) {
      lignes.emplace_back("Content-Type: application/xml");
    }
    const soutien::EnvoiDirect e =
        soutien::EnvoyerDirect("POST", point_ + "/velkor-videos?delete=", corps, lignes, poignee);
    EXPECT_EQ(e.statut, c.statut) << c.quoi << " " << e.corps;
    if (!c.code.empty()) {
      EXPECT_NE(e.corps.find("<Code>" + c.code + "</Code>"), std::string::npos) << c.quoi << e.corps;
    }
    EXPECT_EQ(ToutLister("u/a/").first.empty(), c.statut == 200) << c.quoi;
  }
  curl_easy_cleanup(poignee);
}

INSTANTIATE_TEST_SUITE_P(Magasins, LePairS3, ::testing::Values(Sorte::S3), [](const auto&) { return "S3"; });

}  // namespace
