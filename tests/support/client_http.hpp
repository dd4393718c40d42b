#pragma once
// A small blocking HTTP/1.1 client over real sockets, and a server started for one test.
// Every wait is bounded, so a server that never answers fails the test instead of hanging it.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/http_fwd.hpp"
#include "plateforme/http/serveur.hpp"

namespace soutien {

using EnTetesHTTP = std::vector<std::pair<std::string, std::string>>;

struct ReponseHTTP {
  int Statut = 0;
  std::string Raison{};
  EnTetesHTTP EnTetes{};  // in arrival order, names as sent
  std::string Corps{};

  // First value of a header, names compared without letter case; empty when absent.
  std::string EnTete(std::string_view nom) const;
  bool AEnTete(std::string_view nom) const;
  // Every value of a header, in order (Set-Cookie).
  std::vector<std::string> Valeurs(std::string_view nom) const;
};

class ClientHTTP {
 public:
  // Connects to 127.0.0.1:port; each send and each whole answer waits at most `delai`.
  explicit ClientHTTP(unsigned short port, std::chrono::milliseconds delai = std::chrono::seconds(5));
  ~ClientHTTP();
  ClientHTTP(ClientHTTP&& autre) noexcept;
  ClientHTTP& operator=(ClientHTTP&& autre) noexcept;
  ClientHTTP(const ClientHTTP&) = delete;
  ClientHTTP& operator=(const ClientHTTP&) = delete;

  bool Connecte() const { return fd_ >= 0; }
  std::expected<void, std::string> EnvoyerBrut(std::string_view octets);
  // Reads one answer. `head`: the request was HEAD, so no body follows. Interim "100 Continue"
  // answers are skipped unless `garderInterim`.
  std::expected<ReponseHTTP, std::string> Lire(bool head = false, bool garderInterim = false);
  // Sends one request, adding Host and Content-Length when they are missing, and reads its answer
  // (noted for the check of every answer against the API reference when VELKOR_TEST_REPONSES asks).
  std::expected<ReponseHTTP, std::string> Envoyer(std::string_view methode, std::string_view cible,
                                                  const EnTetesHTTP& entetes = {}, std::string_view corps = {});
  // True when the server ends the connection within `attente` without sending anything more.
  bool FermeParLeServeur(std::chrono::milliseconds attente);
  void Fermer();

 private:
  std::expected<ReponseHTTP, std::string> envoyer(std::string_view methode, std::string_view cible,
                                                  const EnTetesHTTP& entetes, std::string_view corps);
  std::expected<void, std::string> Remplir(std::chrono::steady_clock::time_point echeance);
  std::expected<std::string, std::string> LireLigne(std::chrono::steady_clock::time_point echeance);
  std::expected<std::string, std::string> LireOctets(std::size_t n, std::chrono::steady_clock::time_point echeance);

  int fd_ = -1;
  std::chrono::milliseconds delai_{};
  std::string tampon_{};
  bool fin_ = false;  // the server closed its side
};

// A server on 127.0.0.1 and an ephemeral port, serving `racine` on background threads until the
// object is destroyed. Throws when it cannot listen.
class ServeurDeTest {
 public:
  explicit ServeurDeTest(Handler racine, plateforme::OptionsServeur options = {});
  ~ServeurDeTest();

  unsigned short Port() const { return port_; }
  ClientHTTP Client(std::chrono::milliseconds delai = std::chrono::seconds(5)) const;
  // One request on a fresh connection.
  std::expected<ReponseHTTP, std::string> Envoyer(std::string_view methode, std::string_view cible,
                                                  const EnTetesHTTP& entetes = {}, std::string_view corps = {}) const;
  plateforme::ServeurHTTP& Serveur() { return *serveur_; }

 private:
  std::unique_ptr<plateforme::ServeurHTTP> serveur_;
  unsigned short port_ = 0;
};

// A socket connected to 127.0.0.1:`port`, for a test that speaks raw bytes; -1 when the connect
// fails. `tamponDEnvoi` and `tamponDeReception`, when set, bound its buffers before the connect, as
// the window is agreed then (a small receive buffer keeps an answer the client does not take in
// the server).
int SocketVers(unsigned short port, int tamponDEnvoi = 0, int tamponDeReception = 0);

}  // namespace soutien
