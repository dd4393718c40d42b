/*
 * Turns SIGTERM or SIGINT into a bounded stop of the process. A watcher thread waits for the
 * signals; once Armer has given it a drain callback, the first signal fixes a deadline under the
 * mutex and runs that callback. finirArret then closes what stood behind the listener, logs the
 * totals and exits with success. Meanwhile the watcher keeps waiting, so a second signal or an
 * overrun ends the process first. Every exit here is _Exit, which runs no destructors or atexit
 * handlers.
 */
#include "racine/arret.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "internal/socle/journal.hpp"
#include "plateforme/http/serveur.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/transverse/mesures.hpp"
#include "racine/transverse/purge_depots.hpp"

namespace {

using Horloge = std::chrono::steady_clock;

// Once the bound has passed, the steps after the listener's drain are quick; a stop still running
// this long after it is stuck, and the process ends without it.
constexpr auto kGraceApresDelai = std::chrono::seconds(2);

// The constructor blocks this set and Surveiller waits on it; the two uses must match, since a
// signal blocked but not waited for would stay pending unseen.
sigset_t signauxDArret() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGINT);
  return s;
}

std::string_view nomDuSignal(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::optional<std::chrono::milliseconds> secondesDepuisEnv(std::string_view brut) {
  const auto point = brut.find('.');
  const std::string_view entiers = brut.substr(0, point);
  const std::string_view decimales = point == std::string_view::npos ? std::string_view() : brut.substr(point + 1);
  // Refuses "", ".5" and "5."; five digits at most also keep ms far from overflow, even with a
  // 32-bit long.
  if (entiers.empty() || entiers.size() > 5 || decimales.size() > 3 ||
      (point != std::string_view::npos && decimales.empty())) {
    return std::nullopt;
  }
  long ms = 0;
  for (char c : entiers) {
    if (c < '0' || c > '9') { return std::nullopt; }
    ms = ms * 10 + (c - '0');
  }
  ms *= 1000;
  // Weight of the first decimal in milliseconds, divided by ten at each digit: "12.25" gives 12000
  // + 2*100 + 5*10 = 12250.
  long poids = 100;
  for (char c : decimales) {
    if (c < '0' || c > '9') { return std::nullopt; }
    ms += (c - '0') * poids;
    poids /= 10;
  }
  if (ms > 86'400'000) { return std::nullopt; }
  return std::chrono::milliseconds(ms);
}

DelaisArret delaisArretDepuisEnv(const Environnement& env) {
  DelaisArret d;
  if (auto p = secondesDepuisEnv(env("VELKOR_API_ARRET_PREAVIS_S"))) { d.Preavis = *p; }
  if (auto b = secondesDepuisEnv(env("VELKOR_API_ARRET_DELAI_S")); b && b->count() > 0) { d.Delai = *b; }
  return d;
}

SignauxDArret::SignauxDArret() {
  const sigset_t s = signauxDArret();
  // Blocked before the thread starts so that the watcher inherits the mask, which sigwait
  // requires. The watcher keeps this pointer, so the object must live as long as the process.
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  // Never joined: it waits for signals until the process ends.
  std::thread([this] { Surveiller(); }).detach();
}

void SignauxDArret::Armer(std::function<void(std::string_view, Horloge::time_point)> drainer,
                          std::chrono::milliseconds delai) {
  std::lock_guard verrou(mu_);
  drainer_ = std::move(drainer);
  delai_ = delai;
}

std::optional<Horloge::time_point> SignauxDArret::Echeance() const {
  std::lock_guard verrou(mu_);
  return echeance_;
}

void SignauxDArret::Surveiller() {
  const sigset_t s = signauxDArret();
  std::optional<Horloge::time_point> limite;  // once the stop began: the process must have ended by then
  for (;;) {
    int sig = -1;
    if (!limite) {
      if (sigwait(&s, &sig) != 0) { continue; }
    } else {
      // Clamped at zero because a negative timeout fails with EINVAL, not EAGAIN, and the loop
      // would then spin without reaching the forced exit.
      const auto reste = std::max(Horloge::duration::zero(), *limite - Horloge::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(reste).count();
      const timespec attente{static_cast<std::time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      sig = sigtimedwait(&s, nullptr, &attente);
      if (sig < 0) {
        if (errno == EAGAIN && Horloge::now() >= *limite) {
          Journal("arrêt : toujours en cours après son délai — fin immédiate");
          std::_Exit(EXIT_FAILURE);
        }
        // An interrupted wait starts again with a shorter remainder, as limite is a fixed point in
        // time.
        continue;
      }
    }
    std::function<void(std::string_view, Horloge::time_point)> drainer;
    Horloge::time_point echeance;
    {
      std::lock_guard verrou(mu_);
      if (!drainer_) {
        Journal("{} reçu avant l'ouverture de l'écoute — fin immédiate", nomDuSignal(sig));
        // The shell's convention for death by signal: 143 for SIGTERM (15), 130 for SIGINT (2).
        std::_Exit(128 + sig);
      }
      if (echeance_) {
        Journal("{} reçu pendant l'arrêt — fin immédiate", nomDuSignal(sig));
        std::_Exit(128 + sig);
      }
      echeance = Horloge::now() + delai_;
      echeance_ = echeance;
      // Copied so that the call happens outside the lock: a drainer that reads Echeance() would
      // otherwise deadlock on mu_.
      drainer = drainer_;
    }
    // With a delay of 25 s, the forced exit comes 27 s after the signal.
    limite = echeance + kGraceApresDelai;
    drainer(nomDuSignal(sig), echeance);
  }
}

void finirArret(const plateforme::BilanArret& http, FondDuServeur fond, Horloge::time_point debut,
                Horloge::time_point echeance) {
  BilanCourrier courrier;
  if (fond.postier != nullptr) { courrier = fond.postier->Vider(echeance, fond.courrierAuSignal); }
  // Unlike Vider, Arreter and Fermer take no deadline; the watcher's limit is what bounds them.
  if (fond.purge != nullptr) { fond.purge->Arreter(); }
  if (fond.purgeDepots != nullptr) { fond.purgeDepots->Arreter(); }
  std::string base = "dépôt mémoire";
  if (fond.pool != nullptr) { base = fmt::format("pool fermé ({} connexion(s))", fond.pool->Fermer()); }
  Journal(
      "arrêt terminé en {:.1f} s : {} réponse(s) pendant l'arrêt, {} connexion(s) inactive(s) servie(s) pendant "
      "le préavis, {} connexion(s) inactive(s) fermée(s), {} coupée(s) au délai ({} traitement(s) interrompu(s)) ; "
      "courrier : {} envoyé(s), {} non envoyé(s) ; purges arrêtées ; base : {}",
      secondes(Horloge::now() - debut), http.Reponses, http.InactivesServies, http.Inactives, http.Coupees,
      http.HandlersEnCours, courrier.Envoyes, courrier.NonEnvoyes, base);
  // The threads still at work (a handler cut at the bound, a send begun before the stop) are given
  // up with the process: nothing is destroyed under them.
  std::_Exit(EXIT_SUCCESS);
}
