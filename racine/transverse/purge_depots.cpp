/*
 * Purges expired reservations on a thread of its own, first as soon as the object is built, then
 * once per period. The thread sleeps on a condition variable tied to its stop token, so a stop
 * cuts the wait short but not a purge under way. A purge that fails is logged and the loop goes
 * on.
 */
#include "racine/transverse/purge_depots.hpp"

#include <utility>

#include "internal/socle/journal.hpp"
#include "internal/solo/purge_reservations.hpp"

void purgerDepotsExpires(const solo::PurgeDesReservations& purge, const Contexte& ctx,
                         std::chrono::system_clock::time_point maintenant) {
  auto bilan = purge.Purger(ctx, maintenant);
  // Without a report there are no counts to read below, so the failure ends the call.
  if (!bilan) { return Journal("dépôts expirés : purge impossible : {}", bilan.error().Message()); }
  if (bilan->Purges > 0) { Journal("dépôts expirés : {} réservation(s) purgée(s)", bilan->Purges); }
  for (const auto& [cle, erreur] : bilan->Echecs) { Journal("⚠ dépôt expiré {} non purgé : {}", cle, erreur); }
}

PurgeDesDepots::PurgeDesDepots(const solo::PurgeDesReservations& purge, const Contexte& ctx, HorlogeDesDepots horloge,
                               std::chrono::steady_clock::duration periode)
    : purge_(purge), ctx_(ctx), horloge_(std::move(horloge)), periode_(periode), fil_([this](std::stop_token arret) {
        tourner(std::move(arret));
      }) {}

void PurgeDesDepots::Arreter() {
  // The joinable test lets Arreter be called twice, or before the destructor.
  fil_.request_stop();
  if (fil_.joinable()) { fil_.join(); }
}

void PurgeDesDepots::tourner(std::stop_token arret) {
  auto prochaine = std::chrono::steady_clock::now();
  std::unique_lock verrou(mu_);
  // Nothing ever notifies: the wait ends at the period, or at once when a stop is asked for.
  while (!reveil_.wait_until(verrou, arret, prochaine, [] { return false; }) && !arret.stop_requested()) {
    // A failed purge is not retried before the next period.
    purgerDepotsExpires(purge_, ctx_, horloge_ ? horloge_() : std::chrono::system_clock::now());
    // Counted from the previous due time, not from now, so the purge's own duration does not shift
    // the schedule; a purge longer than the period is followed at once by the next.
    prochaine += periode_;
  }
}

std::unique_ptr<PurgeDesDepots> purgerLesDepotsExpires(const solo::PurgeDesReservations& purge, const Contexte& ctx,
                                                       HorlogeDesDepots horloge,
                                                       std::chrono::steady_clock::duration periode) {
  return std::make_unique<PurgeDesDepots>(purge, ctx, std::move(horloge), periode);
}
