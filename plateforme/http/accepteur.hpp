#pragma once
// The one place that accepts: it listens, takes each new connection, refuses it over the bound
// (after making room near it), and hands it to a network thread's loop chosen by a balancing policy.
// It runs on the control loop, which nothing else holds up.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "plateforme/http/connexion.hpp"

namespace plateforme::ecoute {

// Which loop takes a new connection.
struct Repartition {
  virtual ~Repartition() = default;
  // The index of the loop, given how many connections each one holds now.
  virtual std::size_t Choisir(std::span<const std::size_t> connexionsParBoucle) = 0;
};

// The loop with the fewest connections; among equals, each in turn.
class MoinsDeConnexions final : public Repartition {
 public:
  std::size_t Choisir(std::span<const std::size_t> connexionsParBoucle) override;

 private:
  std::size_t prochaine_ = 0;  // where the search starts
};

class Accepteur {
 public:
  // `echec`: the listener failed for good, with why.
  Accepteur(net::io_context& controle, Partage& srv, std::vector<std::unique_ptr<Boucle>>& boucles,
            std::unique_ptr<Repartition> repartition, std::function<void(std::string)> echec);

  // Binds and listens on the options' address; the error text says why not.
  std::expected<void, std::string> Ecouter();
  bool Ecoute() const { return accepteur_.is_open(); }
  unsigned short Port() const;
  // Accepts until closed or failed; on the control loop.
  void Accepter();
  // New connections are refused by the system from now on; those accepted are served.
  void Fermer();

 private:
  void Recevoir(tcp::socket s);

  Partage& srv_;
  std::vector<std::unique_ptr<Boucle>>& boucles_;
  std::unique_ptr<Repartition> repartition_;
  std::function<void(std::string)> echec_;
  tcp::acceptor accepteur_;
  net::steady_timer pause_;  // between two tries after a temporary accept failure
  std::chrono::milliseconds attente_{0};
  std::vector<std::size_t> comptes_;
  std::size_t choisie_ = 0;  // the loop of the connection being accepted
  // The 503 over the connection bound, to a client whose origin is not known yet.
  std::string satureAvantLecture_;
};

}  // namespace plateforme::ecoute
