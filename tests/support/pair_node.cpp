/*
 * Runs Node.js scripts for tests over pipes, in two ways. A peer keeps running: its first output
 * line gives its port, and the object that comes back owns the process and both pipe ends until
 * its destructor stops it. A script run to its end has its whole output gathered first, then its
 * exit status. Both check the installed packages before spawning, and both hold a deadline on the
 * steady clock by recomputing the time left before each poll.
 */
#include "tests/support/pair_node.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

// Sets the descriptor to -1, so closing it a second time does nothing and error paths may close a
// pipe that was never opened.
void Fermer(int& fd) {
  if (fd >= 0) { ::close(fd); }
  fd = -1;
}

// Waits for the child for up to `delai`; true once it is reaped, its status in `statut` if given.
bool Attendre(pid_t pid, std::chrono::milliseconds delai, int* statut = nullptr) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (true) {
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    // waitpid returns 0 while the child still runs. An error other than EINTR, such as no such
    // child, also ends the wait, since waiting longer could not succeed; the status is then -1,
    // which WIFEXITED does not take for a normal exit.
    if (r == pid || (r < 0 && errno != EINTR)) {
      if (statut != nullptr) { *statut = r == pid ? s : -1; }
      return true;
    }
    if (std::chrono::steady_clock::now() >= fin) { return false; }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Gives the child two seconds to leave by itself, then kills it. The second wait reaps it, so that
// no zombie is left behind.
void Arreter(pid_t pid) {
  if (pid <= 0) { return; }
  if (!Attendre(pid, std::chrono::seconds(2))) {
    ::kill(pid, SIGKILL);
    Attendre(pid, std::chrono::seconds(5));
  }
}

// The words of `node tests/pairs/<script> args...`, or why the scripts cannot run.
std::expected<std::vector<std::string>, std::string> ligneDeNode(std::string_view script,
                                                                 const std::vector<std::string>& args) {
  const std::string dossier = DossierPairs();
  // Checked before the spawn so that missing packages give the command to run, and not a module
  // error from Node.
  if (!std::filesystem::exists(dossier + "/node_modules")) {
    return std::unexpected("paquets des pairs de test absents (" + dossier +
                           "/node_modules) : lancer `bash outils/installer.sh`");
  }
  std::vector<std::string> mots{"node", dossier + "/" + std::string(script)};
  mots.insert(mots.end(), args.begin(), args.end());
  return mots;
}

}  // namespace

std::string DossierPairs() { return std::string(VELKOR_SOURCE) + "/tests/pairs"; }

