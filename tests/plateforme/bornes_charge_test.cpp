// The listener's load bounds: past the connection bound or the queue bound, an answer 503 comes at
// once instead of a wait, and the server serves again as soon as the load is gone.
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
using soutien::ServeurDeTest;

constexpr std::string_view kSature = "{\"error\":\"serveur saturé, réessaie dans un moment\"}\n";

void AttendreSature(ClientHTTP& c, bool envoyer) {
  const auto debut = Horloge::now();
  auto r = envoyer ? c.Envoyer("GET", "/x") : c.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 503);
  EXPECT_EQ(r->Corps, kSature);
  EXPECT_EQ(r->EnTete("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r->EnTete("Retry-After"), "1");
  EXPECT_LT(Horloge::now() - debut, 1s);
  EXPECT_TRUE(c.FermeParLeServeur(2s));
}

TEST(BornesDeCharge, AuDelaDesConnexionsPermisesUneNouvelleEstRefuseeSurLeChamp) {
  plateforme::OptionsServeur o;
  o.ConnexionsMax = 2;
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  ClientHTTP a = s.Client(), b = s.Client();
  for (ClientHTTP* c : {&a, &b}) {
    auto r = c->Envoyer("GET", "/");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->Statut, 200);
  }
  ClientHTTP trop = s.Client();
  AttendreSature(trop, false);
  // The kept connections are still served.
  EXPECT_EQ(a.Envoyer("GET", "/").value().Corps, "ok");

  // Once one leaves, a newcomer is served.
  a.Fermer();
  int statut = 0;
  for (auto fin = Horloge::now() + 3s; statut != 200 && Horloge::now() < fin; std::this_thread::sleep_for(20ms)) {
    auto r = s.Envoyer("GET", "/");
    statut = r ? r->Statut : 0;
  }
  EXPECT_EQ(statut, 200);
}

TEST(BornesDeCharge, UneRequeteQuiTrouveLaFileDAttentePleineEstRefuseeSansAttendre) {
  plateforme::OptionsServeur o;
  o.FilsTravail = 1;
  o.RequetesEnAttenteMax = 1;
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::atomic<int> commencees{0};
  ServeurDeTest s(
      [&](Reponse& w, const Requete& r) {
        if (r.Chemin == "/lent") {
          ++commencees;
          libere.wait();
        }
        w.Ecrire("ok");
      },
      o);
  // One request holds the only worker, one waits for it: the queue is full.
  ClientHTTP enCours = s.Client(), enAttente = s.Client(), refusee = s.Client();
  ASSERT_TRUE(enCours.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  for (auto fin = Horloge::now() + 2s; commencees == 0 && Horloge::now() < fin;) { std::this_thread::sleep_for(5ms); }
  ASSERT_EQ(commencees, 1);
  ASSERT_TRUE(enAttente.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(100ms);  // the second request reaches the queue
  AttendreSature(refusee, true);

  liberer.set_value();
  for (ClientHTTP* c : {&enCours, &enAttente}) {
    auto r = c->Lire();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Statut, 200);
  }
  EXPECT_EQ(s.Envoyer("GET", "/x").value().Statut, 200);
}

}  // namespace
