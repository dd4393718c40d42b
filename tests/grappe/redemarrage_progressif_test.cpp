// Two server processes on one database behind haproxy, as an operator deploys them: the balancer
// checks /readyz and keeps a pool of connections to each process, clients with their own sessions
// read and write through it, and each process in turn is stopped by SIGTERM with the default stop
// settings, waited for, started again and waited for until the balancer sends to it again. No
// request fails, none is cut, and every write acknowledged is in the database once at the end.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_http.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace json = boost::json;
using soutien::ClientHTTP;
using soutien::ReponseHTTP;

constexpr std::string_view kHAProxy = "/usr/sbin/haproxy";
constexpr int kServeurs = 2;
// Enough clients that some request is on its way on a kept connection whenever a stop begins.
constexpr int kClients = 16;
constexpr int kTours = 3;

// The balancer's configuration: the readiness check every second, down at the first failure, up
// after two successes, as the README advises; kept server connections reused the default way and
// left idle for as long as the test runs, so that a stop meets the balancer's pool. The balancer
// sees a stopping process fail its check about one interval after the signal: the default lead
// time of 5 s leaves it seconds of margin, even on a loaded machine.
std::string configuration(unsigned short entree, unsigned short etat, const std::vector<unsigned short>& ports) {
  std::string serveurs;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    serveurs += fmt::format("  server s{} 127.0.0.1:{}\n", i, ports[i]);
  }
  return fmt::format(R"(global
  maxconn 512

defaults
  mode http
  timeout connect 5s
  timeout client 120s
  timeout server 120s
  timeout http-keep-alive 120s
  timeout check 3s

frontend entree
  bind 127.0.0.1:{}
  default_backend api

backend api
  balance roundrobin
  option httpchk GET /readyz
  http-reuse safe
  default-server check inter 1s fall 1 rise 2 pool-max-conn 64 pool-purge-delay 120s
{}
listen etat
  bind 127.0.0.1:{}
  stats enable
  stats uri /etat
)",
                     entree, serveurs, etat);
}

std::string session(const ReponseHTTP& r) {
  for (const std::string& sc : r.Valeurs("Set-Cookie")) {
    if (sc.starts_with("velkor_session=")) { return sc.substr(0, sc.find(';')); }
  }
  return {};
}

// One client of the balancer: its own session on one kept connection, opened again only after a
// failure. Every request whose answer is not the expected one is written down.
class Client {
 public:
  Client(unsigned short port, int numero) : port_(port), numero_(numero) {}

  bool Inscrire() {
    auto r = envoyer("POST", "/v0/auth/inscription",
                     fmt::format(R"({{"email":"client{}@exemple.fr","mot_de_passe":"motdepasse","prenom":"Ana",)"
                                 R"("attestation_18":true,"conditions_version":"2026-12"}})",
                                 numero_),
                     201);
    if (r) { cookie_ = session(*r); }
    return !cookie_.empty();
  }

  // One round of what a member does: a video added, its title corrected, the gallery and the
  // account read.
  void Tour() {
    const std::string titre = fmt::format("c{}-{}", numero_, n_++);
    auto cree =
        envoyer("POST", "/v0/videos", json::serialize(json::object{{"titre", titre}, {"source", "fichier"}}), 201);
    if (cree) {
      const std::string id(json::parse(cree->Corps).at("id").as_string());
      Titres[id] = titre;
      const std::string corrige = titre + " corrigée";
      if (envoyer("PATCH", "/v0/videos/" + id, json::serialize(json::object{{"titre", corrige}}), 200)) {
        Titres[id] = corrige;
      }
    }
    envoyer("GET", "/v0/videos?limite=5", {}, 200);
    envoyer("GET", "/v0/auth/moi", {}, 200);
  }

  std::map<std::string, std::string> Titres{};  // every video acknowledged, by id: its last acknowledged title
  std::vector<std::string> Echecs{};
  std::size_t Requetes = 0;

