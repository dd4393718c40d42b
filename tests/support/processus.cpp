/*
 * Runs a server binary as a child process for tests, reads its log and exit status, and puts a TCP
 * relay in front of a port to imitate network failures. The child's standard error comes through a
 * pipe that is read when a caller asks for lines, with no thread behind it. The relay has one
 * thread that owns all the connections; other threads change its mode through a request under the
 * mutex and a byte on a wake-up pipe, then wait until the change is in force.
 */
#include "tests/support/processus.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

namespace soutien {

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

sockaddr_in boucleLocale(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Writes everything; false when the peer is gone.
bool toutEcrire(int fd, const char* octets, std::size_t n) {
  while (n > 0) {
    // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error; SIGPIPE would end the test process.
    ssize_t e = ::send(fd, octets, n, MSG_NOSIGNAL);
    if (e <= 0) { return false; }
    octets += e;
    n -= static_cast<std::size_t>(e);
  }
  return true;
}

}  // namespace

namespace {

// Binds 127.0.0.1:port (0: any), then lets it go; the port it had, or 0 when the bind failed.
unsigned short lierPuisRendre(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = boucleLocale(port);
  socklen_t n = sizeof a;
  // With port 0 the kernel picks the port at bind, and getsockname reads it back.
  const bool lie = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                   ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  ::close(fd);
  return lie ? ntohs(a.sin_port) : 0;
}

}  // namespace

unsigned short PortLibre() {
  // Below the system's ephemeral range: the port stays free between this call and the server's bind
  // (after its migrations, seconds under load), as every listener other tests open on port 0, and
  // every outgoing connection, takes its port from that range. The server would otherwise end on
  // its bind error while the port answered for another test's listener.
  unsigned bas = 32768;
  // The file's first number is the low end of the ephemeral range. Without the file, 32768 stands.
  if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u", &bas) != 1) { bas = 32768; }
    std::fclose(f);
  }
  // With the default, ports are drawn from 10000 to 32767. A lower limit of 12000 or less leaves
  // too few to draw from, and the kernel chooses instead.
  if (bas > 12000) {
    // Seeded at random, so that test binaries running side by side do not try the same ports in
    // the same order.
    thread_local std::mt19937 hasard(std::random_device{}());
    std::uniform_int_distribution<unsigned> tirage(10000, bas - 1);
    for (int essai = 0; essai < 200; ++essai) {
      if (auto port = lierPuisRendre(static_cast<unsigned short>(tirage(hasard)))) { return port; }
    }
  }
  return lierPuisRendre(0);
}

// `env` is the child's whole environment: nothing of the test's own is added. `binaire` is a path,
// as posix_spawn does not search PATH.
Processus::Processus(const std::string& binaire, std::vector<std::string> env, std::vector<std::string> arguments) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) { throw std::runtime_error("pipe"); }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tube[1], STDERR_FILENO);
  std::vector<char*> envp;
  for (auto& e : env) { envp.push_back(e.data()); }
  envp.push_back(nullptr);
  std::string chemin = binaire;
  std::vector<char*> argv{chemin.data()};
  for (auto& a : arguments) { argv.push_back(a.data()); }
  argv.push_back(nullptr);
  int r = posix_spawn(&pid_, chemin.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(tube[1]);
  // A constructor that throws does not run the destructor, so the read end is closed by hand here.
  if (r != 0) {
    ::close(tube[0]);
    throw std::runtime_error("posix_spawn");
  }
  lecture_ = tube[0];
}

