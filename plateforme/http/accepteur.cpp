#include "plateforme/http/accepteur.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <string_view>
#include <utility>

#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

namespace {

bool Temporaire(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == net::error::connection_aborted || ec == net::error::interrupted || ec == net::error::try_again ||
         ec.value() == ENFILE;
}

// Over the connection bound: the answer goes out at once, without a byte of the request read, and
// the socket closes. What the client already sent is read off first where it has arrived, so the
// close does not reset the connection before the client reads the answer.
void Refuser(tcp::socket s, std::string_view sature) {
  beast::error_code ec;
  s.non_blocking(true, ec);
  s.write_some(net::buffer(sature.data(), sature.size()), ec);
  s.shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 4096> jetable{};
  while (!ec) { s.read_some(net::buffer(jetable), ec); }
  s.close(ec);
}

std::expected<std::vector<tcp::endpoint>, std::string> Points(const std::string& adresse, net::io_context& ioc) {
  auto deux = adresse.rfind(':');
  if (deux == std::string::npos) { return std::unexpected(fmt::format("listen tcp {}: adresse sans port", adresse)); }
  std::string hote = adresse.substr(0, deux);
  std::string port = adresse.substr(deux + 1);
  if (hote.size() >= 2 && hote.front() == '[' && hote.back() == ']') { hote = hote.substr(1, hote.size() - 2); }
  unsigned long numero = 0;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      (numero = std::stoul(port)) > 65535) {
    return std::unexpected(fmt::format("listen tcp {}: port invalide", adresse));
  }
  auto p = static_cast<unsigned short>(numero);
  if (hote.empty()) {
    // Both families on one socket where the system allows it, else IPv4 alone.
    return std::vector<tcp::endpoint>{tcp::endpoint(tcp::v6(), p), tcp::endpoint(tcp::v4(), p)};
  }
  beast::error_code ec;
  auto ip = net::ip::make_address(hote, ec);
  if (!ec) { return std::vector<tcp::endpoint>{tcp::endpoint(ip, p)}; }
  tcp::resolver resolveur(ioc);
  auto resultats = resolveur.resolve(hote, port, ec);
  if (ec) { return std::unexpected(fmt::format("listen tcp {}: {}", adresse, ec.message())); }
  std::vector<tcp::endpoint> points;
  for (const auto& e : resultats) { points.push_back(e.endpoint()); }
  std::stable_partition(points.begin(), points.end(), [](const tcp::endpoint& e) { return e.address().is_v4(); });
  return points;
}

}  // namespace

std::size_t MoinsDeConnexions::Choisir(std::span<const std::size_t> connexionsParBoucle) {
  const std::size_t n = connexionsParBoucle.size();
  std::size_t choisie = prochaine_ % n;
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t j = (prochaine_ + i) % n;
    if (connexionsParBoucle[j] < connexionsParBoucle[choisie]) { choisie = j; }
  }
  ++prochaine_;
  return choisie;
}

Accepteur::Accepteur(net::io_context& controle, Partage& srv, std::vector<std::unique_ptr<Boucle>>& boucles,
                     std::unique_ptr<Repartition> repartition, std::function<void(std::string)> echec)
    : srv_(srv),
      boucles_(boucles),
      repartition_(std::move(repartition)),
      echec_(std::move(echec)),
      accepteur_(controle),
      pause_(controle),
      comptes_(boucles.size()),
      satureAvantLecture_(Sature(LignesCORS(srv.options.CORS, !srv.options.CORS.Origine.empty(), true))) {}

std::expected<void, std::string> Accepteur::Ecouter() {
  const std::string& adresse = srv_.options.Adresse;
  auto points = Points(adresse, static_cast<net::io_context&>(accepteur_.get_executor().context()));
  if (!points) { return std::unexpected(points.error()); }
  std::string derniere = "aucune adresse";
  for (const auto& e : *points) {
    beast::error_code ec;
    tcp::acceptor a(accepteur_.get_executor());
    if (a.open(e.protocol(), ec); ec) {
      derniere = fmt::format("listen tcp {}: socket: {}", adresse, ec.message());
      continue;
    }
    a.set_option(net::socket_base::reuse_address(true), ec);
    if (e.address().is_v6() && e.address().is_unspecified()) { a.set_option(net::ip::v6_only(false), ec); }
    if (a.bind(e, ec); ec) {
      derniere = fmt::format("listen tcp {}: bind: {}", adresse, ec.message());
      continue;
    }
    if (a.listen(net::socket_base::max_listen_connections, ec); ec) {
      derniere = fmt::format("listen tcp {}: listen: {}", adresse, ec.message());
      continue;
    }
    accepteur_ = std::move(a);
    return {};
  }
  return std::unexpected(derniere);
}

unsigned short Accepteur::Port() const {
  beast::error_code ec;
  auto e = accepteur_.local_endpoint(ec);
  return ec ? 0 : e.port();
}

void Accepteur::Accepter() {
  // The loop is chosen as the accept begins, so that the socket is born on it. No loop runs a
  // handler that may block, so what they hold changes little meanwhile.
  for (std::size_t i = 0; i < boucles_.size(); ++i) {
    comptes_[i] = boucles_[i]->connexions.load(std::memory_order_relaxed);
  }
  choisie_ = repartition_->Choisir(comptes_);
  accepteur_.async_accept(boucles_[choisie_]->ioc, [this](beast::error_code ec, tcp::socket s) {
    if (ec == net::error::operation_aborted) { return; }
    if (ec) {
      if (!Temporaire(ec)) { return echec_(fmt::format("accept tcp {}: {}", srv_.options.Adresse, ec.message())); }
      // Out of descriptors or the like: wait a little, longer each time, as the load may pass.
      attente_ = attente_.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(attente_ * 2, std::chrono::milliseconds(1000));
      Journal("http: échec d'accept : {} ; nouvel essai dans {} ms", ec.message(), attente_.count());
      pause_.expires_after(attente_);
      pause_.async_wait([this](beast::error_code e) {
        if (!e) { Accepter(); }
      });
      return;
    }
    attente_ = std::chrono::milliseconds(0);
    Recevoir(std::move(s));
    Accepter();
  });
}

// Near the bound a newcomer takes the place of a connection idle the longest, slow to send its
// header, or whose body or answer stopped moving; the 503 is left for a server whose every
// connection is busy.
void Accepteur::Recevoir(tcp::socket s) {
  const std::size_t ouvertes = srv_.connexions.load();
  const bool place = ouvertes >= srv_.SeuilSousCharge() &&
                     srv_.registre.FaireDeLaPlace(srv_.options.DelaiEntetesSousCharge,
                                                  srv_.options.DelaiImmobileSousCharge);
  if (ouvertes >= srv_.options.ConnexionsMax && !place) { return Refuser(std::move(s), satureAvantLecture_); }
  Boucle& b = *boucles_[choisie_];
  auto c = std::make_shared<Connexion>(srv_, b, std::move(s));
  net::post(b.ioc, [c] { c->Commencer(); });
}

void Accepteur::Fermer() {
  beast::error_code ec;
  accepteur_.close(ec);
  pause_.cancel();
}

}  // namespace plateforme::ecoute
