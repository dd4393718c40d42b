// The real binary: start-up lines in order, the listen address, a fatal listener error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "racine/transverse/processeurs.hpp"
#include "tests/support/processus.hpp"

namespace {
using namespace std::chrono_literals;
using soutien::ConnecterAuServeur;
using soutien::PortLibre;
using soutien::SansPrefixe;

// Runs the program under VELKOR_BINAIRE as a child process, with the environment entries a test
// passes, and judges it from outside: by the lines it prints, the HTTP answers it gives and its
// exit status. A typical test takes a free port, starts the process, reads its lines up to
// "velkor-api sur" and only then connects. The lines are compared by position, so their order is
// part of what is checked.
struct Processus : soutien::Processus {
  explicit Processus(std::vector<std::string> env) : soutien::Processus(VELKOR_BINAIRE, std::move(env)) {}
};

// The workers' line: the server runs on the CPUs this process may use.
std::string ligneDesFilsDuServeur() {
  // The expected text is computed, since the CPU count varies between machines. It matches the
  // child's line only while the test process and the child are permitted the same CPUs.
  const ProcesseursPermis p = processeursDuProcessus();
  return ligneDesFils(filsDeTravail("", p.Nombre()), p);
}

TEST(Demarrage, LignesDansLOrdreEtAdresseDEcoute) {
  const unsigned short port = PortLibre();
  Processus p({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  auto lignes = SansPrefixe(p.LignesJusqua("velkor-api sur"));
  const std::vector<std::string> attendues = {
      "porte de service (vignettes) : fermée (VELKOR_SERVICE_TOKEN absent)",
      "géocodeur des lieux : dormant (VELKOR_GEOCODEUR_URL absente) — les lieux se créent sans coordonnée",
      "⚠ base non configurée (ni DATABASE_URL ni PGHOST) — dépôt MÉMOIRE, /readyz 503 (dev local)",
      "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes",
      ligneDesFilsDuServeur(),
      "velkor-api sur 127.0.0.1:" + std::to_string(port),
  };
  // Comparing whole vectors makes an extra, missing or swapped line fail, not just a wrong text.
  EXPECT_EQ(lignes, attendues);
  auto client = ConnecterAuServeur(port);
  auto r = client.Envoyer("GET", "/healthz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
}

TEST(Demarrage, LeGeocodeurArmeLeDitAvecSaBaseRognee) {
  const unsigned short port = PortLibre();
  // The base is given with a space at both ends and two closing slashes; the announced one must
  // have lost them and kept its path.
  Processus p(
      {"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port), "VELKOR_GEOCODEUR_URL= http://127.0.0.1:9/nominatim// "});
  auto lignes = SansPrefixe(p.LignesJusqua("velkor-api sur"));
  ASSERT_GE(lignes.size(), 2u);
  EXPECT_EQ(lignes[1], "géocodeur des lieux : armé (http://127.0.0.1:9/nominatim)");
}

// The line after the mailer's, and the routes only when both the client and a valid key are there.
TEST(Demarrage, HelloAssoNEstArmeQuAvecUneCleValide) {
  struct Cas {
    std::vector<std::string> env;
    std::string ligne;  // empty: no HelloAsso line at all
    int statutLiaisons;
  };
  // Sixty-four hexadecimal digits make the 32 bytes a key needs. A 401 shows that the route exists
  // and turns away a request without credentials, while a 404 shows that it was not registered.
  const Cas cas[] = {
      {{"HELLOASSO_CLIENT_ID=client"},
       "⚠ HELLOASSO_CLIENT_ID défini mais HELLOASSO_CLE_CHIFFREMENT absente ou invalide (32 octets en hexadécimal ou "
       "base64) — routes /v0/helloasso ABSENTES",
       404},
      {{"HELLOASSO_CLIENT_ID=client", "HELLOASSO_CLE_CHIFFREMENT=" + std::string(64, 'f')},
       "liaison HelloAsso (palier A) active", 401},
      {{"HELLOASSO_CLE_CHIFFREMENT=" + std::string(64, 'f')}, "", 404},
  };
  for (const Cas& c : cas) {
    const unsigned short port = PortLibre();
    std::vector<std::string> env = c.env;
    env.push_back("VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port));
    Processus p(env);
    auto lignes = SansPrefixe(p.LignesJusqua("velkor-api sur"));
    ASSERT_GE(lignes.size(), 6u);
    // Without a HelloAsso line, index 4 falls to the workers' line; with one, that line moves down
    // to index 5.
    if (c.ligne.empty()) {
      EXPECT_TRUE(lignes[3].starts_with("courrier NON configuré")) << lignes[3];
      EXPECT_EQ(lignes[4], ligneDesFilsDuServeur());
    } else {
      EXPECT_EQ(lignes[4], c.ligne);  // right after the mailer's line
    }
    auto client = ConnecterAuServeur(port);
    auto r = client.Envoyer("GET", "/v0/helloasso/liaisons");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Statut, c.statutLiaisons) << c.ligne;
  }
}

TEST(Demarrage, EnvironnementVideEcouteSur8481) {
  Processus p({});
  auto lignes = p.LignesJusqua("velkor-api sur");
  ASSERT_FALSE(lignes.empty());
  EXPECT_NE(lignes.back().find("velkor-api sur :8481"), std::string::npos) << lignes.back();
  // The announcement alone does not prove that the port was obtained, so an exit with status 1
  // within 300 ms is read as the port being taken.
  if (p.Statut(300ms) == 1) { GTEST_SKIP() << "port 8481 already taken on this machine"; }
  auto client = ConnecterAuServeur(8481);
  auto r = client.Envoyer("GET", "/readyz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 503);
}

TEST(Demarrage, UnEcouteurImpossibleEstFatal) {
  const unsigned short port = PortLibre();
  Processus premier({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  premier.LignesJusqua("velkor-api sur");
  Processus second({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(second.Statut(10s), 1);
  // No line is expected to hold this marker, so the reading is not cut short by a match and brings
  // back what the ended process printed.
  auto lignes = second.LignesJusqua("zzz-jamais", 200ms);
  ASSERT_FALSE(lignes.empty());
  EXPECT_NE(lignes.back().find(std::to_string(port)), std::string::npos) << lignes.back();
}
}  // namespace
