#include "plateforme/http/ecriture.hpp"

#include <boost/beast/core/buffers_suffix.hpp>
#include <memory>
#include <utility>

namespace plateforme::ecoute {

namespace {

namespace net = boost::asio;
using boost::beast::error_code;

// One write at a time rather than one composed write: each completion is told, so that a client
// that takes its answer slowly but steadily is seen moving.
struct EcritureDeTampons : std::enable_shared_from_this<EcritureDeTampons> {
  EcritureDeTampons(boost::beast::tcp_stream& f, std::array<net::const_buffer, 3> t, Pris p, Fin fin_)
      : flux(f), reste(t), pris(std::move(p)), fin(std::move(fin_)) {}

  void Suivant() {
    if (net::buffer_size(reste) == 0) { return fin({}); }
    flux.async_write_some(reste, [self = shared_from_this()](error_code ec, std::size_t n) {
      if (n > 0) {
        self->reste.consume(n);
        self->pris(n);
      }
      if (ec) { return self->fin(ec); }
      self->Suivant();
    });
  }

  boost::beast::tcp_stream& flux;
  boost::beast::buffers_suffix<std::array<net::const_buffer, 3>> reste;
  Pris pris;
  Fin fin;
};

}  // namespace

void EcrireTout(boost::beast::tcp_stream& flux, std::array<net::const_buffer, 3> tampons, Pris pris, Fin fin) {
  std::make_shared<EcritureDeTampons>(flux, tampons, std::move(pris), std::move(fin))->Suivant();
}

}  // namespace plateforme::ecoute
