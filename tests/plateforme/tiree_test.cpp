// A pulled answer: its handler hands the listener a source, whose next piece is made only once the
// client took the last one; the body goes out chunked past what memory keeps, and an answer that
// cannot reach its client whole is cut, never ended as if whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "internal/socle/compte.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "plateforme/http/serveur.hpp"
#include "tests/support/client_http.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::ClientHTTP;
using soutien::ServeurDeTest;

// Piece i of a body: 64 KiB that tell where they stand, so that a piece out of order shows.
std::string Piece(std::size_t i) {
  std::string p(64 << 10, static_cast<char>('a' + i % 26));
  const std::string n = std::to_string(i);
  p.replace(0, n.size(), n);
  return p;
}

// `pieces` pieces, one a call, counting the calls; fails at piece `echec` if given.
struct Pieces final : SourceDeReponse {
  Pieces(std::size_t n, std::atomic<std::size_t>* a, std::size_t e) : pieces(n), appels(a), echec(e) {}
  std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t) override {
    const std::size_t i = appels->fetch_add(1);
    if (i == echec) { return std::unexpected(Erreur("lecture perdue")); }
    morceau += Piece(i);
    return i + 1 < pieces;
  }
  std::size_t pieces;
  std::atomic<std::size_t>* appels;
  std::size_t echec;
};

Handler Tirer(std::size_t pieces, std::atomic<std::size_t>* appels, std::size_t echec = SIZE_MAX) {
  return [=](Reponse& w, const Requete& r) {
    r.Contexte_.CompteAttache = std::make_shared<const Compte>(Compte{.ID = "compte"});
    w.DefinirEnTete("Content-Type", "application/octet-stream");
    w.Tirer(std::make_unique<Pieces>(pieces, appels, echec));
  };
}

