#pragma once
// The measurements' store beside the composite repository: its purge, at start-up and then daily
// while the process runs, and its route group.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/mesures/mesures_cablage.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// One purge of what was received more than 30 days before `maintenant`, with its log line.
void purgerMesuresReculees(const Contexte& ctx, mesures::Depot& depot, mesures::Instant maintenant);

// The daily purge: its own thread, which purges at each period with the cutoff of that moment. It
// stops, and its thread is joined, when it is stopped or destroyed, without waiting for the period.
class PurgeQuotidienne {
 public:
  PurgeQuotidienne(const Contexte& ctx, mesures::Depot& depot, mesures::Horloge horloge,
                   std::chrono::steady_clock::duration periode);
  PurgeQuotidienne(const PurgeQuotidienne&) = delete;
  PurgeQuotidienne& operator=(const PurgeQuotidienne&) = delete;
  void Arreter();

 private:
  void tourner(std::stop_token arret);

  Contexte ctx_;
  mesures::Depot& depot_;
  mesures::Horloge horloge_;
  std::chrono::steady_clock::duration periode_;
  std::mutex mu_{};
  std::condition_variable_any reveil_{};
  std::jthread fil_{};  // last: it starts once everything it reads is built, and stops first
};

// Purges at once on the calling thread, then starts the daily purge. The server keeps what it
// returns for the life of the process; tests stop it by destroying it.
std::unique_ptr<PurgeQuotidienne> purgerLesMesures(
    const Contexte& ctx, mesures::Depot& depot, mesures::Horloge horloge = {},
    std::chrono::steady_clock::duration periode = std::chrono::hours(24));

// Step 34 of the route table: the measurements group over the server's store.
void enregistrerRoutesMesures(Multiplexeur& mux, Serveur& s);
