#include "plateforme/http/arret.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <utility>

namespace plateforme::ecoute {

Arret::Arret(net::io_context& controle, Partage& srv, std::function<void()> fermerEcoute,
             std::function<void(BilanArret)> fini)
    : srv_(srv),
      controle_(controle),
      fermerEcoute_(std::move(fermerEcoute)),
      fini_(std::move(fini)),
      finPreavis_(controle),
      borne_(controle),
      veille_(controle) {}

void Arret::Commencer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance) {
  if (srv_.fermeture.exchange(true)) { return; }
  net::post(controle_, [this, preavis, echeance] {
    borne_.expires_at(echeance);
    borne_.async_wait([this](beast::error_code ec) {
      if (!ec) { Couper(); }
    });
    // Without a lead time the idle connections close at once: whoever stops the server has already
    // stopped the traffic (a preStop sleep).
    if (preavis.count() <= 0) { return FinirPreavis(); }
    finPreavis_.expires_at(std::min(std::chrono::steady_clock::now() + preavis, echeance));
    finPreavis_.async_wait([this](beast::error_code ec) {
      if (!ec) { FinirPreavis(); }
    });
  });
}

// A balancer has stopped sending by now: the idle kept connections close, and new connections are
// refused; those busy are served to their end. In between, a balancer that has not yet seen the
// readiness probe fail still sends on the kept connections it holds: closed under it, the request
// it just wrote there would be lost.
void Arret::FinirPreavis() {
  srv_.inactivesFermees += srv_.registre.FinirInactives();
  fermerEcoute_();
  Veiller();
}

// Once the listener is closed, the stop is over when the last connection has gone.
void Arret::Veiller() {
  if (srv_.connexions.load() == 0) { return Terminer(); }
  veille_.expires_after(std::chrono::milliseconds(10));
  veille_.async_wait([this](beast::error_code ec) {
    if (!ec) { Veiller(); }
  });
}

// The bound: every connection left closes, whatever it was doing, shut down from here as a loop may
// be busy; each closes its socket once free. Serving ends now: the peers have seen the end. A
// handler still running goes on, but its answer has nowhere to go.
void Arret::Couper() {
  fermerEcoute_();
  auto restantes = srv_.registre.Ouvertes();
  coupees_ += restantes.size();
  for (auto& c : restantes) { c->Evincer(); }
  Terminer();
}

void Arret::Terminer() {
  finPreavis_.cancel();
  borne_.cancel();
  veille_.cancel();
  if (termine_) { return; }
  termine_ = true;
  fini_(BilanArret{.Reponses = srv_.reponsesPendantLArret.load(), .InactivesServies = srv_.inactivesServies.load(),
                   .Inactives = srv_.inactivesFermees.load(), .Coupees = coupees_,
                   .HandlersEnCours = srv_.handlers.load()});
}

}  // namespace plateforme::ecoute
