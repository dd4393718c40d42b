#pragma once
// The process's stop on SIGTERM or SIGINT: the readiness probe fails at once, the listener drains
// within a bound, the background work stops, one line says what was drained, and the status is 0.
// A second signal ends the process at once.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "racine/config.hpp"
#include "racine/etat_arret.hpp"
#include "racine/transverse/postier.hpp"

namespace plateforme {
struct BilanArret;
}
namespace pg {
class Pool;
}
class PurgeQuotidienne;
class PurgeDesDepots;

// VELKOR_API_ARRET_PREAVIS_S: how long the listener still accepts, and idle kept connections are
// still served, once the stop begins, so that a balancer that has not yet seen the failed readiness
// probe loses nothing, on a new connection or on one it keeps. VELKOR_API_ARRET_DELAI_S:
// the bound of the whole stop, past which what is left is closed and the process ends anyway.
struct DelaisArret {
  std::chrono::milliseconds Preavis{std::chrono::seconds(5)};
  std::chrono::milliseconds Delai{std::chrono::seconds(25)};
};
// Seconds, whole or with up to three decimals ("5", "0.5"); anything else (a sign, letters, an
// exponent, more than a day) keeps the default. The lead time may be 0, the bound may not.
DelaisArret delaisArretDepuisEnv(const Environnement& env);
std::optional<std::chrono::milliseconds> secondesDepuisEnv(std::string_view brut);

// Watches SIGTERM and SIGINT on a thread of its own for the life of the process. Built first in
// main, before any other thread: it blocks both signals on the calling thread, so every thread
// started afterwards inherits that and none of them is ended by the signal.
class SignauxDArret {
 public:
  SignauxDArret();
  SignauxDArret(const SignauxDArret&) = delete;
  SignauxDArret& operator=(const SignauxDArret&) = delete;

  // From now on the first signal calls `drainer` with the signal's name and the stop's deadline,
  // on the watcher's thread (it must return at once). A second signal, or a stop still running a
  // moment after its deadline, ends the process at once with a failure status. Until Armer, a
  // signal ends the process at once, as there is nothing to drain yet.
  void Armer(std::function<void(std::string_view signal, std::chrono::steady_clock::time_point echeance)> drainer,
             std::chrono::milliseconds delai);
  // The deadline of the stop under way (set before `drainer` is called).
  std::optional<std::chrono::steady_clock::time_point> Echeance() const;

 private:
  void Surveiller();

  mutable std::mutex mu_{};
  std::function<void(std::string_view, std::chrono::steady_clock::time_point)> drainer_{};  // under mu_
  std::chrono::milliseconds delai_{};                                                      // under mu_
  std::optional<std::chrono::steady_clock::time_point> echeance_{};                        // under mu_
};

// What the stop closes once the listener is drained; any may be absent (no PostgreSQL, no mailer
// that really sends). The queue is the server record's.
struct FondDuServeur {
  postierDuCourrier* postier = nullptr;
  PurgeQuotidienne* purge = nullptr;
  PurgeDesDepots* purgeDepots = nullptr;
  pg::Pool* pool = nullptr;
  BilanCourrier courrierAuSignal{};  // the mail queue's totals when the stop began
};

// After the listener's drain: the mail queue is given what is left of the bound, the purges stop,
// the pool closes; then one line says what was drained, and the process ends with status 0.
[[noreturn]] void finirArret(const plateforme::BilanArret& http, FondDuServeur fond,
                             std::chrono::steady_clock::time_point debut,
                             std::chrono::steady_clock::time_point echeance);
