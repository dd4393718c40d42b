/*
 * Deletes measurements past their retention and mounts the measurements' routes. A first purge
 * runs on the caller's thread, then a dedicated thread repeats it at each period until a stop is
 * asked for. Both go through the same purge function, which logs a failure and returns normally,
 * so a failed purge never ends the loop.
 */
#include "racine/transverse/mesures.hpp"

#include <utility>

#include "internal/mesures/mesures_handlers.hpp"
#include "internal/socle/journal.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

// An unset clock, the default of purgerLesMesures, falls back to the system's.
mesures::Instant lire(const mesures::Horloge& h) { return h ? h() : std::chrono::system_clock::now(); }

}  // namespace

void purgerMesuresReculees(const Contexte& ctx, mesures::Depot& depot, mesures::Instant maintenant) {
  // With a retention of 30 days, a purge run on 31 March at 10:00 cuts at 1 March, 10:00.
  const auto limite = maintenant - std::chrono::days(mesures::RetentionJours);
  auto n = depot.Purger(ctx, limite);
  if (!n) { return Journal("mesures: purge impossible: {}", n.error().Message()); }
  if (*n > 0) { Journal("mesures: {} ligne(s) au-delà de {} jours retirée(s)", *n, mesures::RetentionJours); }
}

PurgeQuotidienne::PurgeQuotidienne(const Contexte& ctx, mesures::Depot& depot, mesures::Horloge horloge,
                                   std::chrono::steady_clock::duration periode)
    : ctx_(ctx), depot_(depot), horloge_(std::move(horloge)), periode_(periode), fil_([this](std::stop_token arret) {
        tourner(std::move(arret));
      }) {}

void PurgeQuotidienne::Arreter() {
  fil_.request_stop();
  // Once joined, the thread is no longer joinable, so a second call does nothing.
  if (fil_.joinable()) { fil_.join(); }
}

void PurgeQuotidienne::tourner(std::stop_token arret) {
  auto prochaine = std::chrono::steady_clock::now() + periode_;
  std::unique_lock verrou(mu_);
  // Nothing ever notifies: the wait ends at the period, or at once when a stop is asked for.
  while (!reveil_.wait_until(verrou, arret, prochaine, [] { return false; }) && !arret.stop_requested()) {
    // A failed purge is not retried before the next period.
    purgerMesuresReculees(ctx_, depot_, lire(horloge_));
    // Counted from the previous deadline, not from now, so the time a purge takes does not
    // accumulate as drift.
    prochaine += periode_;
  }
}

std::unique_ptr<PurgeQuotidienne> purgerLesMesures(const Contexte& ctx, mesures::Depot& depot, mesures::Horloge horloge,
                                                   std::chrono::steady_clock::duration periode) {
  // Must come before the next line, which moves the clock away.
  purgerMesuresReculees(ctx, depot, lire(horloge));
  return std::make_unique<PurgeQuotidienne>(ctx, depot, std::move(horloge), periode);
}

void enregistrerRoutesMesures(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<mesures::Handlers>(mesures::Handlers{.Depot = *s.mesures, .Quotas = *s.depot});
  multiplexeurQuiRetient m(mux, groupe);
  mesures::EnregistrerRoutesMesures(m, *groupe, s);
}