 private:
  std::optional<ReponseHTTP> envoyer(std::string_view methode, const std::string& cible, std::string_view corps,
                                     int attendu) {
    if (!connexion_) { connexion_.emplace(port_, 30s); }
    soutien::EnTetesHTTP entetes;
    if (!cookie_.empty()) { entetes.emplace_back("Cookie", cookie_); }
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    ++Requetes;
    auto r = connexion_->Envoyer(methode, cible, entetes, corps);
    if (!r || r->Statut != attendu) {
      Echecs.push_back(fmt::format("client {} : {} {} : {}", numero_, methode, cible,
                                   r ? fmt::format("{} {}", r->Statut, r->Corps) : r.error()));
      connexion_.reset();
      return std::nullopt;
    }
    if (r->EnTete("Connection") == "close") { connexion_.reset(); }
    return std::move(*r);
  }

  unsigned short port_;
  int numero_;
  std::string cookie_{};
  std::optional<ClientHTTP> connexion_{};
  int n_ = 0;
};

class RedemarrageProgressif : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kHAProxy)) << kHAProxy << " absent : lancer `bash outils/installer.sh`";
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
    dossier_ = fs::temp_directory_path() / fmt::format("velkor-progressif-{}", ::getpid());
    fs::create_directories(dossier_);
    for (int i = 0; i < kServeurs; ++i) {
      ports_.push_back(soutien::PortLibre());
      serveurs_.emplace_back();
      ASSERT_NO_FATAL_FAILURE(demarrer(i));
    }
    entree_ = soutien::PortLibre();
    etat_ = soutien::PortLibre();
    std::ofstream(dossier_ / "haproxy.cfg") << configuration(entree_, etat_, ports_);
    haproxy_ = std::make_unique<soutien::Processus>(
        std::string(kHAProxy), std::vector<std::string>{},
        std::vector<std::string>{"-db", "-f", (dossier_ / "haproxy.cfg").string()});
    soutien::ConnecterAuServeur(entree_, 10s);
    for (int i = 0; i < kServeurs; ++i) { ASSERT_NO_FATAL_FAILURE(attendreEnService(i)); }
  }
  void TearDown() override {
    haproxy_.reset();
    serveurs_.clear();  // before the base goes
    std::error_code ec;
    fs::remove_all(dossier_, ec);
  }

  // Process `i` started with the default stop settings, and ready on its own port.
  void demarrer(int i) {
    serveurs_[i] = std::make_unique<soutien::Processus>(
        VELKOR_BINAIRE, std::vector<std::string>{"DATABASE_URL=" + base_->Conninfo(),
                                                 "VELKOR_API_ADDR=127.0.0.1:" + std::to_string(ports_[i]),
                                                 "VELKOR_API_COOKIE_SECURE=false"});
    auto lignes = serveurs_[i]->LignesJusqua("velkor-api sur", 60s);
    ASSERT_EQ(serveurs_[i]->Statut(0ms), -1) << fmt::format("{}", fmt::join(lignes, "\n"));
    for (auto fin = Horloge::now() + 30s;; std::this_thread::sleep_for(50ms)) {
      auto r = ClientHTTP(ports_[i], 5s).Envoyer("GET", "/readyz");
      if (r && r->Statut == 200) { break; }
      ASSERT_LT(Horloge::now(), fin) << "s" << i << " jamais prêt";
    }
  }

  // The state haproxy gives server `i` ("UP", "DOWN", "DOWN 1/2"…), from its statistics as CSV.
  std::string etatVu(int i) {
    auto r = ClientHTTP(etat_, 5s).Envoyer("GET", "/etat;csv");
    if (!r || r->Statut != 200) { return "?"; }
    std::istringstream lignes(r->Corps);
    std::vector<std::string> colonnes;
    for (std::string ligne; std::getline(lignes, ligne);) {
      std::vector<std::string> champs;
      std::istringstream l(ligne.starts_with("# ") ? ligne.substr(2) : ligne);
      for (std::string champ; std::getline(l, champ, ',');) { champs.push_back(champ); }
      if (colonnes.empty()) {
        colonnes = champs;
        continue;
      }
      const auto statut = std::find(colonnes.begin(), colonnes.end(), "status") - colonnes.begin();
      if (champs.size() > static_cast<std::size_t>(statut) && champs[0] == "api" &&
          champs[1] == fmt::format("s{}", i)) {
        return champs[statut];
      }
    }
    return "?";
  }
  // Until haproxy sends to server `i` again.
  void attendreEnService(int i) {
    std::string vu;
    for (auto fin = Horloge::now() + 60s; (vu = etatVu(i)) != "UP"; std::this_thread::sleep_for(100ms)) {
      ASSERT_LT(Horloge::now(), fin) << "s" << i << " : " << vu << "\n"
                                     << fmt::format("{}", fmt::join(haproxy_->LignesJusqua("\n", 500ms), "\n"));
    }
  }

  std::unique_ptr<pgtest::BaseDeTest> base_{};
  fs::path dossier_{};
  std::vector<unsigned short> ports_{};
  std::vector<std::unique_ptr<soutien::Processus>> serveurs_{};
  std::unique_ptr<soutien::Processus> haproxy_{};
  unsigned short entree_ = 0, etat_ = 0;
};

