// The real binary stopped by SIGTERM, on either store: a request still arriving is served to its
// normal answer, the readiness probe fails at once while the health probe answers, a kept
// connection is served until the lead time ends, new connections are refused after it, a mail
// queued before the signal still leaves, and the process exits 0 within its bound, cutting there
// what would outlast it. A second signal ends it at once.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "racine/arret.hpp"
#include "tests/support/pair_node.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"
#include "tests/support/relais_smtp.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace json = boost::json;
using soutien::ClientHTTP;
using soutien::ReponseHTTP;

constexpr std::string_view kFin = "arrêt terminé en ";

std::string inscription(std::string_view email) {
  return fmt::format(R"({{"email":"{}","mot_de_passe":"motdepasse","prenom":"Ana","attestation_18":true,)"
                     R"("conditions_version":"2026-12"}})",
                     email);
}

std::string session(const ReponseHTTP& r) {
  for (const std::string& sc : r.Valeurs("Set-Cookie")) {
    if (sc.starts_with("velkor_session=")) { return sc.substr(0, sc.find(';')); }
  }
  return {};
}

bool contient(const std::vector<std::string>& lignes, std::string_view texte) {
  for (const auto& l : lignes) {
    if (l.find(texte) != std::string::npos) { return true; }
  }
  return false;
}

enum class Magasin { Memoire, Pg };

// The server process with short stop settings, mailing through a relay the test can hold, on the
// store of the parameter.
class ArretDuProcessus : public ::testing::TestWithParam<Magasin> {
 protected:
  static void SetUpTestSuite() { suite_ = new RelaisSMTPDeSuite("velkor-arret-"); }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }
  static fs::path Journal() { return suite_->Journal(); }

  void SetUp() override {
    ASSERT_NE(suite_->Pair, nullptr) << suite_->Erreur;
    if (GetParam() == Magasin::Pg) {
      auto b = pgtest::NouvelleBase();
      ASSERT_TRUE(b) << b.error();
      base_ = std::move(*b);
    }
    relais_ = std::make_unique<soutien::Relais>(static_cast<unsigned short>(suite_->Pair->Port()));
    dejaRecus_ = Recus().size();
  }

  void demarrer(std::string_view preavis, std::string_view delai) {
    port_ = soutien::PortLibre();
    std::vector<std::string> env = {"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port_),
                                    "VELKOR_API_COOKIE_SECURE=false",
                                    "VELKOR_API_ARRET_PREAVIS_S=" + std::string(preavis),
                                    "VELKOR_API_ARRET_DELAI_S=" + std::string(delai),
                                    "VELKOR_MAIL_HOTE=localhost",
                                    "VELKOR_MAIL_PORT=" + std::to_string(relais_->Port()),
                                    "VELKOR_MAIL_UTILISATEUR=relais",
                                    "VELKOR_MAIL_MOTDEPASSE=mdp-du-relais",
                                    "VELKOR_MAIL_EXPEDITEUR=Velkor <no-reply@velkor.test>",
                                    "VELKOR_API_APP_ORIGIN=https://app.velkor.test"};
    if (base_) { env.push_back("DATABASE_URL=" + base_->Conninfo()); }
    serveur_ = std::make_unique<soutien::Processus>(VELKOR_BINAIRE, std::move(env));
    auto lignes = serveur_->LignesJusqua("velkor-api sur", 60s);
    ASSERT_TRUE(contient(lignes, "velkor-api sur")) << fmt::format("{}", fmt::join(lignes, "\n"));
    soutien::ConnecterAuServeur(port_, 10s);
  }

  // An account signed up on a connection of its own; its session cookie.
  std::string inscrire(std::string_view email) {
    auto r = ClientHTTP(port_, 10s).Envoyer("POST", "/v0/auth/inscription", {{"Content-Type", "application/json"}},
                                            inscription(email));
    EXPECT_TRUE(r) << r.error();
    if (!r) { return {}; }
    EXPECT_EQ(r->Statut, 201) << r->Corps;
    return session(*r);
  }

  // The recipients of the messages the SMTP peer received since the test began.
  std::vector<std::string> Recus() const {
    std::vector<std::string> recus;
    std::ifstream f(Journal());
    for (std::string ligne; std::getline(f, ligne);) {
      const json::value v = json::parse(ligne);
      for (const auto& d : v.at("destinataires").as_array()) { recus.emplace_back(d.as_string()); }
    }
    recus.erase(recus.begin(), recus.begin() + static_cast<std::ptrdiff_t>(std::min(dejaRecus_, recus.size())));
    return recus;
  }

  static inline RelaisSMTPDeSuite* suite_ = nullptr;
  std::unique_ptr<pgtest::BaseDeTest> base_{};
  std::unique_ptr<soutien::Relais> relais_{};
  std::unique_ptr<soutien::Processus> serveur_{};  // stopped before the base goes
  unsigned short port_ = 0;
  std::size_t dejaRecus_ = 0;

  void TearDown() override { serveur_.reset(); }
};

