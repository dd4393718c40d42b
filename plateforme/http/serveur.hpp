#pragma once
// The HTTP/1.1 listener. Network threads, one event loop each, do every read and write
// asynchronously, and share the connections: a stalled or slow client never holds a thread. The
// routes marked SansAttente run inline on the thread that read their request, with no hand-off. A
// handler that may block never runs there, as it would hold up every connection of that loop: it
// goes to a worker thread, or waits in a bounded queue for one, and its answer comes back to the
// connection's loop. Routes marked CalculLourd run on a pool of their own, which no wait holds.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/socle/http.hpp"
#include "plateforme/http/reglages.hpp"

namespace plateforme {

class ServeurHTTP {
 public:
  ServeurHTTP(OptionsServeur options, Handler racine);
  ~ServeurHTTP();
  ServeurHTTP(const ServeurHTTP&) = delete;
  ServeurHTTP& operator=(const ServeurHTTP&) = delete;

  // Binds and listens; the error text says why not (address in use, permission, bad address).
  std::expected<void, std::string> Ecouter();
  // The port listened on, useful after asking for port 0.
  unsigned short Port() const;
  // Accepts on the calling thread and serves on the network threads until the listener fails, then
  // returns the error text; after a graceful stop (Drainer), returns an empty text. Listens first
  // if Ecouter was not called.
  std::string Servir();
  // Graceful stop, asked once from any thread while Servir runs, returning at once. From now on
  // every answer ends its connection (Connection: close); requests already received are served to
  // their end. For `preavis` the listener keeps accepting and idle kept connections stay open, so
  // that what a balancer still sends on them is served; then the listener closes, and so do the
  // connections still idle (at once when `preavis` is 0). Serving ends when no connection is left,
  // or at `echeance`, where those left are closed whatever they were doing. Handlers still running
  // then are not waited for.
  void Drainer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance);
  // What the stop did; meaningful once Servir has returned after it.
  BilanArret Bilan() const;
  // Serves on background threads and returns at once (tests).
  void Demarrer();
  // Stops serving, waits for running handlers and joins every thread (tests).
  void Arreter();

  struct Impl;  // defined in serveur.cpp, over the listener's parts

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plateforme
