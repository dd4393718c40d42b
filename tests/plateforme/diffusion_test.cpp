// A diffused answer: its handler writes as fast as it can while its client reads, the body goes
// out chunked once it passes what memory keeps, and an answer that cannot reach its client whole
// is cut, never ended as if whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// Piece i of a diffused body: 64 KiB that tell where they stand, so that a piece out of order shows.
std::string Piece(std::size_t i) {
  std::string p(64 << 10, static_cast<char>('a' + i % 26));
  const std::string n = std::to_string(i);
  p.replace(0, n.size(), n);
  return p;
}

// Diffuses `pieces` pieces for an account, as the export does, until the answer breaks; tells how
// many it wrote before it saw the break.
Handler Diffuser(std::size_t pieces, std::promise<std::size_t>* ecrites = nullptr) {
  return [pieces, ecrites](Reponse& w, const Requete& r) {
    r.Contexte_.CompteAttache = std::make_shared<const Compte>(Compte{.ID = "compte"});
    w.DefinirEnTete("Content-Type", "application/octet-stream");
    w.Diffuser();
    std::size_t i = 0;
    for (; i < pieces && !w.Rompue(); ++i) { w.Ecrire(Piece(i)); }
    if (ecrites != nullptr) { ecrites->set_value(i); }
  };
}

TEST(Diffusion, UnGrosCorpsSortParMorceauxEntierEtDansLOrdrePendantQueLeHandlerEcrit) {
  ServeurDeTest s(Diffuser(1024));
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
  auto encore = c.Envoyer("GET", "/");
  ASSERT_TRUE(encore) << encore.error();
  EXPECT_EQ(encore->Corps.size(), std::size_t{64} << 20);
}

// A client that does not read: the handler learns the answer is broken and stops, long before its
// end, and the client sees a cut body.
TEST(Diffusion, UnClientQuiNeLitPasRompLaReponseEtLeHandlerSArrete) {
  plateforme::OptionsServeur o;
  o.ReponsesOctetsMax = 16 << 20;  // 2 MiB for the account
  std::promise<std::size_t> ecrites;
  auto vues = ecrites.get_future();
  ServeurDeTest s(Diffuser(1024, &ecrites), o);
  ClientHTTP c = s.Client(10s);
  ASSERT_TRUE(c.EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(vues.wait_for(10s), std::future_status::ready);
  EXPECT_LT(vues.get(), 64u);
  auto r = c.Lire();
  EXPECT_FALSE(r) << "un corps coupé lu entier : " << r->Corps.size();
}

// Before a byte went out the handler answers anew; after, the client sees the body cut.
TEST(Diffusion, AbandonnerAvantLesPremiersOctetsPermetDeRepondreAutrementApresCoupe) {
  for (std::size_t avant : {std::size_t{2}, std::size_t{16}}) {
    SCOPED_TRACE(avant);
    std::atomic<int> abandon{-1};
    ServeurDeTest s([&, avant](Reponse& w, const Requete&) {
      w.Diffuser();
      for (std::size_t i = 0; i < avant; ++i) { w.Ecrire(Piece(i)); }
      abandon = w.Abandonner() ? 1 : 0;
      if (abandon == 1) { WriteErr(w, 500, "erreur interne"); }
    });
    ClientHTTP c = s.Client();
    auto r = c.Envoyer("GET", "/");
    if (avant == 2) {
      EXPECT_EQ(abandon.load(), 1);
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->Statut, 500);
      EXPECT_EQ(r->Corps, "{\"error\":\"erreur interne\"}\n");
    } else {
      EXPECT_EQ(abandon.load(), 0);
      EXPECT_FALSE(r);
      EXPECT_TRUE(c.FermeParLeServeur(2s));
    }
  }
}

// Under what memory keeps, a diffused answer is an ordinary one, header for header and byte for byte.
TEST(Diffusion, UnePetiteReponseDiffuseeEstUneReponseOrdinaire) {
  auto repondre = [](bool diffuser) {
    return [diffuser](Reponse& w, const Requete&) {
      w.DefinirEnTete("Date", "Mon, 02 Jan 2006 15:04:05 GMT");
      w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
      if (diffuser) { w.Diffuser(); }
      for (int i = 0; i < 3; ++i) { w.Ecrire(Piece(i)); }
    };
  };
  plateforme::Routeur m;
  m.Handle("GET /diffusee", repondre(true));
  m.Handle("GET /ordinaire", repondre(false));
  ServeurDeTest s(m.CommeHandler());
  auto diffusee = s.Envoyer("GET", "/diffusee");
  auto ordinaire = s.Envoyer("GET", "/ordinaire");
  ASSERT_TRUE(diffusee && ordinaire);
  EXPECT_EQ(diffusee->EnTetes, ordinaire->EnTetes);
  EXPECT_EQ(diffusee->EnTete("Content-Length"), std::to_string(3 << 16));
  EXPECT_TRUE(diffusee->Corps == ordinaire->Corps);
}

// HTTP/1.0 knows no chunks: the body waits whole, then goes with its length. HEAD gets the chunked
// head alone, and its connection serves on.
TEST(Diffusion, HTTP10AttendLeCorpsEntierEtHEADNEnvoieQueLaTete) {
  ServeurDeTest s(Diffuser(32));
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
