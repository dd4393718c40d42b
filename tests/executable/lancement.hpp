#pragma once
// The shipped binary as an operator starts it: an environment and nothing else, answers over real
// sockets. The outside services a setting points at (mail relay, object store, sign-in provider,
// job service, geocoder) are started for one case, only when its environment names them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/google/fournisseur_local.hpp"
#include "tests/support/facade_de_test.hpp"
#include "tests/support/geocodeur_de_test.hpp"
#include "tests/support/pair_node.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"
#include "tests/support/relais_smtp.hpp"

namespace executable {

using namespace std::chrono_literals;
namespace json = boost::json;
using soutien::EnTetesHTTP;
using soutien::ReponseHTTP;

// The peers of one case, each started the first time the case asks for it; a peer that cannot
// start fails the case.
class Pairs {
 public:
  ~Pairs() {
    std::error_code ec;
    if (!dossierS3_.empty()) { std::filesystem::remove_all(dossierS3_, ec); }
  }

  RelaisSMTPDeSuite& Smtp() {
    if (!smtp_) {
      smtp_ = std::make_unique<RelaisSMTPDeSuite>("velkor-executable-smtp-");
      EXPECT_NE(smtp_->Pair, nullptr) << smtp_->Erreur;
    }
    return *smtp_;
  }
  // s3.js with its signature check, over a folder of its own.
  unsigned short S3() {
    if (!s3_) {
      dossierS3_ = std::filesystem::temp_directory_path() / fmt::format("velkor-executable-s3-{}", ::getpid());
      std::filesystem::create_directories(dossierS3_);
      auto p = PairNode::Demarrer("s3.js", {"0", dossierS3_.string()});
      EXPECT_TRUE(p) << (p ? "" : p.error());
      if (!p) { return 0; }
      s3_ = std::move(*p);
    }
    return static_cast<unsigned short>(s3_->Port());
  }
  FournisseurLocal* Google() {
    if (!google_) {
      auto f = FournisseurLocal::Demarrer();
      EXPECT_TRUE(f) << (f ? "" : f.error());
      if (!f) { return nullptr; }
      google_ = std::move(*f);
    }
    return google_.get();
  }
  soutien::FacadeDeTest& Facade() {
    if (!facade_) { facade_ = std::make_unique<soutien::FacadeDeTest>(std::string(kJetonJobs)); }
    return *facade_;
  }
  // A relay to the test cluster's TCP port, that the case can make hold every byte.
  soutien::Relais& RelaisPg(unsigned short port) {
    if (!relaisPg_) { relaisPg_ = std::make_unique<soutien::Relais>(port); }
    return *relaisPg_;
  }
  soutien::GeocodeurDeTest& Geocodeur() {
    if (!geocodeur_) { geocodeur_ = std::make_unique<soutien::GeocodeurDeTest>(); }
    return *geocodeur_;
  }

