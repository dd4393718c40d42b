/*
 * Runs HTTP/1.1 exchanges over loopback sockets and starts the server they talk to. A request is
 * written out as text and sent, then its answer is parsed from a buffer that keeps received bytes
 * until a line or a body takes them, so several answers can follow each other on one connection.
 * The socket does not block: sends and reads try first, then poll for what is left of a deadline.
 * Failures come back as text in the expected value, and JSON answers to complete requests may also
 * be appended to a file.
 */
#include "tests/support/client_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "internal/socle/ascii.hpp"
#include "internal/socle/http.hpp"
#include "tests/support/reponses_notees.hpp"

namespace soutien {

namespace {

using Horloge = std::chrono::steady_clock;


int Reste(Horloge::time_point echeance) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Horloge::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string ErreurSysteme(std::string_view quoi) { return std::string(quoi) + " : " + std::strerror(errno); }

}  // namespace

std::string ReponseHTTP::EnTete(std::string_view nom) const {
  for (const auto& [n, v] : EnTetes) {
    if (EgalSansCasse(n, nom)) { return v; }
  }
  return {};
}

bool ReponseHTTP::AEnTete(std::string_view nom) const {
  return std::any_of(EnTetes.begin(), EnTetes.end(), [&](const auto& e) { return EgalSansCasse(e.first, nom); });
}

std::vector<std::string> ReponseHTTP::Valeurs(std::string_view nom) const {
  std::vector<std::string> v;
  for (const auto& [n, val] : EnTetes) {
    if (EgalSansCasse(n, nom)) { v.push_back(val); }
  }
  return v;
}

ClientHTTP::ClientHTTP(unsigned short port, std::chrono::milliseconds delai) : delai_(delai) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failed socket or connect does not throw: fd_ stays at -1, Connecte() says false, and sending
  // or filling the buffer then returns "pas connecté".
  if (fd_ < 0) { return; }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Fermer();
    return;
  }
  // TCP_NODELAY sends small writes at once instead of holding them to be grouped. O_NONBLOCK comes
  // after the connect, which would otherwise return before the connection is made; from here on,
  // waiting is left to poll.
  int un = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ClientHTTP::~ClientHTTP() { Fermer(); }

// The source is left with -1, so its destructor does not close the descriptor now owned here.
// Bytes received but not yet parsed move along with it.
ClientHTTP::ClientHTTP(ClientHTTP&& autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)), delai_(autre.delai_), tampon_(std::move(autre.tampon_)), fin_(autre.fin_) {}

ClientHTTP& ClientHTTP::operator=(ClientHTTP&& autre) noexcept {
  if (this != &autre) {
    // The socket held until now is closed first, or its descriptor would leak when overwritten.
    Fermer();
    fd_ = std::exchange(autre.fd_, -1);
    delai_ = autre.delai_;
    tampon_ = std::move(autre.tampon_);
    fin_ = autre.fin_;
  }
  return *this;
}

// Can be called again, since fd_ is -1 after the first call. The buffer is kept.
void ClientHTTP::Fermer() {
  if (fd_ >= 0) { ::close(fd_); }
  fd_ = -1;
}

std::expected<void, std::string> ClientHTTP::EnvoyerBrut(std::string_view octets) {
  if (fd_ < 0) { return std::unexpected("pas connecté"); }
  // One deadline for the whole send: partial writes do not extend it.
  auto echeance = Horloge::now() + delai_;
  while (!octets.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it, SIGPIPE
    // would by default end the test process.
    ssize_t n = ::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (n > 0) {
      octets.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return std::unexpected(ErreurSysteme("send"));
    }
    // Reached when the socket's send buffer is full or a signal interrupted the call. A poll that
    // is itself interrupted returns -1, and the loop simply tries the send again.
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, Reste(echeance));
    if (r == 0) { return std::unexpected("send : délai dépassé"); }
  }
  return {};
}

// Appends what one successful recv gives, at most 16384 bytes, and returns; callers loop until
// they have enough. The end of the connection is reported as an error too, with fin_ set, which is
// how Lire tells it from a real failure.
std::expected<void, std::string> ClientHTTP::Remplir(Horloge::time_point echeance) {
  if (fd_ < 0) { return std::unexpected("pas connecté"); }
  if (fin_) { return std::unexpected("connexion fermée par le serveur"); }
  while (true) {
    char bloc[16384];
    ssize_t n = ::recv(fd_, bloc, sizeof bloc, 0);
    if (n > 0) {
      tampon_.append(bloc, static_cast<std::size_t>(n));
      return {};
    }
    if (n == 0) {
      fin_ = true;
      return std::unexpected("connexion fermée par le serveur");
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) { return std::unexpected(ErreurSysteme("recv")); }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Reste(echeance)) == 0) { return std::unexpected("recv : délai dépassé"); }
  }
}

