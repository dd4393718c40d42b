// The real binary: start-up lines in order, the listen address, a fatal listener error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_http.hpp"

namespace {
using namespace std::chrono_literals;

unsigned short portLibre() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The binary started with exactly the given environment; its standard error is read line by line.
class Processus {
 public:
  explicit Processus(std::vector<std::string> env) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) { throw std::runtime_error("pipe"); }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[1], STDERR_FILENO);
    std::vector<char*> envp;
    for (auto& e : env) { envp.push_back(e.data()); }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VELKOR_BINAIRE), nullptr};
    if (posix_spawn(&pid_, VELKOR_BINAIRE, &actions, nullptr, argv, envp.data()) != 0) {
      throw std::runtime_error("posix_spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    lecture_ = tube[0];
  }
  ~Processus() {
    if (pid_ > 0 && !fini_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(lecture_);
  }
  // The lines written so far, waiting until one contains `attendu` (or the time is up).
  std::vector<std::string> LignesJusqua(const std::string& attendu, std::chrono::milliseconds delai = 10s) {
    auto fin = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < fin) {
      for (const auto& l : lignes_) {
        if (l.find(attendu) != std::string::npos) { return lignes_; }
      }
      pollfd p{lecture_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) { continue; }
      char buf[4096];
      ssize_t n = ::read(lecture_, buf, sizeof buf);
      if (n <= 0) { break; }
      reste_.append(buf, static_cast<std::size_t>(n));
      for (auto pos = reste_.find('\n'); pos != std::string::npos; pos = reste_.find('\n')) {
        lignes_.push_back(reste_.substr(0, pos));
        reste_.erase(0, pos + 1);
      }
    }
    return lignes_;
  }
  // Exit status, waiting at most `delai`; -1 when still running.
  int Statut(std::chrono::milliseconds delai) {
    auto fin = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < fin) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        fini_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int lecture_ = -1;
  bool fini_ = false;
  std::string reste_;
  std::vector<std::string> lignes_;
};

// The address line is logged just before the listener opens: the first connection may come early.
soutien::ClientHTTP connecter(unsigned short port) {
  for (int essai = 0; essai < 100; ++essai) {
    soutien::ClientHTTP c(port);
    if (c.Connecte()) { return c; }
    std::this_thread::sleep_for(50ms);
  }
  return soutien::ClientHTTP(port);
}

// Every line carries the logger's "YYYY/MM/DD HH:MM:SS " prefix; the texts are compared without it.
std::vector<std::string> sansPrefixe(const std::vector<std::string>& lignes) {
  std::vector<std::string> t;
  for (const auto& l : lignes) {
    EXPECT_GE(l.size(), 20u) << l;
    EXPECT_EQ(l[4], '/') << l;
    EXPECT_EQ(l[13], ':') << l;
    t.push_back(l.size() >= 20 ? l.substr(20) : l);
  }
  return t;
}

TEST(Demarrage, LignesDansLOrdreEtAdresseDEcoute) {
  const unsigned short port = portLibre();
  Processus p({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  auto lignes = sansPrefixe(p.LignesJusqua("velkor-api sur"));
  const std::vector<std::string> attendues = {
      "porte de service (vignettes) : fermée (VELKOR_SERVICE_TOKEN absent)",
      "⚠ base non configurée (ni DATABASE_URL ni PGHOST) — dépôt MÉMOIRE, /readyz 503 (dev local)",
      "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes",
      "velkor-api sur 127.0.0.1:" + std::to_string(port),
  };
  EXPECT_EQ(lignes, attendues);
  auto client = connecter(port);
  auto r = client.Envoyer("GET", "/healthz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 200);
}

TEST(Demarrage, EnvironnementVideEcouteSur8481) {
  Processus p({});
  auto lignes = p.LignesJusqua("velkor-api sur");
  ASSERT_FALSE(lignes.empty());
  EXPECT_NE(lignes.back().find("velkor-api sur :8481"), std::string::npos) << lignes.back();
  if (p.Statut(300ms) == 1) { GTEST_SKIP() << "port 8481 already taken on this machine"; }
  auto client = connecter(8481);
  auto r = client.Envoyer("GET", "/readyz");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 503);
}

TEST(Demarrage, UnEcouteurImpossibleEstFatal) {
  const unsigned short port = portLibre();
  Processus premier({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  premier.LignesJusqua("velkor-api sur");
  Processus second({"VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(second.Statut(10s), 1);
  auto lignes = second.LignesJusqua("zzz-jamais", 200ms);
  ASSERT_FALSE(lignes.empty());
  EXPECT_NE(lignes.back().find(std::to_string(port)), std::string::npos) << lignes.back();
}
}  // namespace
