// Choosing the object store at start-up: the S3 settings, the in-memory store, the log lines.
#include "racine/transverse/choix_magasin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "plateforme/client/s3.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

using namespace std::chrono_literals;

Environnement Env(std::map<std::string, std::string, std::less<>> valeurs) {
  return [valeurs = std::move(valeurs)](std::string_view nom) {
    auto it = valeurs.find(nom);
    return it == valeurs.end() ? std::string() : it->second;
  };
}

TEST(ConfigurerStockage, ErreursDeConfiguration) {
  struct Cas {
    std::map<std::string, std::string, std::less<>> env;
    std::string erreur;
  };
  const std::string manquent = "MINIO_ENDPOINT est posé mais MINIO_ACCESS_KEY / MINIO_SECRET_KEY manquent";
  for (const Cas& c : std::vector<Cas>{
           {{{"MINIO_ENDPOINT", "http://minio:9000"}}, manquent},
           {{{"MINIO_ENDPOINT", "http://minio:9000"}, {"MINIO_ACCESS_KEY", "a"}}, manquent},
           {{{"MINIO_ENDPOINT", "http://minio:9000"}, {"MINIO_SECRET_KEY", "s3cr3t"}}, manquent},
           {{{"MINIO_ENDPOINT", "ftp://minio"}, {"MINIO_ACCESS_KEY", "a"}, {"MINIO_SECRET_KEY", "s3cr3t"}},
            "MINIO_ENDPOINT : URL attendue avec le schéma http(s), reçu \"ftp://minio\""},
           {{{"MINIO_ENDPOINT", "minio.local"}, {"MINIO_ACCESS_KEY", "a"}, {"MINIO_SECRET_KEY", "s3cr3t"}},
            "MINIO_ENDPOINT : URL attendue avec le schéma http(s), reçu \"minio.local\""},
           {{{"MINIO_ENDPOINT", " http:///chemin "}, {"MINIO_ACCESS_KEY", "a"}, {"MINIO_SECRET_KEY", "s3cr3t"}},
            "MINIO_ENDPOINT : URL sans hôte : \"http:///chemin\""},
           {{{"MINIO_ENDPOINT", "http://minio:9000"},
             {"MINIO_ENDPOINT_INTERNE", "https://"},
             {"MINIO_ACCESS_KEY", "a"},
             {"MINIO_SECRET_KEY", "s3cr3t"}},
            "MINIO_ENDPOINT_INTERNE : URL sans hôte : \"https://\""},
       }) {
    auto s = configurerStockage(Env(c.env));
    ASSERT_FALSE(s) << c.erreur;
    EXPECT_EQ(s.error().Message(), c.erreur);
  }
  auto illisible = configurerStockage(
      Env({{"MINIO_ENDPOINT", "127.0.0.1:9000"}, {"MINIO_ACCESS_KEY", "a"}, {"MINIO_SECRET_KEY", "s3cr3t"}}));
  ASSERT_FALSE(illisible);
  EXPECT_TRUE(illisible.error().Message().starts_with("MINIO_ENDPOINT : URL illisible \"127.0.0.1:9000\""))
      << illisible.error().Message();
}

