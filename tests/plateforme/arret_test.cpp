// The listener's graceful stop: what was received is served to its end with Connection: close,
// idle kept connections close at once, the listener accepts for the lead time then closes, and at
// the bound whatever is left is closed and serving ends without waiting for a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "internal/socle/http.hpp"
#include "plateforme/http/serveur.hpp"
#include "tests/support/client_http.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using soutien::ClientHTTP;

// A server run by Servir on a thread of the test, as the process runs it; /lent waits for the test.
class ArretDuServeur : public ::testing::Test {
 protected:
  void SetUp() override {
    plateforme::OptionsServeur o;
    o.Adresse = "127.0.0.1:0";
    o.FilsReseau = 2;
    // The handler holds its own share of the release: one the stop gave up on may still be waking
    // from it while the fixture goes away.
    serveur_ = std::make_unique<plateforme::ServeurHTTP>(o, [this, libere = libere_](Reponse& w, const Requete& r) {
      if (r.Chemin == "/lent") {
        ++entres_;
        libere.wait_for(10s);
      }
      w.Ecrire("ok " + r.Corps);
    });
    ASSERT_TRUE(serveur_->Ecouter());
    port_ = serveur_->Port();
    futur_ = fin_.get_future();
    fil_ = std::thread([this] { fin_.set_value(serveur_->Servir()); });
  }
  void TearDown() override {
    liberer();
    if (fil_.joinable()) {
      if (futur_.wait_for(0s) != std::future_status::ready) { serveur_->Arreter(); }
      fil_.join();
    }
  }
  void liberer() {
    if (!libre_) {
      libre_ = true;
      liberer_.set_value();
    }
  }
  void attendreEntres(int n) {
    for (auto fin = Horloge::now() + 5s; entres_ < n && Horloge::now() < fin;) { std::this_thread::sleep_for(2ms); }
    ASSERT_EQ(entres_.load(), n);
  }
  // What Servir returned, waiting at most `delai`.
  std::optional<std::string> fin(std::chrono::milliseconds delai) {
    if (futur_.wait_for(delai) != std::future_status::ready) { return std::nullopt; }
    fil_.join();
    return futur_.get();
  }

  std::unique_ptr<plateforme::ServeurHTTP> serveur_{};
  unsigned short port_ = 0;
  std::promise<void> liberer_{};
  std::shared_future<void> libere_ = liberer_.get_future().share();
  bool libre_ = false;
  std::atomic<int> entres_{0};
  std::promise<std::string> fin_{};
  std::future<std::string> futur_{};
  std::thread fil_{};
};

TEST_F(ArretDuServeur, CeQuiEstRecuEstServiLesInactivesFermentPuisLEcoute) {
  ClientHTTP inactive(port_), lente(port_), corps(port_);
  auto r = inactive.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->EnTete("Connection"), "");
  ASSERT_TRUE(lente.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(attendreEntres(1));
  ASSERT_TRUE(corps.EnvoyerBrut("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345"));
  std::this_thread::sleep_for(50ms);  // the header is read, the body half there

  const auto debut = Horloge::now();
  serveur_->Drainer(600ms, debut + 10s);
  EXPECT_TRUE(inactive.FermeParLeServeur(1s));

  // Within the lead time a newcomer is served, and told that its connection ends.
  auto pendant = ClientHTTP(port_).Envoyer("GET", "/");
  ASSERT_TRUE(pendant) << pendant.error();
  EXPECT_EQ(pendant->Statut, 200);
  EXPECT_EQ(pendant->EnTete("Connection"), "close");

  ASSERT_TRUE(corps.EnvoyerBrut("67890"));
  r = corps.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Corps, "ok 1234567890");
  EXPECT_EQ(r->EnTete("Connection"), "close");
  EXPECT_TRUE(corps.FermeParLeServeur(1s));

  std::this_thread::sleep_until(debut + 800ms);
  EXPECT_FALSE(ClientHTTP(port_).Connecte());
  // Serving goes on while a request is still being handled.
  EXPECT_FALSE(fin(100ms));

  liberer();
  r = lente.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  EXPECT_EQ(r->EnTete("Connection"), "close");
  auto texte = fin(3s);
  ASSERT_TRUE(texte);
  EXPECT_EQ(*texte, "");
  const plateforme::BilanArret b = serveur_->Bilan();
  EXPECT_EQ(b.Reponses, 3u);
  EXPECT_EQ(b.Inactives, 1u);
  EXPECT_EQ(b.Coupees, 0u);
  EXPECT_EQ(b.HandlersEnCours, 0u);
}

TEST_F(ArretDuServeur, AuDelaiCeQuiResteEstFermeEtLeServiceSArreteSansAttendreLeHandler) {
  ClientHTTP lente(port_), sansCorps(port_);
  ASSERT_TRUE(lente.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(attendreEntres(1));
  ASSERT_TRUE(sansCorps.EnvoyerBrut("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12"));
  std::this_thread::sleep_for(50ms);

  const auto debut = Horloge::now();
  serveur_->Drainer(100ms, debut + 500ms);
  auto texte = fin(3s);
  ASSERT_TRUE(texte);
  EXPECT_EQ(*texte, "");
  EXPECT_GE(Horloge::now() - debut, 450ms);
  EXPECT_TRUE(lente.FermeParLeServeur(1s));
  EXPECT_TRUE(sansCorps.FermeParLeServeur(1s));
  const plateforme::BilanArret b = serveur_->Bilan();
  EXPECT_EQ(b.Coupees, 2u);
  EXPECT_EQ(b.HandlersEnCours, 1u);
}

}  // namespace
