// What waits on clients that do not take their answers, seen from outside the built binary: the
// bytes it holds for them (its memory, and its own files in a temporary folder of its own) stay
// within the process's bound whether the folder can be written or not, the requests past it are
// refused with a time to come back, and near the connection bound stalled bodies and answers make
// room for a new client.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/executable/lancement.hpp"
#include "tests/executable/reponses_tenues.hpp"
#include "tests/support/sanitiseurs.hpp"

namespace executable {
namespace {

constexpr std::string_view kRefusDuCompte =
    "{\"error\":\"trop de réponses en attente pour ce compte — réessaie dans un instant\"}\n";
constexpr std::string_view kRefusDuProcessus = "{\"error\":\"serveur saturé, réessaie dans un moment\"}\n";

struct Cas {
  bool pg;
  bool dossierInscriptible;
};
void PrintTo(const Cas& c, std::ostream* os) {
  *os << (c.pg ? "PostgreSQL" : "mémoire") << (c.dossierInscriptible ? "" : ", dossier temporaire inutilisable");
}

class ReponsesNonLues : public ::testing::TestWithParam<Cas> {};

// Ten accounts, each with a 3 MB list asked for by seven sockets that never read, under a bound of
// 64 MiB for the process (8 MiB an account): the answers held stay within it, on disk when the
// folder can be written and in memory when it cannot, and the requests past it are refused.
TEST_P(ReponsesNonLues, RestentDansLaBorneDuProcessus) {
  constexpr std::uint64_t kBorne = 64 * kMio;
  DossierTemporaire dossier;
  // A folder where no file can be made, whoever the process runs as (root writes past permissions).
  const std::filesystem::path tmpdir = GetParam().dossierInscriptible ? dossier.chemin : "/proc";
  std::unique_ptr<pgtest::BaseDeTest> base;
  std::vector<std::string> env = {fmt::format("VELKOR_API_REPONSES_OCTETS_MAX={}", kBorne), "TMPDIR=" + tmpdir.string(),
                                  std::string(kAllocateurSansReserve)};
  if (std::string db = ChaineDeLaBase(base, GetParam().pg); !db.empty()) { env.push_back(db); }
  ASSERT_FALSE(HasFailure());
  Lancement l(env);
  ASSERT_TRUE(l.Ecoute());

  std::vector<EnTetesHTTP> sessions;
  for (int i = 0; i < 10; ++i) {
    sessions.push_back(l.Inscrire(fmt::format("compte{}@exemple.fr", i)));
    RemplirLesCartes(l, sessions.back());
  }
  ASSERT_FALSE(HasFailure());
  const ReponseHTTP entiere = l.Envoyer("GET", "/v0/cartes", sessions[0], {}, 120s);  // read whole, as a reader would
  ASSERT_EQ(entiere.Statut, 200);
  ASSERT_GT(entiere.Corps.size(), 3000000u);
  std::this_thread::sleep_for(200ms);
  const Tenu avant = OctetsTenus(l.Processus().Pid(), dossier.chemin);

  std::vector<std::unique_ptr<Muette>> muettes;
  int servies = 0;
  std::vector<std::string> refus;
  for (int tour = 0; tour < 7; ++tour) {
    for (const EnTetesHTTP& session : sessions) {
      muettes.push_back(std::make_unique<Muette>(l.Port(), RequeteDesCartes(session)));
      const std::string debut = muettes.back()->Apercu(5s);
      ASSERT_FALSE(debut.empty()) << "no answer to request " << muettes.size();
      if (debut.starts_with("HTTP/1.1 200")) {
        ++servies;
      } else {
        refus.push_back(debut);
      }
    }
  }
  // The highest the answers held reach while their bodies are written.
  Tenu pic;
  for (const auto fin = Horloge::now() + 1500ms; Horloge::now() < fin; std::this_thread::sleep_for(100ms)) {
    const Tenu t = OctetsTenus(l.Processus().Pid(), dossier.chemin);
    pic.memoire = std::max(pic.memoire, t.memoire);
    pic.disque = std::max(pic.disque, t.disque);
  }
  const std::uint64_t memoire = pic.memoire > avant.memoire ? pic.memoire - avant.memoire : 0;
  EXPECT_TRUE(soutien::kSousASan || memoire + pic.disque < kBorne + 64 * kMio)
      << "memory grew by " << memoire / kMio << " MiB, files hold " << pic.disque / kMio << " MiB; " << servies
      << " answers served";
  EXPECT_GT(servies, 0);
  ASSERT_FALSE(refus.empty()) << "every one of the " << servies << " requests served";
  for (const std::string& r : refus) {
    const bool compte = r.starts_with("HTTP/1.1 429") && r.ends_with(kRefusDuCompte);
    const bool processus = r.starts_with("HTTP/1.1 503") && r.ends_with(kRefusDuProcessus);
    EXPECT_TRUE(compte || processus) << r;
    EXPECT_NE(r.find("\r\nRetry-After: 1\r\n"), std::string::npos) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Executable, ReponsesNonLues,
                         ::testing::Values(Cas{false, true}, Cas{true, true}, Cas{false, false}, Cas{true, false}),
                         [](const ::testing::TestParamInfo<Cas>& c) {
                           return std::string(c.param.pg ? "Pg" : "Memoire") +
                                  (c.param.dossierInscriptible ? "_SurDisque" : "_DossierInutilisable");
                         });

class ConnexionsALaBorne : public ::testing::TestWithParam<bool> {};

// Fifty connections at most, filled by 25 bodies that trickle (2 KB every 1.5 s, fast enough never
// to be cut for slowness) and 25 answers that are not read: each stalls for more than a second at a
// time, so a new client takes the place of one and is served within 2 s.
TEST_P(ConnexionsALaBorne, CorpsEtReponsesArretesCedentLaPlace) {
  DossierTemporaire dossier;
  std::unique_ptr<pgtest::BaseDeTest> base;
  std::vector<std::string> env = {"VELKOR_API_CONNEXIONS_MAX=50", "TMPDIR=" + dossier.chemin.string()};
  if (std::string db = ChaineDeLaBase(base, GetParam()); !db.empty()) { env.push_back(db); }
  ASSERT_FALSE(HasFailure());
  Lancement l(env);
  ASSERT_TRUE(l.Ecoute());
  const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
  RemplirLesCartes(l, session);
  ASSERT_FALSE(HasFailure());

  std::vector<std::unique_ptr<Muette>> corps;
  for (int i = 0; i < 25; ++i) {
    corps.push_back(std::make_unique<Muette>(
        l.Port(), "POST /v0/auth/connexion HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 1000000\r\n\r\n{\"email\":\""));
  }
  std::atomic<bool> fini{false};
  std::thread goutte([&] {
    const std::string morceau(2048, 'a');
    while (!fini) {
      for (auto& c : corps) { c->Envoyer(morceau); }
      for (int i = 0; i < 15 && !fini; ++i) { std::this_thread::sleep_for(100ms); }
    }
  });
  std::vector<std::unique_ptr<Muette>> reponses;
  for (int i = 0; i < 25; ++i) {
    reponses.push_back(std::make_unique<Muette>(l.Port(), RequeteDesCartes(session)));
    EXPECT_TRUE(reponses.back()->Apercu(5s).starts_with("HTTP/1.1 200")) << i;
  }

  const auto debut = Horloge::now();
  int statut = 0;
  std::string vu;
  while (statut != 200 && Horloge::now() - debut < 4s) {
    soutien::ClientHTTP c(l.Port(), 2s);
    auto r = c.Envoyer("GET", "/healthz");
    statut = r ? r->Statut : 0;
    vu += std::to_string(statut) + " ";
    if (statut != 200) { std::this_thread::sleep_for(100ms); }
  }
  const auto attente = Horloge::now() - debut;
  fini = true;
  goutte.join();
  EXPECT_EQ(statut, 200) << vu;
  EXPECT_LT(attente, 2s) << vu;
}

INSTANTIATE_TEST_SUITE_P(Executable, ConnexionsALaBorne, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pg" : "Memoire"; });

}  // namespace
}  // namespace executable