TEST(ConfigurerStockage, SansPointAucunMagasin) {
  for (std::string point : {"", "  \t"}) {
    auto s = configurerStockage(Env({{"MINIO_ENDPOINT", point}, {"MINIO_ACCESS_KEY", "a"}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, nullptr);
  }
}

TEST(ConfigurerStockage, PointsPublicEtInterne) {
  auto seul = configurerStockage(Env({{"MINIO_ENDPOINT", " https://s3.exemple.fr:443/chemin/ignore "},
                                      {"MINIO_ACCESS_KEY", "AKIA"},
                                      {"MINIO_SECRET_KEY", "s3cr3t"}}));
  ASSERT_TRUE(seul) << seul.error().Message();
  ASSERT_NE(*seul, nullptr);
  const stockageMinio& m = **seul;
  EXPECT_EQ(m.bucket, "velkor-videos");
  EXPECT_EQ(m.signeur, m.serveur);
  EXPECT_EQ(m.signeur->Parametres().Point.Schema, "https");
  EXPECT_EQ(m.signeur->Parametres().Point.Hote, "s3.exemple.fr");
  EXPECT_EQ(m.signeur->Parametres().Identifiants.Region, "us-east-1");
  EXPECT_LE(m.signeur->Parametres().DelaiTotal, 60s);

  auto deux = configurerStockage(Env({{"MINIO_ENDPOINT", "https://videos.exemple.fr"},
                                      {"MINIO_ENDPOINT_INTERNE", "http://minio.interne:9000"},
                                      {"MINIO_ACCESS_KEY", "AKIA"},
                                      {"MINIO_SECRET_KEY", "s3cr3t"},
                                      {"MINIO_BUCKET", "autre-bucket"},
                                      {"MINIO_REGION", "eu-west-3"}}));
  ASSERT_TRUE(deux) << deux.error().Message();
  stockageMinio& d = **deux;
  EXPECT_EQ(d.bucket, "autre-bucket");
  EXPECT_EQ(d.serveur->Parametres().Point.Hote, "minio.interne:9000");
  EXPECT_EQ(d.serveur->Parametres().Point.Schema, "http");
  // Addresses name the public endpoint, which browsers reach.
  auto url = d.URLDepot({}, "depots/a/b/original", "video/mp4", 900s);
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("https://videos.exemple.fr/autre-bucket/depots/a/b/original?")) << *url;
  EXPECT_NE(url->find("%2Feu-west-3%2Fs3%2Faws4_request"), std::string::npos);
  EXPECT_EQ(url->find("s3cr3t"), std::string::npos);
  auto lecture = d.URLLecture({}, "x", 60s);
  ASSERT_TRUE(lecture);
  EXPECT_TRUE(lecture->starts_with("https://videos.exemple.fr/autre-bucket/x?")) << *lecture;
  EXPECT_EQ(lecture->find("response-content-type"), std::string::npos);
  // An upload address binds the type and asks for no other header; a read of a key of a known
  // type forces that type, whatever the object claims.
  auto unique = d.URLDepotUnique({}, "u/a/b/travail.webm", "video/webm", 1 << 20, 900s);
  ASSERT_TRUE(unique);
  EXPECT_NE(unique->URL.find("X-Amz-SignedHeaders=content-type%3Bhost&"), std::string::npos) << unique->URL;
  EXPECT_EQ(unique->EnTetes, (plateforme::PairesSigV4{{"Content-Type", "video/webm"}}));
  for (const auto& [cle, type] :
       std::vector<std::pair<std::string, std::string>>{{"u/a/b/travail.mp4", "video%2Fmp4"},
                                                        {"u/a/b/vignette.jpg", "image%2Fjpeg"},
                                                        {"u/a/b/extrait.mp4", "video%2Fmp4"}}) {
    auto forcee = d.URLLecture({}, cle, 60s);
    ASSERT_TRUE(forcee);
    EXPECT_NE(forcee->find("response-content-type=" + type), std::string::npos) << *forcee;
  }
  // S3 honours no presigned address beyond seven days.
  EXPECT_FALSE(d.URLLecture({}, "x", 8 * 24h));
  EXPECT_FALSE(d.URLDepot({}, "x", "", 0s));
}

TEST(MagasinMemoire, BaseDesAdresses) {
  struct Cas {
    std::string addr, baseEnv, base;
  };
  for (const Cas& c : std::vector<Cas>{
           {":8481", "", "http://127.0.0.1:8481"},
           {"0.0.0.0:9000", "", "http://0.0.0.0:9000"},
           {"localhost:8481", "", "http://localhost:8481"},
           {":8481", " https://api.exemple.fr/ ", "https://api.exemple.fr"},
           {":8481", "http://127.0.0.1:9999//", "http://127.0.0.1:9999"},
       }) {
    auto m = configurerMagasinMemoire("1", c.addr, c.baseEnv);
    ASSERT_NE(m, nullptr) << c.addr;
    EXPECT_EQ(m->Base(), c.base) << c.addr << " " << c.baseEnv;
    auto url = m->URLLecture({}, "a/b", 60s);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with(c.base + "/magasin-memoire/a/b?")) << *url;
  }
}