TEST_F(RedemarrageProgressif, AucuneRequeteNEchoueEtChaqueEcritureAccuseeEstLaUneFois) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(entree_, i));
    ASSERT_TRUE(clients.back()->Inscrire()) << fmt::format("{}", fmt::join(clients.back()->Echecs, "\n"));
  }
  std::atomic<bool> fin{false};
  std::vector<std::thread> fils;
  for (auto& c : clients) {
    fils.emplace_back([&fin, c = c.get()] {
      while (!fin) {
        c->Tour();
        std::this_thread::sleep_for(50ms);
      }
    });
  }

  std::vector<std::string> bilans;
  for (int tour = 0; tour < kTours && !HasFatalFailure(); ++tour) {
    for (int i = 0; i < kServeurs && !HasFatalFailure(); ++i) {
      std::this_thread::sleep_for(500ms);  // the load meets both processes, kept connections to each in the pool
      serveurs_[i]->Signaler(SIGTERM);
      const int statut = serveurs_[i]->Statut(60s);
      auto lignes = soutien::SansPrefixe(serveurs_[i]->ToutesLesLignes(5s));
      if (!lignes.empty()) { bilans.push_back(fmt::format("s{} : {}", i, lignes.back())); }
      EXPECT_EQ(statut, 0) << fmt::format("{}", fmt::join(lignes, "\n"));
      demarrer(i);
      attendreEnService(i);
    }
  }
  std::this_thread::sleep_for(500ms);
  fin = true;
  for (auto& f : fils) { f.join(); }

  std::vector<std::string> echecs;
  std::size_t requetes = 0;
  std::map<std::string, std::string> titres;
  for (auto& c : clients) {
    echecs.insert(echecs.end(), c->Echecs.begin(), c->Echecs.end());
    requetes += c->Requetes;
    titres.insert(c->Titres.begin(), c->Titres.end());
  }
  EXPECT_TRUE(echecs.empty()) << echecs.size() << " échec(s) sur " << requetes << " requêtes :\n"
                              << fmt::format("{}", fmt::join(echecs, "\n")) << "\nbilans des arrêts :\n"
                              << fmt::format("{}", fmt::join(bilans, "\n"));
  ASSERT_GT(titres.size(), 0u);

  // Every video acknowledged is there once, with its last acknowledged title; none other is. Titles
  // are unique, so a video stored twice shows as its title twice.
  auto lues = base_->Pool().Requete(Contexte{}, "SELECT titre FROM video ORDER BY titre");
  ASSERT_TRUE(lues) << lues.error().Message();
  std::vector<std::string> enBase, accusees;
  for (pg::Ligne l : *lues) { enBase.push_back(l.Texte(0)); }
  for (const auto& [id, titre] : titres) { accusees.push_back(titre); }
  std::sort(accusees.begin(), accusees.end());
  std::vector<std::string> absentes, enTrop;
  std::set_difference(accusees.begin(), accusees.end(), enBase.begin(), enBase.end(), std::back_inserter(absentes));
  std::set_difference(enBase.begin(), enBase.end(), accusees.begin(), accusees.end(), std::back_inserter(enTrop));
  absentes.resize(std::min<std::size_t>(absentes.size(), 20));
  enTrop.resize(std::min<std::size_t>(enTrop.size(), 20));
  EXPECT_EQ(enBase.size(), accusees.size());
  EXPECT_TRUE(absentes.empty()) << "absentes : " << fmt::format("{}", fmt::join(absentes, ", "));
  EXPECT_TRUE(enTrop.empty()) << "en trop : " << fmt::format("{}", fmt::join(enTrop, ", "));
}

}  // namespace
