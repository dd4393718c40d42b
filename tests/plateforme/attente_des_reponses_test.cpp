// What answers hold for clients that do not take them: past the process's bound or an account's
// share, the next answer is replaced by 503 or 429 before its body, and the room comes back as the
// clients read or leave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::ClientHTTP;
using soutien::ServeurDeTest;

constexpr std::string_view kSature = "{\"error\":\"serveur saturé, réessaie dans un moment\"}\n";
constexpr std::string_view kTropEnAttente =
    "{\"error\":\"trop de réponses en attente pour ce compte — réessaie dans un instant\"}\n";

std::string Motif(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) { s[i] = static_cast<char>('a' + i % 23); }
  return s;
}

// GET /{n}: n bytes, for the account named by X-Compte (as a guard would attach it), if any.
Handler Octets() {
  return [](Reponse& w, const Requete& r) {
    if (r.AEnTete("X-Compte")) {
      r.Contexte_.CompteAttache = std::make_shared<const Compte>(Compte{.ID = std::string(r.EnTete("X-Compte"))});
    }
    w.Ecrire(Motif(std::stoul(r.Chemin.substr(1))));
  };
}

// A request whose answer the client leaves unread; the server has handed it to the socket.
ClientHTTP SansLire(const ServeurDeTest& s, std::size_t n, std::string_view compte = {}) {
  ClientHTTP c = s.Client(10s);
  std::string brut = "GET /" + std::to_string(n) + " HTTP/1.1\r\nHost: x\r\n";
  if (!compte.empty()) { brut += "X-Compte: " + std::string(compte) + "\r\n"; }
  EXPECT_TRUE(c.EnvoyerBrut(brut + "\r\n"));
  std::this_thread::sleep_for(200ms);
  return c;
}

void AttendreRefus(const soutien::ReponseHTTP& r, int statut, std::string_view corps) {
  EXPECT_EQ(r.Statut, statut);
  EXPECT_EQ(r.Corps, corps);
  EXPECT_EQ(r.EnTete("Retry-After"), "1");
  EXPECT_EQ(r.EnTete("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.EnTete("Access-Control-Allow-Origin"), "https://app.example");
}

// A non-reading client's socket takes a few hundred KiB of its answer; what it does not take counts.
TEST(AttenteDesReponses, LaPartDUnCompteEtLaBorneDuProcessusRefusentLaReponseSuivante) {
  CaptureJournal journal;
  plateforme::OptionsServeur o;
  o.ReponsesOctetsMax = 16 << 20;  // an account's share: 2 MiB
  o.CORS = {.Origine = "https://app.example", .Communs = {{"Access-Control-Allow-Origin", "https://app.example"}}};
  ServeurDeTest s(Octets(), o);
  const soutien::EnTetesHTTP origine{{"Origin", "https://app.example"}};
  auto avec = [&](std::string compte) {
    auto e = origine;
    e.emplace_back("X-Compte", std::move(compte));
    return e;
  };

  ClientHTTP lent = SansLire(s, 1536 << 10, "a");
  auto refusee = s.Envoyer("GET", "/1572864", avec("a"));
  ASSERT_TRUE(refusee) << refusee.error();
  AttendreRefus(*refusee, 429, kTropEnAttente);
  // The share is counted in bytes: a small answer of the same account still fits, and another
  // account is not held back by this one.
  EXPECT_EQ(s.Envoyer("GET", "/1024", avec("a")).value().Statut, 200);
  auto autre = s.Envoyer("GET", "/1572864", avec("b"));
  ASSERT_TRUE(autre) << autre.error();
  EXPECT_EQ(autre->Corps.size(), std::size_t{1536} << 10);
  // Once the client takes its answer, its account has room again.
  auto lue = lent.Lire();
  ASSERT_TRUE(lue) << lue.error();
  EXPECT_TRUE(lue->Corps == Motif(1536 << 10));
  EXPECT_EQ(s.Envoyer("GET", "/1572864", avec("a")).value().Statut, 200);

  // Anonymous answers left unread fill the process's bound: the next one gets 503.
  std::vector<ClientHTTP> lents;
  std::optional<soutien::ReponseHTTP> sature;
  while (!sature && lents.size() < 8) {
    lents.push_back(SansLire(s, 4 << 20));
    auto r = s.Envoyer("GET", "/4194304", origine);
    ASSERT_TRUE(r) << r.error();
    if (r->Statut != 200) { sature = *r; }
  }
  ASSERT_TRUE(sature);
  AttendreRefus(*sature, 503, kSature);
  EXPECT_GE(lents.size(), 3u);
  // Two refusals within the minute: one line.
  std::size_t lignes = 0;
  for (const auto& l : journal.Lignes()) { lignes += l.starts_with("http: réponses en attente au plafond") ? 1 : 0; }
  EXPECT_EQ(lignes, 1u);
  // Clients that leave give back what their answers held.
  lents.clear();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.Envoyer("GET", "/4194304").value().Statut, 200);
}

// With no temporary file to be had, a large answer stays in memory, whole, and one line says so,
// once however many answers follow.
TEST(AttenteDesReponses, SansDossierTemporaireLaReponseResteEnMemoireEtUneLigneLeDit) {
  const char* avant = std::getenv("TMPDIR");
  const std::string ancien = avant ? avant : "";
  ::setenv("TMPDIR", "/proc", 1);
  CaptureJournal journal;
  {
    ServeurDeTest s(Octets());
    for (int i = 0; i < 3; ++i) {
      auto r = s.Envoyer("GET", "/1000000");
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->Corps == Motif(1000000));
    }
  }
  if (avant) { ::setenv("TMPDIR", ancien.c_str(), 1); } else { ::unsetenv("TMPDIR"); }
  std::size_t lignes = 0;
  for (const auto& l : journal.Lignes()) { lignes += l.starts_with("http: dossier temporaire inutilisable") ? 1 : 0; }
  EXPECT_EQ(lignes, 1u);
}

