// The listener's graceful stop: what was received is served to its end with Connection: close,
// idle kept connections are still served during the lead time (each answer then ending its
// connection) and close at its end with the listener (at once without a lead time), and at the
// bound whatever is left is closed and serving ends without waiting for a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "internal/socle/http.hpp"
#include "plateforme/http/serveur.hpp"
#include "tests/support/client_http.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using soutien::ClientHTTP;

// More than the socket buffers of both ends hold while the client reads nothing: its write is still
// under way until the client reads.
constexpr std::size_t kGros = 8u << 20;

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
      if (r.Chemin == "/gros") {
        ++entres_;
        auto gros = gros_.load();
        return w.EcrirePartage(gros, *gros);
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

  // The answer of /gros, built by its test before the request: ready as soon as the handler has run.
  std::atomic<std::shared_ptr<const std::string>> gros_{};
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

TEST_F(ArretDuServeur, CeQuiEstRecuEstServiLesInactivesLeSontPendantLePreavisPuisFermentAvecLEcoute) {
  ClientHTTP inactive(port_), reprise(port_), lente(port_), corps(port_);
  for (ClientHTTP* c : {&inactive, &reprise}) {
    auto r = c->Envoyer("GET", "/");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->EnTete("Connection"), "");
  }
  ASSERT_TRUE(lente.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(attendreEntres(1));
  ASSERT_TRUE(corps.EnvoyerBrut("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345"));
  std::this_thread::sleep_for(50ms);  // the header is read, the body half there

  const auto debut = Horloge::now();
  serveur_->Drainer(1s, debut + 10s);

  // A balancer that has not yet seen the probe fail still sends on the connection it keeps: the
  // request is served, told that its connection ends, and the connection closes after it.
  auto r = reprise.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  EXPECT_EQ(r->EnTete("Connection"), "close");
  EXPECT_TRUE(reprise.FermeParLeServeur(1s));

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

  // The connection still idle when the lead time ends closes then, with the listener.
  EXPECT_TRUE(inactive.FermeParLeServeur(3s));
  std::this_thread::sleep_until(debut + 1200ms);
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
  EXPECT_EQ(b.Reponses, 4u);
  EXPECT_EQ(b.InactivesServies, 1u);
  EXPECT_EQ(b.Inactives, 1u);
  EXPECT_EQ(b.Coupees, 0u);
  EXPECT_EQ(b.HandlersEnCours, 0u);
}

// An answer already on its way without Connection: close when the stop began: its client may send
// the next request on that connection as soon as it has read it, and that request is served.
TEST_F(ArretDuServeur, UneReponsePartieAvantLArretGardeSaConnexionPendantLePreavis) {
  gros_ = std::make_shared<const std::string>(kGros, 'g');
  ClientHTTP c(port_, 10s);
  ASSERT_TRUE(c.EnvoyerBrut("GET /gros HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NO_FATAL_FAILURE(attendreEntres(1));
  std::this_thread::sleep_for(100ms);  // the answer is on the wire, stalled until the client reads

  serveur_->Drainer(2s, Horloge::now() + 10s);
  auto r = c.Lire();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->Corps.size(), kGros);
  EXPECT_EQ(r->EnTete("Connection"), "");
  r = c.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  EXPECT_EQ(r->EnTete("Connection"), "close");
  EXPECT_TRUE(c.FermeParLeServeur(1s));
  EXPECT_TRUE(fin(5s));
}

// No lead time: whoever stops the server has stopped the traffic already, and the idle kept
// connections close at once, with the listener.
TEST_F(ArretDuServeur, SansPreavisLesInactivesFermentAussitot) {
  ClientHTTP inactive(port_);
  auto r = inactive.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->EnTete("Connection"), "");

  serveur_->Drainer(0ms, Horloge::now() + 10s);
  EXPECT_TRUE(inactive.FermeParLeServeur(1s));
  auto texte = fin(3s);
  ASSERT_TRUE(texte);
  EXPECT_EQ(*texte, "");
  EXPECT_FALSE(ClientHTTP(port_).Connecte());
  const plateforme::BilanArret b = serveur_->Bilan();
  EXPECT_EQ(b.InactivesServies, 0u);
  EXPECT_EQ(b.Inactives, 1u);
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