TEST_P(ArretDuProcessus, CeQuiEstRecuEstServiLeCourrierPartEtLeProcessusFinitA0) {
  ASSERT_NO_FATAL_FAILURE(demarrer("1", "8"));
  const std::string cookie = inscrire("ana@exemple.fr");
  ASSERT_FALSE(cookie.empty());

  // The relay holds every byte: the verification mail stays in the queue until it is released.
  relais_->Suspendre();
  auto demande = ClientHTTP(port_, 10s).Envoyer("POST", "/v0/auth/moi/verification-email", {{"Cookie", cookie}});
  ASSERT_TRUE(demande) << demande.error();
  ASSERT_EQ(demande->Statut, 202) << demande->Corps;

  ClientHTTP inactive(port_, 10s), reprise(port_, 10s), lente(port_, 10s);
  for (ClientHTTP* c : {&inactive, &reprise}) {
    auto r = c->Envoyer("GET", "/healthz");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->Statut, 200);
  }
  const std::string corps = inscription("bea@exemple.fr");
  const std::size_t moitie = corps.size() / 2;
  ASSERT_TRUE(lente.EnvoyerBrut(fmt::format("POST /v0/auth/inscription HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                            "application/json\r\nContent-Length: {}\r\n\r\n{}",
                                            corps.size(), corps.substr(0, moitie))));
  std::this_thread::sleep_for(200ms);

  const auto signal = Horloge::now();
  serveur_->Signaler(SIGTERM);
  auto lignes = serveur_->LignesJusqua("SIGTERM reçu", 5s);
  ASSERT_TRUE(contient(lignes, "SIGTERM reçu : arrêt en cours")) << fmt::format("{}", fmt::join(lignes, "\n"));

  // The balancer is told at once, and the process is still alive and well.
  ClientHTTP sonde(port_, 5s);
  auto r = sonde.Envoyer("GET", "/readyz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 503);
  EXPECT_EQ(json::parse(r->Corps), (json::object{{"error", "arrêt en cours"}}));
  EXPECT_EQ(r->EnTete("Connection"), "close");
  r = ClientHTTP(port_, 5s).Envoyer("GET", "/healthz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  // A kept connection still carries what a balancer sends before it sees the probe fail, and ends
  // with that answer.
  r = reprise.Envoyer("GET", "/v0/auth/moi", {{"Cookie", cookie}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200) << r->Corps;
  EXPECT_EQ(r->EnTete("Connection"), "close");
  EXPECT_TRUE(reprise.FermeParLeServeur(1s));

  // The body still arriving when the signal came: served to its normal answer.
  ASSERT_TRUE(lente.EnvoyerBrut(corps.substr(moitie)));
  r = lente.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 201) << r->Corps;
  EXPECT_FALSE(session(*r).empty());
  EXPECT_EQ(r->EnTete("Connection"), "close");

  // The lead time over, the connection still idle is closed with the listener.
  std::this_thread::sleep_until(signal + 1500ms);
  EXPECT_TRUE(inactive.FermeParLeServeur(1s));
  EXPECT_FALSE(ClientHTTP(port_).Connecte());
  EXPECT_EQ(serveur_->Statut(0ms), -1);  // the mail still waits
  EXPECT_TRUE(Recus().empty());

  relais_->Retablir();
  EXPECT_EQ(serveur_->Statut(7s), 0);
  EXPECT_LT(Horloge::now() - signal, 8s);
  EXPECT_EQ(Recus(), std::vector<std::string>{"ana@exemple.fr"});
  lignes = soutien::SansPrefixe(serveur_->ToutesLesLignes(2s));
  ASSERT_FALSE(lignes.empty());
  const std::string& fin = lignes.back();
  EXPECT_TRUE(fin.starts_with(kFin)) << fin;
  EXPECT_NE(fin.find("1 connexion(s) inactive(s) servie(s) pendant le préavis, 1 connexion(s) inactive(s) fermée(s), "
                     "0 coupée(s) au délai"),
            std::string::npos)
      << fin;
  EXPECT_NE(fin.find("courrier : 1 envoyé(s), 0 non envoyé(s)"), std::string::npos) << fin;
  EXPECT_NE(fin.find(GetParam() == Magasin::Pg ? "base : pool fermé (" : "base : dépôt mémoire"), std::string::npos)
      << fin;
}

// A body that would take far longer than the bound is cut there, and a mail the relay never takes
// is named in the log; the process still ends with status 0.
TEST_P(ArretDuProcessus, CeQuiDureraitAuDelaDuDelaiEstCoupeEtLeProcessusFinitQuandMeme) {
  ASSERT_NO_FATAL_FAILURE(demarrer("0.5", "2"));
  const std::string cookie = inscrire("cleo@exemple.fr");
  ASSERT_FALSE(cookie.empty());
  relais_->Suspendre();
  auto demande = ClientHTTP(port_, 10s).Envoyer("POST", "/v0/auth/moi/verification-email", {{"Cookie", cookie}});
  ASSERT_TRUE(demande) << demande.error();
  ASSERT_EQ(demande->Statut, 202) << demande->Corps;

  // 2 KiB every 200 ms: well above the slowest rate a body may come at, yet 100 s for the whole.
  ClientHTTP lente(port_, 10s);
  ASSERT_TRUE(
      lente.EnvoyerBrut("POST /v0/auth/inscription HTTP/1.1\r\nHost: x\r\nContent-Type: "
                        "application/json\r\nContent-Length: 1000000\r\n\r\n"));
  std::atomic<bool> arret{false};
  std::thread goutte([&] {
    const std::string morceau(2048, ' ');
    while (!arret && lente.EnvoyerBrut(morceau)) { std::this_thread::sleep_for(200ms); }
  });
  std::this_thread::sleep_for(500ms);

  const auto signal = Horloge::now();
  serveur_->Signaler(SIGTERM);
  const int statut = serveur_->Statut(5s);
  const auto duree = Horloge::now() - signal;
  arret = true;
  goutte.join();
  EXPECT_EQ(statut, 0);
  EXPECT_GE(duree, 1800ms);
  EXPECT_LT(duree, 3500ms);
  auto lignes = soutien::SansPrefixe(serveur_->ToutesLesLignes(2s));
  EXPECT_TRUE(
      contient(lignes, "verification-email : non envoyé avant la fin de l'arrêt (envoi en cours) → cleo@exemple.fr"))
      << fmt::format("{}", fmt::join(lignes, "\n"));
  ASSERT_FALSE(lignes.empty());
  const std::string& fin = lignes.back();
  EXPECT_TRUE(fin.starts_with(kFin)) << fin;
  EXPECT_NE(fin.find("1 coupée(s) au délai"), std::string::npos) << fin;
  EXPECT_NE(fin.find("courrier : 0 envoyé(s), 1 non envoyé(s)"), std::string::npos) << fin;
}

INSTANTIATE_TEST_SUITE_P(Magasins, ArretDuProcessus, ::testing::Values(Magasin::Memoire, Magasin::Pg),
                         [](const ::testing::TestParamInfo<Magasin>& cas) {
                           return cas.param == Magasin::Pg ? "Pg" : "Memoire";
                         });

TEST(DelaisDArret, SecondesEntieresOuDecimalesSinonLeDefaut) {
  struct Cas {
    std::string_view brut;
    std::optional<long> ms;
  };
  const Cas cas[] = {{"5", 5000},     {"0", 0},        {"0.5", 500},     {"2.25", 2250},   {"1.125", 1125},
                     {"86400", 86'400'000},             {"86401", {}},    {"", {}},         {"-1", {}},
                     {"+1", {}},      {"1.", {}},      {".5", {}},       {"1.2345", {}},   {"1e3", {}},
                     {"5 ", {}},      {" 5", {}},      {"cinq", {}},     {"1,5", {}}};
  for (const Cas& c : cas) {
    const auto lu = secondesDepuisEnv(c.brut);
    EXPECT_EQ(lu ? std::optional<long>(lu->count()) : std::nullopt, c.ms) << '"' << c.brut << '"';
  }
  auto delais = [](std::string preavis, std::string delai) {
    return delaisArretDepuisEnv([=](std::string_view nom) {
      return nom == "VELKOR_API_ARRET_PREAVIS_S" ? preavis : nom == "VELKOR_API_ARRET_DELAI_S" ? delai : "";
    });
  };
  EXPECT_EQ(delais("", "").Preavis, 5s);
  EXPECT_EQ(delais("", "").Delai, 25s);
  EXPECT_EQ(delais("0", "0").Preavis, 0s);  // no lead time is a choice (a preStop sleep does it)
  EXPECT_EQ(delais("0", "0").Delai, 25s);   // a stop without any bound is not
  EXPECT_EQ(delais("1.5", "12").Preavis, 1500ms);
  EXPECT_EQ(delais("1.5", "12").Delai, 12s);
}

TEST(ArretDuProcessusSansBase, UnSecondSignalFinitLeProcessusSurLeChamp) {
  const unsigned short port = soutien::PortLibre();
  soutien::Processus p(VELKOR_BINAIRE, {"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port),
                                        "VELKOR_API_ARRET_PREAVIS_S=20", "VELKOR_API_ARRET_DELAI_S=25"});
  ASSERT_TRUE(contient(p.LignesJusqua("velkor-api sur", 30s), "velkor-api sur"));
  soutien::ConnecterAuServeur(port, 10s);
  p.Signaler(SIGINT);
  ASSERT_TRUE(contient(p.LignesJusqua("SIGINT reçu", 5s), "SIGINT reçu : arrêt en cours"));
  EXPECT_EQ(p.Statut(300ms), -1);  // the lead time runs
  const auto second = Horloge::now();
  p.Signaler(SIGTERM);
  EXPECT_EQ(p.Statut(2s), 128 + SIGTERM);
  EXPECT_LT(Horloge::now() - second, 1s);
  EXPECT_TRUE(contient(p.ToutesLesLignes(2s), "SIGTERM reçu pendant l'arrêt — fin immédiate"));
}

}  // namespace
