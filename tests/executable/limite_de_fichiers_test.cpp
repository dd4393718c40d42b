// The built binary started under a hard limit of 1,024 open files: it holds its connection bound
// within them and says so, so that a crowd of silent sockets never makes its accepts fail and a
// new client is still served, as idle sockets make room for it near the bound.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/executable/lancement.hpp"

namespace executable {
namespace {

using Horloge = std::chrono::steady_clock;

class LimiteDeFichiers : public ::testing::TestWithParam<bool> {};

TEST_P(LimiteDeFichiers, LaBorneDesConnexionsTientDansLaLimite) {
  if (!std::filesystem::exists("/usr/bin/prlimit")) { GTEST_SKIP() << "no /usr/bin/prlimit"; }
  std::unique_ptr<pgtest::BaseDeTest> base;
  std::vector<std::string> env;
  if (GetParam()) {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
    env.push_back("DATABASE_URL=" + base->Conninfo());
  }
  Lancement l(env, soutien::PortLibre(), {"/usr/bin/prlimit", "--nofile=1024:1024"});
  ASSERT_TRUE(l.Ecoute());

  // The default bound of 1,000 lowered to what 1,024 files hold beside the process's own needs.
  const std::regex abaissee(
      "http: VELKOR_API_CONNEXIONS_MAX abaissé de 1000 à ([0-9]+) : 1024 fichiers ouverts permis");
  std::size_t borne = 0;
  for (const std::string& ligne : l.Lignes()) {
    if (std::smatch m; std::regex_match(ligne, m, abaissee)) { borne = std::stoul(m[1]); }
  }
  ASSERT_GT(borne, 0u) << "no line lowering the bound";
  EXPECT_LT(2 * borne, 1024u - 64u);  // two files per connection, the margin kept
  EXPECT_GT(borne, 200u);             // not lowered past need on a machine of a few dozen cores

  std::vector<soutien::ClientHTTP> muettes;
  for (int i = 0; i < 1000; ++i) {
    muettes.emplace_back(l.Port(), 5s);
    ASSERT_TRUE(muettes.back().Connecte()) << i;
  }
  // A newcomer, retrying after each 503 as its Retry-After asks, is served once the first silent
  // sockets are a second old and make room.
  const auto debut = Horloge::now();
  int statut = 0;
  while (statut != 200 && Horloge::now() - debut < 4s) {
    soutien::ClientHTTP c(l.Port(), 2s);
    auto r = c.Envoyer("GET", "/healthz");
    statut = r ? r->Statut : 0;
    if (statut != 200) { std::this_thread::sleep_for(r && r->EnTete("Retry-After") == "1" ? 500ms : 50ms); }
  }
  EXPECT_EQ(statut, 200);
  for (const std::string& ligne : l.Processus().LignesJusqua("échec d'accept", 500ms)) {
    EXPECT_EQ(ligne.find("échec d'accept"), std::string::npos) << ligne;
  }
}

INSTANTIATE_TEST_SUITE_P(Executable, LimiteDeFichiers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pg" : "Memoire"; });

}  // namespace
}  // namespace executable
