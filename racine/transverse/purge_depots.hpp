#pragma once
// The server's own purge of expired reservations, every hour for the life of the process, beside
// the administrators' route. Every process runs its own: the purge frees each record by a
// conditional write, so that two of them at once remove each reservation once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "internal/socle/contexte.hpp"

namespace solo { struct PurgeDesReservations; }

using HorlogeDesDepots = std::function<std::chrono::system_clock::time_point()>;  // empty: the system's clock

// One purge at `maintenant`, with its log line when it purged or failed.
void purgerDepotsExpires(const solo::PurgeDesReservations& purge, const Contexte& ctx,
                         std::chrono::system_clock::time_point maintenant);

// Its own thread, which purges at once and then at each period. It stops, and its thread is
// joined, when it is destroyed, without waiting for the period. The purge it runs outlives it.
class PurgeDesDepots {
 public:
  PurgeDesDepots(const solo::PurgeDesReservations& purge, const Contexte& ctx, HorlogeDesDepots horloge,
                 std::chrono::steady_clock::duration periode);
  PurgeDesDepots(const PurgeDesDepots&) = delete;
  PurgeDesDepots& operator=(const PurgeDesDepots&) = delete;
  // Stops the thread and joins it, a purge under way being let to finish.
  void Arreter();

 private:
  void tourner(std::stop_token arret);

  const solo::PurgeDesReservations& purge_;
  Contexte ctx_;
  HorlogeDesDepots horloge_;
  std::chrono::steady_clock::duration periode_;
  std::mutex mu_{};
  std::condition_variable_any reveil_{};
  std::jthread fil_{};  // last: it starts once everything it reads is built, and stops first
};

std::unique_ptr<PurgeDesDepots> purgerLesDepotsExpires(
    const solo::PurgeDesReservations& purge, const Contexte& ctx, HorlogeDesDepots horloge = {},
    std::chrono::steady_clock::duration periode = std::chrono::hours(1));
