#include "plateforme/http/ecriture.hpp"

#include <boost/beast/core/buffers_suffix.hpp>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

namespace {

namespace net = boost::asio;
using boost::beast::error_code;

// What the rest of a body read back from disk takes of memory at once.
constexpr std::size_t kMorceau = 64 * 1024;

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

struct EcritureDuReste : std::enable_shared_from_this<EcritureDuReste> {
  EcritureDuReste(boost::beast::tcp_stream& f, Sortie& s, Pris p, Fin fin_)
      : flux(f), sortie(s), pris(std::move(p)), fin(std::move(fin_)), morceau(kMorceau) {}

  void Suivant() {
    auto lu = sortie.reste->Lire(morceau);
    if (!lu) {
      // The header already went out: the answer cannot be whole, and the connection ends.
      Journal("http: réponse interrompue, lecture de son corps sur disque : errno {}", lu.error());
      return fin(net::error::make_error_code(net::error::broken_pipe));
    }
    if (*lu == 0) {
      sortie.reste.reset();
      return EcrireTout(flux, {net::buffer(sortie.partage.data(), sortie.partage.size())}, pris, fin);
    }
    EcrireTout(flux, {net::buffer(morceau.data(), *lu)}, pris, [self = shared_from_this()](error_code ec) {
      if (ec) { return self->fin(ec); }
      self->Suivant();
    });
  }

  boost::beast::tcp_stream& flux;
  Sortie& sortie;
  Pris pris;
  Fin fin;
  std::vector<char> morceau;
};

}  // namespace

void EcrireTout(boost::beast::tcp_stream& flux, std::array<net::const_buffer, 3> tampons, Pris pris, Fin fin) {
  std::make_shared<EcritureDeTampons>(flux, tampons, std::move(pris), std::move(fin))->Suivant();
}

void EcrireSortie(boost::beast::tcp_stream& flux, Sortie& sortie, Pris pris, Fin fin) {
  if (!sortie.reste) {
    return EcrireTout(flux,
                      {net::buffer(sortie.tete), net::buffer(sortie.corps),
                       net::buffer(sortie.partage.data(), sortie.partage.size())},
                      std::move(pris), std::move(fin));
  }
  auto suite = std::make_shared<EcritureDuReste>(flux, sortie, pris, std::move(fin));
  EcrireTout(flux, {net::buffer(sortie.tete), net::buffer(sortie.corps), net::const_buffer{}}, std::move(pris),
             [suite](error_code ec) {
               if (ec) { return suite->fin(ec); }
               suite->Suivant();
             });
}

}  // namespace plateforme::ecoute