TEST(MagasinMemoire, ValeursDuMode) {
  for (std::string oui : {"1", "true", "TRUE", "True", "tRuE"}) {
    EXPECT_NE(configurerMagasinMemoire(oui, ":8481", ""), nullptr) << oui;
  }
  for (std::string non : {"", "0", "yes", "on", " 1", "true ", "vrai", "false"}) {
    EXPECT_EQ(configurerMagasinMemoire(non, ":8481", ""), nullptr) << non;
  }
}

TEST(MagasinMemoire, DeuxMagasinsNeSeReconnaissentPas) {
  // Each store draws its own secret: an address signed by one is foreign to the other.
  auto a = configurerMagasinMemoire("1", ":8481", ""), b = configurerMagasinMemoire("1", ":8481", "");
  EXPECT_NE(a->URLLecture({}, "k", 60s).value(), b->URLLecture({}, "k", 60s).value());
}

TEST(ArmerStockage, ChoixEtLignesDuJournal) {
  const std::string ligneMemoire =
      "⚠ MAGASIN MÉMOIRE ACTIF — les octets transitent par l'API, en RAM (partenaire de TEST, jamais en production)";
  const std::string ligneMalConfigure =
      "⚠ stockage objet mal configuré (MINIO_ENDPOINT est posé mais MINIO_ACCESS_KEY / MINIO_SECRET_KEY manquent) — "
      "voie de dépôt fermée";
  struct Cas {
    std::string nom;
    std::map<std::string, std::string, std::less<>> env;
    bool s3, memoire;
    std::vector<std::string> lignes;
  };
  const std::map<std::string, std::string, std::less<>> s3{
      {"MINIO_ENDPOINT", "http://minio:9000"}, {"MINIO_ACCESS_KEY", "a"}, {"MINIO_SECRET_KEY", "s3cr3t"}};
  auto avec = [](auto env, std::string nom, std::string valeur) {
    env[nom] = valeur;
    return env;
  };
  for (const Cas& c : std::vector<Cas>{
           {"rien", {}, false, false, {}},
           {"S3", s3, true, false, {"stockage objet (MinIO) actif"}},
           {"S3 passe avant la mémoire", avec(s3, "VELKOR_MAGASIN_MEMOIRE", "1"), true, false,
            {"stockage objet (MinIO) actif"}},
           {"mémoire", {{"VELKOR_MAGASIN_MEMOIRE", "true"}}, false, true, {ligneMemoire}},
           {"mémoire non demandée", {{"VELKOR_MAGASIN_MEMOIRE", "yes"}}, false, false, {}},
           {"S3 mal configuré", {{"MINIO_ENDPOINT", "http://minio:9000"}}, false, false, {ligneMalConfigure}},
           {"S3 mal configuré puis mémoire",
            {{"MINIO_ENDPOINT", "http://minio:9000"}, {"VELKOR_MAGASIN_MEMOIRE", "1"}},
            false,
            true,
            {ligneMalConfigure, ligneMemoire}},
       }) {
    StockageArme a = armerStockage(Env(c.env), ":8481");
    EXPECT_EQ(a.Lignes, c.lignes) << c.nom;
    EXPECT_EQ(a.Magasin != nullptr, c.s3 || c.memoire) << c.nom;
    EXPECT_EQ(a.Memoire != nullptr, c.memoire) << c.nom;
    if (c.memoire) {
      EXPECT_EQ(a.Memoire, a.Magasin.get());
      EXPECT_EQ(a.Memoire->Base(), "http://127.0.0.1:8481");
    }
    if (c.s3) { EXPECT_NE(dynamic_cast<stockageMinio*>(a.Magasin.get()), nullptr) << c.nom; }
  }
}

TEST(ArmerStockage, AvertissementDuMagasinMemoire) {
  CaptureJournal capture;
  journaliserMagasinMemoire();
  EXPECT_EQ(capture.Lignes(), std::vector<std::string>{std::string(kLigneMagasinMemoire)});
}

}  // namespace
