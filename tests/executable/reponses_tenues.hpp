#pragma once
// What the cases that weigh the answers a process holds for its clients share: a socket that takes
// its answer only when told to, the reading of /proc/<pid>, the process's own temporary folder, and
// accounts filled fast with long lists.
//
// Held bytes are read from /proc/<pid>: VmRSS for memory, and for the disk the blocks of each file
// the process holds open in its folder, reached through /proc/<pid>/fd since the answers' files are
// unlinked. statvfs would count every other writer of the file system; the folder's listing would
// miss the unlinked files; st_blocks, not the size, since a file whose read pages were given back
// has holes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "tests/executable/lancement.hpp"

namespace executable {

using Horloge = std::chrono::steady_clock;
inline constexpr std::uint64_t kMio = 1024 * 1024;

// A socket that sends its request and reads only what the case takes, when it takes it: a small
// receive buffer keeps what the kernel takes for it small, so the rest of the answer waits in the
// server. Its first bytes can be looked at without taking them.
class Muette {
 public:
  Muette(unsigned short port, std::string_view requete, int tampon = 4096) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &tampon, sizeof tampon);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ADD_FAILURE() << "connect: " << std::strerror(errno);
      return;
    }
    Envoyer(requete);
  }
  ~Muette() { ::close(fd_); }
  Muette(const Muette&) = delete;
  Muette& operator=(const Muette&) = delete;

  void Envoyer(std::string_view octets) {
    while (!octets.empty()) {
      const ssize_t n = ::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL);
      if (n <= 0) { return; }  // a connection the server closed sends nothing more
      octets.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The answer's first bytes, left in the socket: its header, with its body when that is short (a
  // refusal); empty past `delai`.
  std::string Apercu(std::chrono::milliseconds delai) {
    char tampon[4096];
    for (const auto fin = Horloge::now() + delai; Horloge::now() < fin;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) { continue; }
      const ssize_t n = ::recv(fd_, tampon, sizeof tampon, MSG_PEEK);
      if (n <= 0) { return {}; }
      std::string vu(tampon, static_cast<std::size_t>(n));
      if (const auto finEntete = vu.find("\r\n\r\n"); finEntete != std::string::npos) {
        const auto longueur = vu.find("\r\nContent-Length: ");
        const std::size_t corps = longueur < finEntete ? std::stoul(vu.substr(longueur + 18)) : 0;
        if (corps > sizeof tampon || vu.size() >= finEntete + 4 + corps) { return vu; }
      }
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }
  // Takes up to `n` bytes of the answer, as they come within `delai`, appended to `vers` when it is
  // given; fewer once the server ended the connection.
  std::size_t Prendre(std::size_t n, std::chrono::milliseconds delai, std::string* vers = nullptr) {
    char tampon[64 * 1024];
    std::size_t pris = 0;
    for (const auto fin = Horloge::now() + delai; pris < n && !fermee_ && Horloge::now() < fin;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) { continue; }
      const ssize_t lu = ::recv(fd_, tampon, std::min(sizeof tampon, n - pris), 0);
      if (lu <= 0) {
        fermee_ = true;
        break;
      }
      if (vers != nullptr) { vers->append(tampon, static_cast<std::size_t>(lu)); }
      pris += static_cast<std::size_t>(lu);
    }
    prisEnTout_ += pris;
    return pris;
  }
  // The server ended the connection, as Prendre found.
  bool Fermee() const { return fermee_; }
  // All that Prendre took of the connection.
  std::size_t PrisEnTout() const { return prisEnTout_; }

 private:
  int fd_;
  bool fermee_ = false;
  std::size_t prisEnTout_ = 0;
};

// One of the process's memory figures ("VmRSS:", "VmHWM:"), in bytes.
inline std::uint64_t Memoire(pid_t pid, std::string_view nom) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string ligne; std::getline(status, ligne);) {
    if (ligne.starts_with(nom)) { return std::stoull(ligne.substr(nom.size())) * 1024; }
  }
  return 0;
}

// The process's resident memory, and the blocks of the files it holds open under `dossier`.
struct Tenu {
  std::uint64_t memoire = 0, disque = 0;
};
inline Tenu OctetsTenus(pid_t pid, const std::filesystem::path& dossier) {
  Tenu t;
  t.memoire = Memoire(pid, "VmRSS:");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    std::error_code lu;
    const std::string cible = std::filesystem::read_symlink(e.path(), lu).string();
    struct stat s{};
    // A descriptor may close between the listing and the stat: it then holds nothing.
    if (!lu && cible.starts_with(dossier.string()) && ::stat(e.path().c_str(), &s) == 0) {
      t.disque += static_cast<std::uint64_t>(s.st_blocks) * 512;
    }
  }
  return t;
}

// jemalloc keeps the pages freed for ten seconds before it gives them back: the resident memory
// then counts every answer rendered and gone. Given back at once, it counts what is held.
inline constexpr std::string_view kAllocateurSansReserve =
    "MALLOC_CONF=background_thread:true,dirty_decay_ms:0,muzzy_decay_ms:0";

// A folder of its own for the process's temporary files, gone with the case.
struct DossierTemporaire {
  std::filesystem::path chemin =
      std::filesystem::temp_directory_path() /
      fmt::format("velkor-attente-{}-{}", ::getpid(), Horloge::now().time_since_epoch().count());
  DossierTemporaire() { std::filesystem::create_directories(chemin); }
  ~DossierTemporaire() {
    std::error_code ec;
    std::filesystem::remove_all(chemin, ec);
  }
};

// `nombre` cards whose reference and label are at their bounds in '<', which the answer writes as
// "\u003c": about 3.1 KB of list from 500 bytes of the account's text each, so 1,000 make a 3 MB
// list and 20,000 (an account's bound) a 62 MB one. Imported a thousand a request, within the
// body's bound.
inline void RemplirLesCartes(Lancement& l, const EnTetesHTTP& session, int nombre = 1000) {
  for (int premiere = 0; premiere < nombre; premiere += 1000) {
    json::array cartes;
    for (int i = premiere; i < std::min(nombre, premiere + 1000); ++i) {
      std::string ref = fmt::format("v{}", i);
      ref.resize(300, '<');
      cartes.push_back(json::object{
          {"video_ref", ref}, {"t", 0}, {"label", std::string(200, '<')}, {"boite", 1}, {"statut", "en_cours"}});
    }
    const ReponseHTTP r =
        l.Envoyer("POST", "/v0/cartes/import", session, json::serialize(json::object{{"cartes", cartes}}));
    ASSERT_EQ(r.Statut, 200) << r.Corps;
  }
}

inline std::string RequeteDesCartes(const EnTetesHTTP& session) {
  return fmt::format("GET /v0/cartes HTTP/1.1\r\nHost: x\r\nCookie: {}\r\n\r\n", session[0].second);
}

// The environment line of a fresh PostgreSQL database kept in `base`; empty for the memory store.
inline std::string ChaineDeLaBase(std::unique_ptr<pgtest::BaseDeTest>& base, bool pg) {
  if (!pg) { return {}; }
  auto b = pgtest::NouvelleBase();
  EXPECT_TRUE(b) << b.error();
  if (!b) { return {}; }
  base = std::move(*b);
  return "DATABASE_URL=" + base->Conninfo();
}

}  // namespace executable