std::expected<std::string, std::string> ClientHTTP::LireLigne(Horloge::time_point echeance) {
  while (true) {
    // The buffer is searched before the socket is read, so lines that arrived before the server
    // closed can still be taken.
    auto fin = tampon_.find("\r\n");
    if (fin != std::string::npos) {
      std::string ligne = tampon_.substr(0, fin);
      tampon_.erase(0, fin + 2);
      return ligne;
    }
    if (auto r = Remplir(echeance); !r) { return std::unexpected(r.error()); }
  }
}

std::expected<std::string, std::string> ClientHTTP::LireOctets(std::size_t n, Horloge::time_point echeance) {
  // When this fails, the bytes received so far stay in the buffer. Anything beyond n stays as
  // well, for the next read.
  while (tampon_.size() < n) {
    if (auto r = Remplir(echeance); !r) { return std::unexpected(r.error()); }
  }
  std::string s = tampon_.substr(0, n);
  tampon_.erase(0, n);
  return s;
}

std::expected<ReponseHTTP, std::string> ClientHTTP::Lire(bool head, bool garderInterim) {
  // Status line, headers, body and skipped interim answers share this deadline, so a server
  // sending byte by byte cannot stretch the wait.
  auto echeance = Horloge::now() + delai_;
  while (true) {
    ReponseHTTP rep;
    auto ligne = LireLigne(echeance);
    if (!ligne) { return std::unexpected(ligne.error()); }
    // "HTTP/1.1 200 OK"
    if (ligne->size() < 12 || !ligne->starts_with("HTTP/1.")) {
      return std::unexpected("ligne de statut illisible : " + *ligne);
    }
    // In "HTTP/1.1 200 OK" the code is at offsets 9 to 11 and the reason starts at 13. A line of
    // exactly 12 characters, with no reason, is accepted.
    rep.Statut = std::stoi(ligne->substr(9, 3));
    rep.Raison = ligne->size() > 13 ? ligne->substr(13) : std::string{};
    while (true) {
      auto l = LireLigne(echeance);
      if (!l) { return std::unexpected(l.error()); }
      if (l->empty()) { break; }
      auto deux = l->find(':');
      if (deux == std::string::npos) { return std::unexpected("en-tête illisible : " + *l); }
      rep.EnTetes.emplace_back(l->substr(0, deux),
                               std::string(RognerEspacesHTTP(std::string_view(*l).substr(deux + 1))));
    }
    if (rep.Statut >= 100 && rep.Statut < 200) {
      if (garderInterim) { return rep; }
      // Starts over with an empty ReponseHTTP, so the headers of the interim answer do not mix
      // with those of the final one.
      continue;
    }
    // These answers have no body even when they carry a Content-Length; waiting for one would run
    // into the deadline.
    if (head || rep.Statut == 204 || rep.Statut == 304) { return rep; }
    // Checked before Content-Length, as chunked framing takes precedence when both are present.
    if (EgalSansCasse(rep.EnTete("Transfer-Encoding"), "chunked")) {
      while (true) {
        auto taille = LireLigne(echeance);
        if (!taille) { return std::unexpected(taille.error()); }
        // The size is hexadecimal, and stoul stops at the first other character, so "1a;x=y" gives
        // 26 and the extension is ignored.
        std::size_t n = std::stoul(*taille, nullptr, 16);
        if (n == 0) {
          // The last chunk may be followed by trailer lines. They are read and dropped up to the
          // empty line, or they would be taken for the start of the next answer.
          while (true) {
            auto fin = LireLigne(echeance);
            if (!fin) { return std::unexpected(fin.error()); }
            if (fin->empty()) { break; }
          }
          return rep;
        }
        // Two more bytes for the CRLF that closes a chunk: for "5", 7 are read and 5 kept.
        auto morceau = LireOctets(n + 2, echeance);
        if (!morceau) { return std::unexpected(morceau.error()); }
        rep.Corps += morceau->substr(0, n);
      }
    }
    if (rep.AEnTete("Content-Length")) {
      auto corps = LireOctets(std::stoul(rep.EnTete("Content-Length")), echeance);
      if (!corps) { return std::unexpected(corps.error()); }
      rep.Corps = std::move(*corps);
      return rep;
    }
    // No length: the body runs to the end of the connection.
    while (!fin_) {
      auto r = Remplir(echeance);
      // Remplir returns an error at the end of the connection as well; with fin_ set, that is the
      // normal end of this body.
      if (!r && !fin_) { return std::unexpected(r.error()); }
    }
    rep.Corps = std::move(tampon_);
    tampon_.clear();
    return rep;
  }
}