std::expected<std::unique_ptr<PairNode>, std::string> PairNode::Demarrer(std::string_view script,
                                                                         const std::vector<std::string>& args,
                                                                         std::chrono::milliseconds attente) {
  auto commande = ligneDeNode(script, args);
  if (!commande) { return std::unexpected(commande.error()); }
  std::vector<std::string>& mots = *commande;
  std::vector<char*> argv;
  // argv points into the strings of `mots`, which must neither change nor go away before the
  // spawn.
  for (std::string& m : mots) { argv.push_back(m.data()); }
  argv.push_back(nullptr);

  int entree[2] = {-1, -1};
  int sortie[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children the test starts. One that inherited the
  // write end of `entree` would hold the peer's standard input open, and the peer would not see it
  // close. The dup2 copies made for the child do not carry the flag.
  if (::pipe2(entree, O_CLOEXEC) != 0 || ::pipe2(sortie, O_CLOEXEC) != 0) {
    for (int* fd : {&entree[0], &entree[1], &sortie[0], &sortie[1]}) { Fermer(*fd); }
    return std::unexpected(std::string("pipe2 : ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, entree[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Fermer(entree[0]);
  Fermer(sortie[1]);
  if (rc != 0) {
    Fermer(entree[1]);
    Fermer(sortie[0]);
    return std::unexpected(std::string("node introuvable dans PATH : ") + std::strerror(rc));
  }
  // From here the object owns the process and the pipes: each error return below runs the
  // destructor, which stops the peer. The port stays 0 until the announcement is read.
  std::unique_ptr<PairNode> pair(new PairNode(pid, entree[1], sortie[0], 0));

  // The first line is "pret <port>".
  std::string ligne;
  const auto fin = std::chrono::steady_clock::now() + attente;
  // The line may come in pieces, "pre" then "t 8123\n", so reading goes on until a newline is
  // there. A poll that times out comes back to the check of the time left, which ends the wait.
  while (ligne.find('\n') == std::string::npos) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) {
      return std::unexpected("le pair " + std::string(script) + " ne s'est pas annoncé à temps");
    }
    pollfd p{pair->sortie_, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(reste.count()));
    if (n < 0 && errno == EINTR) { continue; }
    if (n <= 0) { continue; }
    char tampon[256];
    const ssize_t lu = ::read(pair->sortie_, tampon, sizeof tampon);
    if (lu <= 0) { return std::unexpected("le pair " + std::string(script) + " s'est arrêté avant de s'annoncer"); }
    ligne.append(tampon, static_cast<std::size_t>(lu));
  }
  // One read may bring more than the first line; what follows the newline is dropped.
  ligne.resize(ligne.find('\n'));
  constexpr std::string_view kPret = "pret ";
  int port = 0;
  // "pret 8123" gives 8123; "pret x" and "pret 0" are refused.
  if (ligne.rfind(kPret, 0) != 0 ||
      std::from_chars(ligne.data() + kPret.size(), ligne.data() + ligne.size(), port).ec != std::errc() || port <= 0) {
    return std::unexpected("annonce inattendue du pair " + std::string(script) + " : " + ligne);
  }
  pair->port_ = port;
  return pair;
}

PairNode::~PairNode() {
  // Closing the input is what asks the peer to leave, so it comes before the wait. Its output is
  // closed last, so that a peer still writing on its way out does not meet a broken pipe.
  Fermer(entree_);
  Arreter(pid_);
  Fermer(sortie_);
}

std::expected<SortieNode, std::string> ExecuterNode(std::string_view script, const std::vector<std::string>& args,
                                                    std::chrono::milliseconds delai) {
  auto mots = ligneDeNode(script, args);
  if (!mots) { return std::unexpected(mots.error()); }
  std::vector<char*> argv;
  for (std::string& m : *mots) { argv.push_back(m.data()); }
  argv.push_back(nullptr);
  int sortie[2] = {-1, -1};
  if (::pipe2(sortie, O_CLOEXEC) != 0) { return std::unexpected(std::string("pipe2 : ") + std::strerror(errno)); }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output alone is redirected; the script shares the test's standard input and standard
  // error.
  posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The end of output is seen once every write end is closed, so this process must let go of its
  // own copy.
  Fermer(sortie[1]);
  if (rc != 0) {
    Fermer(sortie[0]);
    return std::unexpected(std::string("node introuvable dans PATH : ") + std::strerror(rc));
  }

  // Read until the script closes its output, or the time is up.
  std::string lu;
  bool fini = false;
  const auto fin = std::chrono::steady_clock::now() + delai;
  while (!fini) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) { break; }
    pollfd p{sortie[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(reste.count()));
    if (n < 0 && errno == EINTR) { continue; }
    if (n <= 0) { continue; }
    char tampon[4096];
    const ssize_t l = ::read(sortie[0], tampon, sizeof tampon);
    if (l < 0 && errno == EINTR) { continue; }
    if (l <= 0) {
      fini = true;
    } else {
      lu.append(tampon, static_cast<std::size_t>(l));
    }
  }
  Fermer(sortie[0]);
  SortieNode resultat;
  for (std::size_t debut = 0; debut < lu.size();) {
    // A last line without a newline is kept: in "a\nb" the second search finds nothing, nl becomes
    // 3, the size, and "b" is added. A final newline adds no empty line, but empty lines in
    // between are kept.
    const std::size_t nl = std::min(lu.find('\n', debut), lu.size());
    resultat.Lignes.push_back(lu.substr(debut, nl - debut));
    debut = nl + 1;
  }
  int statut = 0;
  // After the output closes, the exit gets a fresh `delai`, so a call can last about twice that
  // long. Without an end of output the script is killed at once.
  if (!fini || !Attendre(pid, delai, &statut)) {
    ::kill(pid, SIGKILL);
    Attendre(pid, std::chrono::seconds(5));
    std::string texte = "le script " + std::string(script) + " n'a pas fini à temps ; il avait écrit :";
    for (const std::string& l : resultat.Lignes) { texte += "\n" + l; }
    return std::unexpected(texte);
  }
  resultat.Statut = WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
  return resultat;
}
