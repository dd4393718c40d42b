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

// Appends the line with what could end it or move the cursor made visible: C0 controls (tab
// aside), DEL, C1 controls and the Unicode line and paragraph separators. No value written into a
// line, wherever it came from, can then forge a line of its own.
void ajouterNeutralise(std::string& sortie, std::string_view ligne) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    const auto u = static_cast<unsigned char>(ligne[i]);
    if (u == '\n') {
      sortie += "\\n";
    } else if (u == '\r') {
      sortie += "\\r";
    } else if ((u < 0x20 && u != '\t') || u == 0x7f) {
      sortie += "\\x";
      sortie.push_back(kHex[u >> 4]);
      sortie.push_back(kHex[u & 0xf]);
    } else if (u == 0xc2 && i + 1 < ligne.size() && static_cast<unsigned char>(ligne[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(ligne[i + 1]) <= 0x9f) {
      const auto c1 = static_cast<unsigned char>(ligne[++i]);
      sortie += "\\u00";
      sortie.push_back(kHex[c1 >> 4]);
      sortie.push_back(kHex[c1 & 0xf]);
    } else if (u == 0xe2 && i + 2 < ligne.size() && ligne[i + 1] == '\x80' &&
               (ligne[i + 2] == '\xa8' || ligne[i + 2] == '\xa9')) {
      sortie += ligne[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      sortie.push_back(ligne[i]);
    }
  }
}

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
  ajouterNeutralise(complete, ligne);
  sortie.load(std::memory_order_acquire)(complete);
}

void JournalFatalLigne(std::string_view ligne) {
  JournalLigne(ligne);
  std::exit(1);
}

void Journaliser(const Requete& r, const Erreur& e) { Journal("{} {} : {}", r.Methode, r.Chemin, e.Message()); }

void RedirigerJournal(SortieJournal s) { sortie.store(s ? s : &versErreurStandard, std::memory_order_release); }
