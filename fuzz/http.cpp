// Raw bytes to the listener, over a real socket, with the limits the server runs with: header
// size, body bounds chosen per route before the body is read, keep-alive and pipelining. Whatever
// comes in, the answer is a whole HTTP/1.1 header and the connection ends once the client
// has gone quiet.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/socle/http.hpp"
#include "plateforme/http/serveur.hpp"

namespace {

void Exiger(bool condition, const char* quoi = "") {
  if (!condition) {
    std::fprintf(stderr, "fuzz http : %s\n", quoi);
    std::abort();
  }
}

plateforme::ServeurHTTP& Serveur() {
  static plateforme::ServeurHTTP* s = [] {
    plateforme::OptionsServeur o;
    o.Adresse = "127.0.0.1:0";
    o.FilsReseau = 1;
    o.FilsTravail = 2;
    // Short, so that a request the input leaves unfinished cannot hold the run.
    o.DelaiEntetes = std::chrono::milliseconds(300);
    o.DelaiCorps = std::chrono::milliseconds(300);
    o.DelaiInactivite = std::chrono::milliseconds(300);
    o.EntetesMax = 2048;
    o.OptionsPour = [](std::string_view, std::string_view chemin) {
      OptionsRoute r;
      if (chemin.starts_with("/petit")) {
        r.CorpsMax = 16;
        r.MessageTropVolumineux = "trop gros";
      }
      return r;
    };
    auto* serveur = new plateforme::ServeurHTTP(o, [](Reponse& w, const Requete& r) {
      (void)r.ParametreRequete("q");
      (void)r.Cookie("velkor_session");
      w.DefinirEnTete("Content-Type", "text/plain");
      w.Ecrire(r.Methode + " " + r.Chemin + " " + std::to_string(r.Corps.size()) + "\n");
    });
    Exiger(serveur->Ecouter().has_value());
    serveur->Demarrer();
    return serveur;
  }();
  return *s;
}

// The first answer is whole: a status line in range and the end of its header. Later answers are
// not split apart here, since the length of a HEAD answer's body is announced but not sent.
void VerifierReponse(std::string_view recu) {
  if (recu.empty()) { return; }  // a client that left before one request was whole gets nothing
  Exiger(recu.starts_with("HTTP/1.1 ") && recu.size() >= 12, "ligne de statut");
  const int statut = std::atoi(std::string(recu.substr(9, 3)).c_str());
  Exiger(statut >= 100 && statut <= 599, "statut");
  Exiger(recu.find("\r\n\r\n") != std::string_view::npos, "fin d'en-tête");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const unsigned short port = Serveur().Port();
  // The server closes first, so each connection leaves a TIME_WAIT on its side for a minute: at
  // this rate one source address would run out of ports. Every 127.x.y.z is this machine, and the
  // port is chosen at connect time, against the whole address pair.
  static std::uint32_t source = 0;
  int fd = -1;
  for (int essai = 0;; ++essai) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    Exiger(fd >= 0, "socket");
    int oui = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &oui, sizeof oui);
    sockaddr_in de{};
    de.sin_family = AF_INET;
    de.sin_addr.s_addr = htonl((127u << 24) | (2u + source++ % (1u << 22)));
    Exiger(::bind(fd, reinterpret_cast<sockaddr*>(&de), sizeof de) == 0, "bind");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) { break; }
    const int e = errno;
    ::close(fd);
    // A refused connection means the listener stopped accepting: that is a finding. Running out
    // of local addresses is this machine's, not the server's.
    Exiger(e != ECONNREFUSED, "le serveur n'accepte plus de connexion");
    Exiger(essai < 100, std::strerror(e));
    ::usleep(10000);
  }
  int un = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
  for (std::size_t envoye = 0; envoye < taille;) {
    const ssize_t n = ::send(fd, donnees + envoye, taille - envoye, MSG_NOSIGNAL);
    if (n <= 0) { break; }  // the server may end the connection before it has read everything
    envoye += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string recu;
  const auto echeance = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    const auto reste =
        std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
    // A connection the server keeps after the client has finished and gone quiet is a fault.
    Exiger(reste.count() > 0, "connexion gardée après la fin du client");
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(reste.count())) <= 0) { continue; }
    char tampon[8192];
    const ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n <= 0) { break; }
    recu.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  VerifierReponse(recu);
  return 0;
}