TEST(Tiree, UnGrosCorpsSortParMorceauxEntierEtDansLOrdre) {
  std::atomic<std::size_t> appels{0};
  ServeurDeTest s(Tirer(1024, &appels));
  ClientHTTP c = s.Client(60s);
  auto r = c.Envoyer("GET", "/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
  EXPECT_EQ(r->EnTete("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(r->AEnTete("Content-Length"));
  EXPECT_EQ(r->EnTete("Content-Type"), "application/octet-stream");
  ASSERT_EQ(r->Corps.size(), std::size_t{64} << 20);
  for (std::size_t i = 0; i < 1024; ++i) {
    if (std::string_view(r->Corps).substr(i << 16, 1 << 16) != Piece(i)) { FAIL() << "morceau " << i; }
  }
  // The connection is kept, and serves on.
  appels = 0;
  auto encore = c.Envoyer("GET", "/");
  ASSERT_TRUE(encore) << encore.error();
  EXPECT_EQ(encore->Corps.size(), std::size_t{64} << 20);
}

// A client that does not read costs its connection and a window: the source is not asked for more
// than the socket and the window take, no worker waits on it, and the bytes held stay a window's;
// once a window passes with nothing taken, its connection is cut and the body never looks whole.
TEST(Tiree, UnClientQuiNeLitPasNObtientQueQuelquesMorceauxEtSaConnexionEstCoupee) {
  plateforme::OptionsServeur o;
  o.FenetreDebitCorps = 1s;
  o.FilsTravail = 1;  // the one worker is still free for others meanwhile
  std::atomic<std::size_t> appels{0};
  plateforme::Routeur m;
  m.Handle("GET /", Tirer(1024, &appels));
  m.Handle("GET /petite", [](Reponse& w, const Requete&) { WriteVide(w, 204); });
  ServeurDeTest s(m.CommeHandler(), o);
  ClientHTTP muet = s.Client(10s);
  ASSERT_TRUE(muet.EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(500ms);
  // What memory keeps is made with the head, then a piece a window: the socket's buffers hold a
  // few MiB at most on the loopback.
  EXPECT_LT(appels.load(), 96u);
  auto autre = s.Envoyer("GET", "/petite");
  ASSERT_TRUE(autre) << autre.error();
  EXPECT_EQ(autre->Statut, 204);
  // Its first window took what the socket's buffers hold; the next one takes nothing.
  std::this_thread::sleep_for(3s);
  EXPECT_LT(appels.load(), 96u);
  auto r = muet.Lire();
  EXPECT_FALSE(r) << "un corps coupé lu entier : " << r->Corps.size();
}

// A piece's failure after the head went out cuts the answer: no last chunk. Before the head (within
// what memory keeps) the answer is the 500 "erreur interne" instead, never the part made so far.
TEST(Tiree, UnMorceauQuiEchoueCoupeLaReponseOuLaRemplaceParUne500) {
  for (std::size_t echec : {std::size_t{2}, std::size_t{16}}) {
    SCOPED_TRACE(echec);
    std::atomic<std::size_t> appels{0};
    ServeurDeTest s(Tirer(32, &appels, echec));
    ClientHTTP c = s.Client();
    auto r = c.Envoyer("GET", "/");
    if (echec == 2) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->Statut, 500);
      EXPECT_EQ(r->Corps, "{\"error\":\"erreur interne\"}\n");
    } else {
      EXPECT_FALSE(r) << "un corps coupé lu entier : " << r->Corps.size();
      EXPECT_TRUE(c.FermeParLeServeur(2s));
    }
  }
}

// Within what memory keeps, a pulled answer is an ordinary one, header for header and byte for byte.
TEST(Tiree, UnePetiteReponseTireeEstUneReponseOrdinaire) {
  struct Trois final : SourceDeReponse {
    std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t) override {
      morceau += Piece(i);
      return ++i < 3;
    }
    std::size_t i = 0;
  };
  auto repondre = [](bool tiree) {
    return [tiree](Reponse& w, const Requete&) {
      w.DefinirEnTete("Date", "Mon, 02 Jan 2006 15:04:05 GMT");
      w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
      if (tiree) { return w.Tirer(std::make_unique<Trois>()); }
      for (int i = 0; i < 3; ++i) { w.Ecrire(Piece(i)); }
    };
  };
  plateforme::Routeur m;
  m.Handle("GET /tiree", repondre(true));
  m.Handle("GET /ordinaire", repondre(false));
  ServeurDeTest s(m.CommeHandler());
  auto tiree = s.Envoyer("GET", "/tiree");
  auto ordinaire = s.Envoyer("GET", "/ordinaire");
  ASSERT_TRUE(tiree && ordinaire);
  EXPECT_EQ(tiree->EnTetes, ordinaire->EnTetes);
  EXPECT_EQ(tiree->EnTete("Content-Length"), std::to_string(3 << 16));
  EXPECT_TRUE(tiree->Corps == ordinaire->Corps);
}

// HTTP/1.0 knows no chunks: the body is made whole, then goes with its length. HEAD gets the chunked
// head alone, and its connection serves on.
TEST(Tiree, HTTP10AttendLeCorpsEntierEtHEADNEnvoieQueLaTete) {
  std::atomic<std::size_t> appels{0};
  ServeurDeTest s([&](Reponse& w, const Requete& r) {
    appels = 0;
    Tirer(32, &appels)(w, r);
  });
  ClientHTTP v10 = s.Client();
  ASSERT_TRUE(v10.EnvoyerBrut("GET / HTTP/1.0\r\n\r\n"));
  auto r = v10.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->EnTete("Content-Length"), std::to_string(32 << 16));
  EXPECT_FALSE(r->AEnTete("Transfer-Encoding"));
  EXPECT_TRUE(r->Corps.size() == (32 << 16) && r->Corps.ends_with(Piece(31)));

  ClientHTTP tete = s.Client();
  ASSERT_TRUE(tete.EnvoyerBrut("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto h = tete.Lire(true);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->EnTete("Transfer-Encoding"), "chunked");
  auto suite = tete.Envoyer("GET", "/");
  ASSERT_TRUE(suite) << suite.error();
  EXPECT_EQ(suite->Corps.size(), std::size_t{32} << 16);
}

}  // namespace
