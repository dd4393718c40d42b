#pragma once
// The graceful stop, on the control loop. From its start every answer ends its connection. For the
// lead time the listener keeps accepting and idle kept connections stay open, so that what a balancer
// still sends on them is served; then the listener closes and so do the connections still idle.
// Serving ends when no connection is left, or at the bound, where those left are closed whatever
// they were doing.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

#include "plateforme/http/connexion.hpp"
#include "plateforme/http/reglages.hpp"

namespace plateforme::ecoute {

class Arret {
 public:
  // `fermerEcoute`: no new connection from now on; `fini`: serving is over, with what the stop did.
  Arret(net::io_context& controle, Partage& srv, std::function<void()> fermerEcoute,
        std::function<void(BilanArret)> fini);

  // Once, from any thread; again does nothing.
  void Commencer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance);

 private:
  void FinirPreavis();
  void Veiller();
  void Couper();
  void Terminer();

  Partage& srv_;
  net::io_context& controle_;
  std::function<void()> fermerEcoute_;
  std::function<void(BilanArret)> fini_;
  net::steady_timer finPreavis_, borne_, veille_;
  std::size_t coupees_ = 0;  // control loop only
  bool termine_ = false;     // the same
};

}  // namespace plateforme::ecoute
