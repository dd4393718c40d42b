// The listener's load bounds: past the connection bound or the queue bound, an answer 503 comes at
// once instead of a wait, and the server serves again as soon as the load is gone. Near the
// connection bound idle kept connections make room for newcomers, the idle the longest first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// Connections busy with a request hold their slots: no idle one can make room.
TEST(BornesDeCharge, AuDelaDesConnexionsPermisesUneNouvelleEstRefuseeSurLeChamp) {
  plateforme::OptionsServeur o;
  o.ConnexionsMax = 2;
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  ClientHTTP a = s.Client(), b = s.Client();
  for (ClientHTTP* c : {&a, &b}) { ASSERT_TRUE(c->EnvoyerBrut("GET / HTTP/1.1\r\n")); }
  std::this_thread::sleep_for(50ms);  // both are accepted and reading their header
  ClientHTTP trop = s.Client();
  AttendreSature(trop, false);
  // The busy connections are still served.
  for (ClientHTTP* c : {&a, &b}) {
    ASSERT_TRUE(c->EnvoyerBrut("Host: x\r\n\r\n"));
    auto r = c->Lire();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Corps, "ok");
  }

  // Once one leaves, a newcomer is served.
  a.Fermer();
  int statut = 0;
  for (auto fin = Horloge::now() + 3s; statut != 200 && Horloge::now() < fin; std::this_thread::sleep_for(20ms)) {
    auto r = s.Envoyer("GET", "/");
    statut = r ? r->Statut : 0;
  }
  EXPECT_EQ(statut, 200);
}

// As many idle kept connections as the bound allows, opened one after another: every newcomer is
// served, as each one beyond 90 % of the bound closes the connection idle the longest.
TEST(BornesDeCharge, MilleConnexionsInactivesNEmpechentPasUnNouveauClient) {
  const plateforme::OptionsServeur o;  // the bound of 1,000 the process starts with
  ASSERT_EQ(o.ConnexionsMax, 1000u);
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  std::vector<ClientHTTP> inactives;
  for (std::size_t i = 0; i < o.ConnexionsMax; ++i) {
    inactives.push_back(s.Client());
    auto r = inactives.back().Envoyer("GET", "/");
    ASSERT_TRUE(r) << i << " : " << r.error();
    ASSERT_EQ(r->Statut, 200) << i;
  }
  ClientHTTP nouveau = s.Client();
  auto r = nouveau.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  EXPECT_EQ(r->Corps, "ok");
  // The first ones, idle the longest, made the room; the last ones are still kept.
  EXPECT_TRUE(inactives.front().FermeParLeServeur(1s));
  auto encore = inactives.back().Envoyer("GET", "/");
  ASSERT_TRUE(encore) << encore.error();
  EXPECT_EQ(encore->Statut, 200);
}

// A new client, retrying after each 503 as its Retry-After asks, is served within 2 s.
void AttendreServi(const ServeurDeTest& s) {
  const auto debut = Horloge::now();
  int statut = 0;
  while (Horloge::now() - debut < 2s) {
    auto r = s.Envoyer("GET", "/");
    statut = r ? r->Statut : 0;
    if (statut == 200) { break; }
    std::this_thread::sleep_for(r && r->EnTete("Retry-After") == "1" ? 1s : 50ms);
  }
  EXPECT_EQ(statut, 200);
  EXPECT_LT(Horloge::now() - debut, 2s);
}

// Silent sockets up to the bound of 1,000 the process starts with: past their first second, each
// newcomer closes the one waiting the longest, so no newcomer is kept out for the header delay.
TEST(BornesDeCharge, MilleSocketsMuettesNEmpechentPasUnNouveauClient) {
  const plateforme::OptionsServeur o;
  ASSERT_EQ(o.DelaiEntetesSousCharge, 1s);
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  std::vector<ClientHTTP> muettes;
  for (std::size_t i = 0; i < o.ConnexionsMax; ++i) {
    muettes.push_back(s.Client());
    ASSERT_TRUE(muettes.back().Connecte()) << i;
  }
  std::this_thread::sleep_for(50ms);  // all accepted
  AttendreServi(s);
  // The room came from the first ones: the last ones are still open. How many of the first went
  // depends on the machine: once the first sockets are a second old, every connection from 90 % of
  // the bound on, the silent ones included, takes the place of one.
  std::size_t fermees = 0;
  for (std::size_t i = 0; i < 8; ++i) { fermees += muettes[i].FermeParLeServeur(100ms) ? 1 : 0; }
  EXPECT_GE(fermees, 1u);
  EXPECT_FALSE(muettes.back().FermeParLeServeur(0ms));
}

