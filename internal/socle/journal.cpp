#include "internal/socle/journal.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"

namespace {

// One write(2) per line: concurrent writers never interleave their lines.
void versErreurStandard(std::string_view ligne) {
  std::string tampon(ligne);
  tampon.push_back('\n');
  std::string_view reste = tampon;
  while (!reste.empty()) {
    ssize_t n = ::write(STDERR_FILENO, reste.data(), reste.size());
    if (n < 0) {
      if (errno == EINTR) { continue; }
      return;
    }
    reste.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::atomic<SortieJournal> sortie{&versErreurStandard};

std::string prefixe() {
  std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  char texte[32];
  std::size_t n = std::strftime(texte, sizeof texte, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(texte, n);
}

}  // namespace

void JournalLigne(std::string_view ligne) {
  // A line that already ends with a newline does not get a second one.
  if (!ligne.empty() && ligne.back() == '\n') { ligne.remove_suffix(1); }
  std::string complete = prefixe();
  complete.append(ligne);
  sortie.load(std::memory_order_acquire)(complete);
}

void JournalFatalLigne(std::string_view ligne) {
  JournalLigne(ligne);
  std::exit(1);
}

void Journaliser(const Requete& r, const Erreur& e) { Journal("{} {} : {}", r.Methode, r.Chemin, e.Message()); }

void RedirigerJournal(SortieJournal s) { sortie.store(s ? s : &versErreurStandard, std::memory_order_release); }