namespace {

// A count rather than a flag, so nested SansNoterLesReponses objects work. Being per thread, it
// silences just the requests sent from the thread that made the object.
thread_local int sansNoter = 0;

// With VELKOR_TEST_REPONSES naming a folder, every JSON answer a request gets is appended to a file
// of this process there, one line each (method, target, status, body), so that a check after the
// HTTP tests holds each of them against docs/openapi.json.
void Noter(std::string_view methode, std::string_view cible, const std::expected<ReponseHTTP, std::string>& r) {
  // Read once per process, at the first request; changing the variable later has no effect.
  static const char* const dossier = std::getenv("VELKOR_TEST_REPONSES");
  if (dossier == nullptr || *dossier == '\0' || sansNoter > 0 || !r ||
      !r->EnTete("Content-Type").starts_with("application/json")) {
    return;
  }
  // Tests send from several threads; the lock keeps their lines from mixing in the shared stream.
  static std::mutex verrou;
  const std::scoped_lock garde(verrou);
  // Opened at the first answer worth noting. The process id in the name keeps test processes
  // running in parallel out of each other's file.
  static std::ofstream f(std::string(dossier) + "/" + std::to_string(::getpid()) + ".jsonl", std::ios::app);
  f << boost::json::serialize(boost::json::object{
           {"methode", methode}, {"cible", cible}, {"statut", r->Statut}, {"corps", r->Corps}})
    << "\n"
    << std::flush;
}

}  // namespace

SansNoterLesReponses::SansNoterLesReponses() { ++sansNoter; }
SansNoterLesReponses::~SansNoterLesReponses() { --sansNoter; }

std::expected<ReponseHTTP, std::string> ClientHTTP::Envoyer(std::string_view methode, std::string_view cible,
                                                            const EnTetesHTTP& entetes, std::string_view corps) {
  auto r = envoyer(methode, cible, entetes, corps);
  Noter(methode, cible, r);
  return r;
}

std::expected<ReponseHTTP, std::string> ClientHTTP::envoyer(std::string_view methode, std::string_view cible,
                                                            const EnTetesHTTP& entetes, std::string_view corps) {
  std::string texte = std::string(methode) + " " + std::string(cible) + " HTTP/1.1\r\n";
  bool hote = false, longueur = false;
  for (const auto& [n, v] : entetes) {
    hote = hote || EgalSansCasse(n, "Host");
    longueur = longueur || EgalSansCasse(n, "Content-Length") || EgalSansCasse(n, "Transfer-Encoding");
    texte += n + ": " + v + "\r\n";
  }
  if (!hote) { texte += "Host: 127.0.0.1\r\n"; }
  // A POST without a body still announces "Content-Length: 0", while a GET without one announces
  // nothing. If the caller gives Transfer-Encoding, the body goes out as it is, so it must already
  // be chunked.
  if (!longueur && (!corps.empty() || methode == "POST" || methode == "PUT" || methode == "PATCH")) {
    texte += "Content-Length: " + std::to_string(corps.size()) + "\r\n";
  }
  texte += "\r\n";
  texte += corps;
  if (auto r = EnvoyerBrut(texte); !r) {
    // Cut off while sending: a server closes so after refusing a body it will not read, and the
    // answer it sent first is there to read, as a browser reads it.
    if (auto rep = Lire(methode == "HEAD")) { return rep; }
    return std::unexpected(r.error());
  }
  return Lire(methode == "HEAD");
}

bool ClientHTTP::FermeParLeServeur(std::chrono::milliseconds attente) {
  if (fd_ < 0 || fin_) { return true; }
  auto echeance = Horloge::now() + attente;
  while (true) {
    char bloc[4096];
    ssize_t n = ::recv(fd_, bloc, sizeof bloc, 0);
    if (n == 0) {
      fin_ = true;
      return true;
    }
    if (n > 0) {
      // The bytes taken here go to the buffer, so a later Lire still finds the answer whole.
      tampon_.append(bloc, static_cast<std::size_t>(n));
      return false;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) { return true; }  // reset
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Reste(echeance)) == 0) { return false; }
  }
}

ServeurDeTest::ServeurDeTest(Handler racine, plateforme::OptionsServeur options) {
  // Replaces whatever address the options held; port 0 lets the system choose a free one, which is
  // why Port() is read after Ecouter.
  options.Adresse = "127.0.0.1:0";
  serveur_ = std::make_unique<plateforme::ServeurHTTP>(std::move(options), std::move(racine));
  if (auto r = serveur_->Ecouter(); !r) { throw std::runtime_error("serveur de test : " + r.error()); }
  port_ = serveur_->Port();
  serveur_->Demarrer();
}

ServeurDeTest::~ServeurDeTest() { serveur_->Arreter(); }

ClientHTTP ServeurDeTest::Client(std::chrono::milliseconds delai) const { return ClientHTTP(port_, delai); }

std::expected<ReponseHTTP, std::string> ServeurDeTest::Envoyer(std::string_view methode, std::string_view cible,
                                                               const EnTetesHTTP& entetes,
                                                               std::string_view corps) const {
  // The connection lasts for this one exchange and closes on return. If it could not be made, the
  // error comes from the send.
  ClientHTTP c(port_);
  return c.Envoyer(methode, cible, entetes, corps);
}

int SocketVers(unsigned short port, int tamponDEnvoi, int tamponDeReception) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) { return -1; }
  // A size of 0 leaves the system's default. The returned socket is a blocking one, and the caller
  // must close it.
  if (tamponDEnvoi > 0) { ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &tamponDEnvoi, sizeof tamponDEnvoi); }
  if (tamponDeReception > 0) { ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tamponDeReception, sizeof tamponDeReception); }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace soutien