// The same with every kind of slow header filling the bound, a header delay far away: each gives
// up its slot past the short delay, the oldest first, while below the threshold nothing shortens.
TEST(BornesDeCharge, DesEnTetesLentsALaBorneCedentLaPlaceAuNouveauClient) {
  enum class Lenteur { Muette, Entamee, Goutte };
  for (Lenteur lenteur : {Lenteur::Muette, Lenteur::Entamee, Lenteur::Goutte}) {
    SCOPED_TRACE(static_cast<int>(lenteur));
    plateforme::OptionsServeur o;
    o.ConnexionsMax = 10;
    o.DelaiEntetes = 20s;
    o.DelaiEntetesSousCharge = 300ms;
    ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
    std::vector<ClientHTTP> lentes;
    for (std::size_t i = 0; i < o.ConnexionsMax; ++i) {
      lentes.push_back(s.Client());
      if (lenteur != Lenteur::Muette) { ASSERT_TRUE(lentes.back().EnvoyerBrut("GET / HTTP/1.1\r\nHo")); }
    }
    std::atomic<bool> fin{false};
    std::thread goutte([&] {
      while (lenteur == Lenteur::Goutte && !fin) {
        for (ClientHTTP& c : lentes) { (void)c.EnvoyerBrut("s"); }
        std::this_thread::sleep_for(20ms);
      }
    });
    std::this_thread::sleep_for(400ms);  // every one is past the short delay
    AttendreServi(s);
    fin = true;
    goutte.join();
    std::size_t fermees = 0;
    for (std::size_t i = 0; i < 4; ++i) { fermees += lentes[i].FermeParLeServeur(100ms) ? 1 : 0; }
    EXPECT_EQ(fermees, 1u);
    EXPECT_FALSE(lentes.back().FermeParLeServeur(0ms));
  }

  // Below the threshold a slow header keeps its whole delay.
  plateforme::OptionsServeur o;
  o.ConnexionsMax = 10;
  o.DelaiEntetes = 20s;
  o.DelaiEntetesSousCharge = 100ms;
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  ClientHTTP lente = s.Client();
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 5; ++i) { EXPECT_EQ(s.Envoyer("GET", "/").value().Statut, 200); }
  EXPECT_FALSE(lente.FermeParLeServeur(100ms));
}

// The bound filled with bodies trickling below a window's minimum (the window itself far away), or
// with large answers nobody reads: past a second without moving, each gives up its slot to a newcomer.
TEST(BornesDeCharge, DesCorpsEtDesReponsesImmobilesALaBorneCedentLaPlace) {
  enum class Immobile { CorpsQuiGoutte, ReponseNonLue };
  for (Immobile cas : {Immobile::CorpsQuiGoutte, Immobile::ReponseNonLue}) {
    SCOPED_TRACE(static_cast<int>(cas));
    plateforme::OptionsServeur o;
    o.ConnexionsMax = 10;
    o.DelaiCorps = 30s;
    o.FenetreDebitCorps = 30s;
    ASSERT_EQ(o.DelaiImmobileSousCharge, 1s);
    const std::string grande(std::size_t{8} << 20, 'g');
    ServeurDeTest s([&](Reponse& w, const Requete& r) { w.Ecrire(r.Chemin == "/grande" ? grande : "ok"); }, o);
    std::vector<ClientHTTP> immobiles;
    for (std::size_t i = 0; i < o.ConnexionsMax; ++i) {
      immobiles.push_back(s.Client());
      ASSERT_TRUE(immobiles.back().EnvoyerBrut(cas == Immobile::CorpsQuiGoutte
                                                   ? "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"
                                                   : "GET /grande HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    std::atomic<bool> fin{false};
    std::thread goutte([&] {
      while (cas == Immobile::CorpsQuiGoutte && !fin) {
        for (ClientHTTP& c : immobiles) { (void)c.EnvoyerBrut("g"); }
        std::this_thread::sleep_for(300ms);
      }
    });
    std::this_thread::sleep_for(1200ms);  // every one is a second past its start
    AttendreServi(s);
    fin = true;
    goutte.join();
    // A trickling body's client sees its end (one unread answer's client would first see its bytes).
    if (cas == Immobile::CorpsQuiGoutte) {
      std::size_t fermees = 0;
      for (ClientHTTP& c : immobiles) { fermees += c.FermeParLeServeur(0ms) ? 1 : 0; }
      EXPECT_GE(fermees, 1u);
    }
  }
}

// Near the bound a connection that goes idle waits only the short delay for its next request; one
// that went idle below it keeps the usual delay.
TEST(BornesDeCharge, PresDeLaBorneLeDelaiDInactiviteRaccourcit) {
  plateforme::OptionsServeur o;
  o.ConnexionsMax = 10;  // from 9 open connections on
  o.DelaiInactiviteSousCharge = 300ms;
  ServeurDeTest s([](Reponse& w, const Requete&) { w.Ecrire("ok"); }, o);
  std::vector<ClientHTTP> clients;
  for (int i = 0; i < 9; ++i) {
    clients.push_back(s.Client());
    ASSERT_TRUE(clients.back().Envoyer("GET", "/")) << i;
  }
  const auto debut = Horloge::now();
  EXPECT_TRUE(clients.back().FermeParLeServeur(3s));
  EXPECT_LT(Horloge::now() - debut, 2s);
  auto r = clients[7].Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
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
