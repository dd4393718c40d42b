#pragma once
// Node.js scripts of tests/pairs: a local peer started by a test and stopped with it (the script
// prints "pret <port>" once it listens and leaves when its standard input closes), or a script run
// to its end, whose printed lines the test reads.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PairNode {
 public:
  // `node tests/pairs/<script> args...`, found through PATH; waits at most `attente` for its port.
  static std::expected<std::unique_ptr<PairNode>, std::string> Demarrer(
      std::string_view script, const std::vector<std::string>& args,
      std::chrono::milliseconds attente = std::chrono::seconds(15));
  // Closes the peer's standard input; a peer still there after two seconds is killed.
  ~PairNode();
  PairNode(const PairNode&) = delete;
  PairNode& operator=(const PairNode&) = delete;

  int Port() const { return port_; }

 private:
  PairNode(pid_t pid, int entree, int sortie, int port) : pid_(pid), entree_(entree), sortie_(sortie), port_(port) {}
  pid_t pid_ = -1;
  int entree_ = -1;
  int sortie_ = -1;
  int port_ = 0;
};

// What a script run to its end printed, and how it ended.
struct SortieNode {
  int Statut = -1;  // its exit status; -1 when a signal ended it
  std::vector<std::string> Lignes{};  // its standard output, line by line
};

// `node tests/pairs/<script> args...`, found through PATH, with this process's environment; its
// standard error goes to the test's. A script still running after `delai` is killed, and that is
// the error, with what it had printed.
std::expected<SortieNode, std::string> ExecuterNode(std::string_view script, const std::vector<std::string>& args,
                                                    std::chrono::milliseconds delai);

// tests/pairs in the source tree.
std::string DossierPairs();
