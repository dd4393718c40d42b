// The built binary pinned to two CPUs (`taskset -c 0,1`), as an operator or a container's cpuset
// starts it: its workers follow the two CPUs, not the machine's cores, VELKOR_API_FILS_TRAVAIL fixes
// them, and the start-up line says how many. The threads the process runs are read from /proc, so
// that a line that said 8 over 60 workers would not pass.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/executable/lancement.hpp"

namespace executable {
namespace {

struct Demarrage {
  std::string ligne;        // the start-up line of the workers, empty when none
  std::ptrdiff_t fils = 0;  // the threads of the process once it listens
};

Demarrage DemarrerSurDeuxProcesseurs(std::vector<std::string> env) {
  Lancement l(std::move(env), soutien::PortLibre(), {"/usr/bin/taskset", "-c", "0,1"});
  EXPECT_TRUE(l.Ecoute());
  Demarrage d;
  for (const std::string& ligne : l.Lignes()) {
    if (ligne.find("de travail") != std::string::npos) { d.ligne = ligne; }
  }
  EXPECT_EQ(l.Envoyer("GET", "/healthz").Statut, 200);
  // The pools start their threads before the listener opens, but the thread that waits for its end
  // may come a moment after the first answer: counted once the count holds for 200 ms.
  const std::filesystem::path taches = fmt::format("/proc/{}/task", l.Processus().Pid());
  const auto compter = [&] {
    return std::distance(std::filesystem::directory_iterator(taches), std::filesystem::directory_iterator());
  };
  d.fils = compter();
  for (auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;) {
    std::this_thread::sleep_for(200ms);
    const std::ptrdiff_t n = compter();
    if (n == d.fils) { break; }
    d.fils = n;
  }
  return d;
}

TEST(FilsDeTravail, SurDeuxProcesseursHuitFilsOuCeQueDitLeReglage) {
  if (!std::filesystem::exists("/usr/bin/taskset")) { GTEST_SKIP() << "no /usr/bin/taskset"; }
  cpu_set_t masque;
  CPU_ZERO(&masque);
  ASSERT_EQ(::sched_getaffinity(0, sizeof masque, &masque), 0);
  if (!CPU_ISSET(0, &masque) || !CPU_ISSET(1, &masque)) { GTEST_SKIP() << "CPUs 0 and 1 not both usable here"; }

  // Two CPUs, or one where the cgroup's quota pays for less: 4 per CPU, never under 8, either way.
  const Demarrage parDefaut = DemarrerSurDeuxProcesseurs({});
  EXPECT_TRUE(
      std::regex_match(parDefaut.ligne, std::regex(R"(http: 8 fils de travail \([12] processeurs? permis.*\))")))
      << parDefaut.ligne;
  const Demarrage fixes = DemarrerSurDeuxProcesseurs({"VELKOR_API_FILS_TRAVAIL=3"});
  EXPECT_TRUE(std::regex_match(
      fixes.ligne,
      std::regex(R"(http: 3 fils de travail, fixés par VELKOR_API_FILS_TRAVAIL \([12] processeurs? permis.*\))")))
      << fixes.ligne;
  // The same process but for its workers: 8 against 3 of them.
  EXPECT_EQ(parDefaut.fils - fixes.fils, 5);
}

}  // namespace
}  // namespace executable