  // The recipients of every message the relay took so far.
  std::vector<std::string> Destinataires() {
    std::vector<std::string> recus;
    std::ifstream f(Smtp().Journal());
    for (std::string ligne; std::getline(f, ligne);) {
      const json::value v = json::parse(ligne);  // kept: the loop below reads into it
      for (const auto& d : v.at("destinataires").as_array()) { recus.emplace_back(d.as_string()); }
    }
    return recus;
  }
  // The raw text of the last message, waiting a bounded time for one.
  std::string DernierMessage() {
    for (auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;) {
      std::ifstream f(Smtp().Journal());
      std::string derniere;
      for (std::string ligne; std::getline(f, ligne);) { derniere = ligne; }
      if (!derniere.empty()) { return std::string(json::parse(derniere).at("donnees").as_string()); }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  static constexpr std::string_view kJetonJobs = "jeton-du-service-de-jobs";

 private:
  std::unique_ptr<RelaisSMTPDeSuite> smtp_{};
  std::filesystem::path dossierS3_{};
  std::unique_ptr<PairNode> s3_{};
  std::unique_ptr<FournisseurLocal> google_{};
  std::unique_ptr<soutien::FacadeDeTest> facade_{};
  std::unique_ptr<soutien::GeocodeurDeTest> geocodeur_{};
  std::unique_ptr<soutien::Relais> relaisPg_{};
};

// One start of the binary on a port of its own; the listen address is added unless the case sets it.
// `sous`: a program that execs the binary in its own process (`prlimit --nofile=...`), with its
// arguments; the binary's path follows them.
class Lancement {
 public:
  explicit Lancement(std::vector<std::string> env, unsigned short port = soutien::PortLibre(),
                     std::vector<std::string> sous = {})
      : port_(port) {
    const bool adresse =
        std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("VELKOR_API_ADDR="); });
    if (!adresse) { env.push_back(fmt::format("VELKOR_API_ADDR=127.0.0.1:{}", port_)); }
    if (sous.empty()) {
      p_ = std::make_unique<soutien::Processus>(VELKOR_BINAIRE, std::move(env));
    } else {
      const std::string programme = sous.front();
      sous.erase(sous.begin());
      sous.emplace_back(VELKOR_BINAIRE);
      p_ = std::make_unique<soutien::Processus>(programme, std::move(env), std::move(sous));
    }
    lignes_ = soutien::SansPrefixe(p_->LignesJusqua("velkor-api sur", 120s));
    // The line comes just before the listener opens: a case starts once it accepts.
    if (AnnonceLEcoute()) { soutien::ConnecterAuServeur(port_, 10s); }
  }
  // A failed case shows what the server said: its lines explain the answers.
  ~Lancement() {
    if (!::testing::Test::HasFailure()) { return; }
    const auto toutes = p_->ToutesLesLignes(200ms);
    const std::size_t debut = toutes.size() > 60 ? toutes.size() - 60 : 0;
    std::string texte;
    for (std::size_t i = debut; i < toutes.size(); ++i) { texte += toutes[i] + "\n"; }
    ADD_FAILURE() << "the server's lines (exit " << p_->Statut(0ms) << "):\n" << texte;
  }
  Lancement(const Lancement&) = delete;
  Lancement& operator=(const Lancement&) = delete;

  unsigned short Port() const { return port_; }
  soutien::Processus& Processus() { return *p_; }
  // The start-up lines, up to the listen address's (and maybe a few after), without their time stamps.
  const std::vector<std::string>& Lignes() const { return lignes_; }
  bool AEcrit(std::string_view ligne) const {
    return std::find(lignes_.begin(), lignes_.end(), ligne) != lignes_.end();
  }
  bool Ecoute() { return AnnonceLEcoute() && p_->Statut(0ms) == -1; }

  // One request on a new connection; status 0 (and a failure) when the exchange itself fails.
  // `delai` bounds the whole answer: a long list read whole under the sanitizers wants more.
  ReponseHTTP Envoyer(std::string_view methode, std::string_view cible, EnTetesHTTP entetes = {},
                      std::string_view corps = {}, std::chrono::milliseconds delai = std::chrono::seconds(10)) {
    auto client = soutien::ConnecterAuServeur(port_, delai);
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = client.Envoyer(methode, cible, entetes, corps);
    EXPECT_TRUE(r) << methode << " " << cible << " : " << r.error();
    return r ? *r : ReponseHTTP{};
  }
  // A new account that accepted the terms; the Cookie header of its session.
  EnTetesHTTP Inscrire(std::string_view email) {
    const ReponseHTTP r = Envoyer("POST", "/v0/auth/inscription", {},
                                  fmt::format(R"({{"email":"{}","mot_de_passe":"un mot de passe","prenom":"Ana",)"
                                              R"("attestation_18":true,"conditions_version":"2026-12"}})",
                                              email));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return {{"Cookie", CookieDeSession(r)}};
  }

  // "velkor_session=<token>" from the answer's Set-Cookie, empty when it sets none.
  static std::string CookieDeSession(const ReponseHTTP& r) {
    const std::string s = SetCookieDeSession(r);
    return s.substr(0, s.find(';'));
  }
  static std::string SetCookieDeSession(const ReponseHTTP& r) {
    for (const std::string& c : r.Valeurs("Set-Cookie")) {
      if (c.starts_with("velkor_session=")) { return c; }
    }
    return {};
  }

 private:
  // Lines of the background work (the acceptance mode's seeding) may already follow it.
  bool AnnonceLEcoute() const {
    return std::any_of(lignes_.begin(), lignes_.end(),
                       [](const std::string& l) { return l.starts_with("velkor-api sur"); });
  }

  unsigned short port_;
  std::unique_ptr<soutien::Processus> p_{};
  std::vector<std::string> lignes_{};
};

inline json::value Json(const ReponseHTTP& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.Corps, ec);
  EXPECT_FALSE(ec) << r.Corps;
  return v;
}

}  // namespace executable