Processus::~Processus() {
  // Once the child is reaped its number may belong to another process, so it must not be signalled
  // any more.
  if (pid_ > 0 && !fini_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(lecture_);
}

// One step of reading the log. True means that the caller may call again, even if nothing came;
// false means the output has ended or `fin` has passed.
bool Processus::lire(Horloge::time_point fin) {
  if (eof_) { return false; }
  // Rounded up, so that 0.4 ms left still counts as 1 and not as the end.
  auto reste = std::chrono::ceil<std::chrono::milliseconds>(fin - Horloge::now()).count();
  if (reste <= 0) { return false; }
  pollfd p{lecture_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(std::min<long>(reste, 100))) <= 0) { return true; }
  char buf[4096];
  ssize_t n = ::read(lecture_, buf, sizeof buf);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  reste_.append(buf, static_cast<std::size_t>(n));
  // Cuts out the complete lines: "ab\ncd" adds "ab" and keeps "cd" in `reste_` until its newline
  // comes.
  for (auto pos = reste_.find('\n'); pos != std::string::npos; pos = reste_.find('\n')) {
    lignes_.push_back(reste_.substr(0, pos));
    reste_.erase(0, pos + 1);
  }
  return true;
}

// Searches the lines already read before waiting for more, so a line logged before the call is
// found at once. The result has the same form when the time runs out: the caller must check that
// the line is there.
std::vector<std::string> Processus::LignesJusqua(const std::string& attendu, std::chrono::milliseconds delai) {
  auto fin = Horloge::now() + delai;
  std::size_t vues = 0;
  for (;;) {
    for (; vues < lignes_.size(); ++vues) {
      if (lignes_[vues].find(attendu) != std::string::npos) { return lignes_; }
    }
    if (!lire(fin)) { return lignes_; }
  }
}

std::vector<std::string> Processus::ToutesLesLignes(std::chrono::milliseconds delai) {
  auto fin = Horloge::now() + delai;
  while (lire(fin)) {}
  return lignes_;
}

// The status can be collected once; a later call finds no child and returns -1 after the whole
// delay. The log is not read here, so a child blocked on a full pipe does not end while this
// waits.
int Processus::Statut(std::chrono::milliseconds delai) {
  auto fin = Horloge::now() + delai;
  do {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      fini_ = true;
      // A signal gives 128 plus its number, as shells do: SIGKILL, 9, gives 137.
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::this_thread::sleep_for(20ms);
  } while (Horloge::now() < fin);
  return -1;
}

void Processus::Signaler(int signal) {
  if (pid_ > 0 && !fini_) { ::kill(pid_, signal); }
}

ClientHTTP ConnecterAuServeur(unsigned short port, std::chrono::milliseconds delai) {
  // The address line is logged just before the listener opens: the first connection may come early.
  for (int essai = 0; essai < 100; ++essai) {
    ClientHTTP c(port, delai);
    if (c.Connecte()) { return c; }
    std::this_thread::sleep_for(50ms);
  }
  // After 100 tries with 50 ms between them, about five seconds, the last client is returned
  // whether connected or not.
  return ClientHTTP(port, delai);
}

std::vector<std::string> SansPrefixe(const std::vector<std::string>& lignes) {
  std::vector<std::string> t;
  for (const auto& l : lignes) {
    EXPECT_GE(l.size(), 20u) << l;
    EXPECT_EQ(l[4], '/') << l;
    EXPECT_EQ(l[13], ':') << l;
    // A date with a four-digit year, a space, a time to the second and another space make 10 + 1 +
    // 8 + 1 = 20 characters.
    t.push_back(l.size() >= 20 ? l.substr(20) : l);
  }
  return t;
}

Relais::Relais(unsigned short cible) : cible_(cible) {
  ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = boucleLocale(0);
  if (ecoute_ < 0 || ::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ecoute_, 64) != 0 ||
      ::pipe2(reveil_, O_CLOEXEC) != 0) {
    throw std::runtime_error("relais : écoute impossible");
  }
  socklen_t n = sizeof a;
  ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  // Started last, because the loop uses the listener and the wake-up pipe from its first poll.
  fil_ = std::thread([this] { boucle(); });
}

Relais::~Relais() {
  {
    std::lock_guard verrou(mu_);
    arret_ = true;
  }
  char c = 'x';
  (void)!::write(reveil_[1], &c, 1);
  // The descriptors are closed after the thread has ended, since it may still be polling them.
  fil_.join();
  ::close(ecoute_);
  ::close(reveil_[0]);
  ::close(reveil_[1]);
}

