#pragma once
// The process-wide logger: one line on standard error, prefixed with the local date and time
// ("2026/12/15 08:04:05 "). Lines are written whole, so concurrent requests never interleave them.
#include <fmt/core.h>

#include <string_view>
#include <utility>

class Erreur;
class Requete;

void JournalLigne(std::string_view ligne);
[[noreturn]] void JournalFatalLigne(std::string_view ligne);

template <class... A>
void Journal(fmt::format_string<A...> f, A&&... a) {
  JournalLigne(fmt::format(f, std::forward<A>(a)...));
}
// Writes the line, then ends the process with a failure status.
template <class... A>
[[noreturn]] void JournalFatal(fmt::format_string<A...> f, A&&... a) {
  JournalFatalLigne(fmt::format(f, std::forward<A>(a)...));
}
// A store or service error met while serving a request: the client only gets the route's fixed text.
void Journaliser(const Requete& r, const Erreur& e);

// Where lines go; tests point it at a buffer. Set before the server starts, never while it serves.
using SortieJournal = void (*)(std::string_view ligne_avec_prefixe);
void RedirigerJournal(SortieJournal sortie);