// A long answer written in pieces is counted as it is written, not once whole in memory: within the
// account's share it goes out whole with its length, as from memory; past it, the handler sees the
// answer break long before its end, and the client gets the 429.
TEST(AttenteDesReponses, UneLongueReponseEcriteParMorceauxEstCompteeAMesureQuElleSEcrit) {
  plateforme::OptionsServeur o;
  o.ReponsesOctetsMax = 16 << 20;  // an account's share: 2 MiB
  std::atomic<std::size_t> ecrits{0};
  ServeurDeTest s(
      [&ecrits](Reponse& w, const Requete& r) {
        r.Contexte_.CompteAttache = std::make_shared<const Compte>(Compte{.ID = "a"});
        const std::size_t n = std::stoul(r.Chemin.substr(1));
        const std::string piece = Motif(64 << 10);
        std::size_t i = 0;
        for (; i * piece.size() < n && !w.Rompue(); ++i) { w.Ecrire(piece); }
        ecrits = i;
      },
      o);
  auto entiere = s.Envoyer("GET", "/1572864");
  ASSERT_TRUE(entiere) << entiere.error();
  EXPECT_EQ(entiere->Statut, 200);
  EXPECT_EQ(entiere->EnTete("Content-Length"), "1572864");
  EXPECT_FALSE(entiere->AEnTete("Transfer-Encoding"));
  std::string attendu;
  for (int i = 0; i < 24; ++i) { attendu += Motif(64 << 10); }
  EXPECT_TRUE(entiere->Corps == attendu);

  auto refusee = s.Envoyer("GET", "/33554432");
  ASSERT_TRUE(refusee) << refusee.error();
  EXPECT_EQ(refusee->Statut, 429);
  EXPECT_EQ(refusee->Corps, kTropEnAttente);
  EXPECT_LE(ecrits.load(), 40u) << "the handler wrote on past the share";
  EXPECT_EQ(s.Envoyer("GET", "/65536").value().Statut, 200) << "a refused answer holds nothing";
}

}  // namespace
