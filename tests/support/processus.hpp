#pragma once
// The real binary run as a child process, and a TCP relay that can make a peer stall or hang up.
// Every wait is bounded: a child that never says the awaited line fails the test instead of hanging it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_http.hpp"

namespace soutien {

// A TCP port on 127.0.0.1 that was free a moment ago (bound, then released), out of the range the
// system hands out to port 0 and outgoing connections.
unsigned short PortLibre();

// `binaire` started with exactly the environment `env` ("NOM=valeur") and the command-line
// `arguments`; its standard error is read line by line. Killed when this goes away, unless it has
// ended already.
class Processus {
 public:
  Processus(const std::string& binaire, std::vector<std::string> env, std::vector<std::string> arguments = {});
  ~Processus();
  Processus(const Processus&) = delete;
  Processus& operator=(const Processus&) = delete;

  // The lines written so far, waiting until one contains `attendu`, the child closes its standard
  // error, or the time is up.
  std::vector<std::string> LignesJusqua(const std::string& attendu,
                                        std::chrono::milliseconds delai = std::chrono::seconds(10));
  // Every line, once the child has closed its standard error (or the time is up).
  std::vector<std::string> ToutesLesLignes(std::chrono::milliseconds delai = std::chrono::seconds(10));
  // Exit status, waiting at most `delai`; -1 when still running.
  int Statut(std::chrono::milliseconds delai);
  // Sends `signal` to the child, unless it has ended already.
  void Signaler(int signal);
  // What /proc/<pid>/ shows of it.
  pid_t Pid() const { return pid_; }

 private:
  bool lire(std::chrono::steady_clock::time_point fin);  // false at end of file or time up

  pid_t pid_ = -1;
  int lecture_ = -1;
  bool fini_ = false;
  bool eof_ = false;
  std::string reste_{};
  std::vector<std::string> lignes_{};
};

// A client to 127.0.0.1:port, retried while the listener is not open yet.
ClientHTTP ConnecterAuServeur(unsigned short port, std::chrono::milliseconds delai = std::chrono::seconds(5));

// The texts of the lines without the logger's "YYYY/MM/DD HH:MM:SS " prefix (checked as it goes).
std::vector<std::string> SansPrefixe(const std::vector<std::string>& lignes);

// Listens on 127.0.0.1 and relays every connection to 127.0.0.1:cible, on one thread with poll().
class Relais {
 public:
  explicit Relais(unsigned short cible);
  ~Relais();
  Relais(const Relais&) = delete;
  Relais& operator=(const Relais&) = delete;

  unsigned short Port() const { return port_; }
  // Connections stay open and new ones are accepted, but no byte goes through either way.
  void Suspendre();
  // Every open connection is closed, and every new one as soon as it is accepted.
  void Refuser();
  // Bytes flow again, those held while suspended included.
  void Retablir();
  // Connections relayed right now.
  int Ouvertes();

 private:
  enum class Mode { Passe, Suspendu, Refuse };
  struct Paire {
    int client = -1, serveur = -1;
  };
  void changer(Mode m);  // returns once the relay thread has applied it
  void boucle();
  void fermer(Paire& p);

  unsigned short cible_ = 0;
  unsigned short port_ = 0;
  int ecoute_ = -1;
  int reveil_[2] = {-1, -1};
  std::mutex mu_{};
  std::condition_variable applique_{};
  Mode demande_ = Mode::Passe;
  long generationDemandee_ = 0, generationAppliquee_ = 0;
  bool arret_ = false;
  int ouvertes_ = 0;
  std::thread fil_{};
};

}  // namespace soutien
