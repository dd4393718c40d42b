/*
 * Sends log lines through a plain function into one process-wide buffer, which a new capture
 * empties before redirecting the logger and Lignes copies under its mutex.
 */
#include "tests/support/journal_capture.hpp"

#include <mutex>
#include <string_view>

#include "internal/socle/journal.hpp"

namespace {

// The logger takes a plain function: what it collects has to live outside any object.
struct Tampon {
  std::mutex mu{};
  std::vector<std::string> lignes{};
};
Tampon& tampon() {
  static Tampon t;
  return t;
}

void collecter(std::string_view ligne) {
  // Only the sample date's length counts: 20 characters are cut, and a shorter line is kept whole.
  constexpr std::size_t kPrefixe = std::string_view("2026/12/15 08:04:05 ").size();
  if (ligne.size() >= kPrefixe) { ligne.remove_prefix(kPrefixe); }
  std::lock_guard verrou(tampon().mu);
  tampon().lignes.emplace_back(ligne);
}

}  // namespace

CaptureJournal::CaptureJournal() {
  {
    std::lock_guard verrou(tampon().mu);
    tampon().lignes.clear();
  }
  RedirigerJournal(&collecter);
}

CaptureJournal::~CaptureJournal() { RedirigerJournal(nullptr); }

std::vector<std::string> CaptureJournal::Lignes() const {
  std::lock_guard verrou(tampon().mu);
  return tampon().lignes;
}
