#include "plateforme/http/ecriture.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <utility>

#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

namespace {

namespace net = boost::asio;
using boost::beast::error_code;

// What the rest of a body read back from disk takes of memory at once.
constexpr std::size_t kMorceau = 64 * 1024;

struct EcritureDuReste : std::enable_shared_from_this<EcritureDuReste> {
  EcritureDuReste(boost::beast::tcp_stream& f, Sortie& s, std::function<void(error_code)> fin_)
      : flux(f), sortie(s), fin(std::move(fin_)) {}

  void Suivant() {
    auto lu = sortie.reste->Lire(morceau);
    if (!lu) {
      // The header already went out: the answer cannot be whole, and the connection ends.
      Journal("http: réponse interrompue, lecture de son corps sur disque : errno {}", lu.error());
      return fin(net::error::make_error_code(net::error::broken_pipe));
    }
    if (*lu == 0) {
      sortie.reste.reset();
      return net::async_write(flux, net::buffer(sortie.partage.data(), sortie.partage.size()),
                              [self = shared_from_this()](error_code ec, std::size_t) { self->fin(ec); });
    }
    net::async_write(flux, net::buffer(morceau.data(), *lu), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) { return self->fin(ec); }
      self->Suivant();
    });
  }

  boost::beast::tcp_stream& flux;
  Sortie& sortie;
  std::function<void(error_code)> fin;
  std::array<char, kMorceau> morceau{};
};

}  // namespace

void EcrireSortie(boost::beast::tcp_stream& flux, Sortie& sortie, std::function<void(error_code)> fin) {
  if (!sortie.reste) {
    std::array<net::const_buffer, 3> morceaux{net::buffer(sortie.tete), net::buffer(sortie.corps),
                                              net::buffer(sortie.partage.data(), sortie.partage.size())};
    return net::async_write(flux, morceaux, [fin = std::move(fin)](error_code ec, std::size_t) { fin(ec); });
  }
  auto suite = std::make_shared<EcritureDuReste>(flux, sortie, std::move(fin));
  std::array<net::const_buffer, 2> tete{net::buffer(sortie.tete), net::buffer(sortie.corps)};
  net::async_write(flux, tete, [suite](error_code ec, std::size_t) {
    if (ec) { return suite->fin(ec); }
    suite->Suivant();
  });
}

}  // namespace plateforme::ecoute