void Relais::Suspendre() { changer(Mode::Suspendu); }
void Relais::Refuser() { changer(Mode::Refuse); }
void Relais::Retablir() { changer(Mode::Passe); }

int Relais::Ouvertes() {
  std::lock_guard verrou(mu_);
  return ouvertes_;
}

// Returns once the loop has applied the change, so after Refuser no old connection is left open.
void Relais::changer(Mode m) {
  std::unique_lock verrou(mu_);
  demande_ = m;
  // If two threads ask for generations 5 and 6 and the loop wakes once, it applies the latest mode
  // and sets 6, which releases both.
  long g = ++generationDemandee_;
  char c = 'm';
  (void)!::write(reveil_[1], &c, 1);
  applique_.wait(verrou, [&] { return generationAppliquee_ >= g; });
}

void Relais::fermer(Paire& p) {
  if (p.client >= 0) { ::close(p.client); }
  if (p.serveur >= 0) { ::close(p.serveur); }
  p = Paire{};
}

void Relais::boucle() {
  std::vector<Paire> paires;
  Mode mode = Mode::Passe;
  for (;;) {
    std::vector<pollfd> attente{{reveil_[0], POLLIN, 0}, {ecoute_, POLLIN, 0}};
    // While suspended, the pairs are not polled: their connections stay open and the bytes wait in
    // the kernel until the relay passes them again.
    if (mode == Mode::Passe) {
      for (const Paire& p : paires) {
        attente.push_back({p.client, POLLIN, 0});
        attente.push_back({p.serveur, POLLIN, 0});
      }
    }
    if (::poll(attente.data(), attente.size(), -1) < 0) { continue; }
    if (attente[0].revents != 0) {
      char tampon[64];
      (void)!::read(reveil_[0], tampon, sizeof tampon);
      std::lock_guard verrou(mu_);
      if (arret_) { break; }
      mode = demande_;
      if (mode == Mode::Refuse) {
        for (Paire& p : paires) { fermer(p); }
        paires.clear();
      }
      ouvertes_ = static_cast<int>(paires.size());
      generationAppliquee_ = generationDemandee_;
      applique_.notify_all();
      continue;  // the descriptors polled may be closed now
    }
    if (attente[1].revents != 0) {
      int client = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0 && mode == Mode::Refuse) {
        ::close(client);
      } else if (client >= 0) {
        Paire p{client, ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        sockaddr_in a = boucleLocale(cible_);
        // If the target refuses, the client's connection is closed too, after it was accepted.
        if (p.serveur < 0 || ::connect(p.serveur, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          fermer(p);
        } else {
          // Added at the end, so the positions used below still match the polled list; the new
          // pair is polled from the next round.
          paires.push_back(p);
        }
      }
    }
    for (std::size_t i = 2; i < attente.size(); ++i) {
      if (attente[i].revents == 0) { continue; }
      // Pair k has entries 2 + 2k for its client and 3 + 2k for its server: i = 5 gives pair 1,
      // server side.
      Paire& p = paires[(i - 2) / 2];
      if (p.client < 0) { continue; }  // closed by its other half in this round
      bool duClient = attente[i].fd == p.client;
      char tampon[65536];
      ssize_t n = ::recv(attente[i].fd, tampon, sizeof tampon, 0);
      // An end, an error or a failed write on one side closes both.
      if (n <= 0 || !toutEcrire(duClient ? p.serveur : p.client, tampon, static_cast<std::size_t>(n))) { fermer(p); }
    }
    // Removed after the loop, as removing a pair earlier would shift the positions it relies on.
    std::erase_if(paires, [](const Paire& p) { return p.client < 0; });
    std::lock_guard verrou(mu_);
    ouvertes_ = static_cast<int>(paires.size());
  }
  for (Paire& p : paires) { fermer(p); }
}

}  // namespace soutien
