// The baseline of the probe's rate: a bare Beast server that answers GET /healthz with the same
// body and headers as the real one, straight from its network threads (no router, no worker pool,
// no wrapper). Any other request gets 404. Its threads are built as the server's: one event loop
// each, the connections handed to the loops in turn, one thread per core unless told.
//   bench_beast_nu PORT [THREADS]
#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Formats the current UTC time as the Date field. Loops on several threads call this, so gmtime_r
// fills a local tm rather than the static one gmtime shares. A value such as "Sun, 06 Nov 1994
// 08:49:37 GMT" takes 29 characters, well within the 40, and n excludes the final null.
std::string DateHTTP() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::array<char, 40> tampon{};
  std::size_t n = std::strftime(tampon.data(), tampon.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(tampon.data(), n);
}

// One client connection, alternating Lire and Repondre so that a single operation at a time uses
// the buffers. Each pending handler holds a shared_ptr to the object; once a handler returns
// without starting another operation, the last reference goes and the socket closes.
class Connexion : public std::enable_shared_from_this<Connexion> {
 public:
  explicit Connexion(tcp::socket s) : flux_(std::move(s)) {}
  net::any_io_executor Executeur() { return flux_.get_executor(); }

  void Lire() {
    // Drops the previous request's fields and body before parsing the next. tampon_ is kept, as it
    // may already hold the first bytes of a pipelined request.
    requete_ = {};
    http::async_read(flux_, tampon_, requete_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) { return self->Fermer(); }
      self->Repondre();
    });
  }

 private:
  void Repondre() {
    const bool sonde = requete_.method() == http::verb::get && requete_.target() == "/healthz";
    // Assigning a whole new response clears the last one. The request's version is copied because
    // keep_alive is expressed differently in HTTP/1.0 and 1.1.
    reponse_ = {sonde ? http::status::ok : http::status::not_found, requete_.version()};
    reponse_.set(http::field::content_type, "application/json; charset=utf-8");
    reponse_.set(http::field::date, DateHTTP());
    reponse_.body() = sonde ? "{\"status\":\"ok\"}\n" : "{\"error\":\"introuvable\"}\n";
    reponse_.keep_alive(requete_.keep_alive());
    // Must follow the body: it derives Content-Length from it, 16 bytes for the probe's answer and
    // 24 for the 404.
    reponse_.prepare_payload();
    // The write refers to reponse_ until it completes, hence a member rather than a local.
    http::async_write(flux_, reponse_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->reponse_.keep_alive()) { return self->Fermer(); }
      self->Lire();
    });
  }

  void Fermer() {
    beast::error_code ec;
    // Ends the sending side only. The error is ignored, since the peer may already have gone.
    flux_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream flux_;
  beast::flat_buffer tampon_{};
  http::request<http::string_body> requete_{};
  http::response<http::string_body> reponse_{};
};

class Ecoute {
 public:
  Ecoute(std::vector<std::unique_ptr<net::io_context>>& boucles, unsigned short port)
      : boucles_(boucles), accepteur_(*boucles.front(), {net::ip::make_address("127.0.0.1"), port}) {}
  void Accepter() {
    // The accepted socket is bound to this loop, while the accept handler itself runs on the first
    // one. With three loops, connections go to 0, 1, 2, then 0 again.
    net::io_context& boucle = *boucles_[prochaine_];
    prochaine_ = (prochaine_ + 1) % boucles_.size();
    accepteur_.async_accept(boucle, [this](beast::error_code ec, tcp::socket s) {
      if (!ec) {
        s.set_option(tcp::no_delay(true), ec);
        auto c = std::make_shared<Connexion>(std::move(s));
        // Starts the first read on the connection's own loop, so its stream is not driven from the
        // accepting thread.
        net::post(c->Executeur(), [c] { c->Lire(); });
      }
      Accepter();
    });
  }

 private:
  std::vector<std::unique_ptr<net::io_context>>& boucles_;
  std::size_t prochaine_ = 0;
  tcp::acceptor accepteur_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage : %s PORT [FILS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  // hardware_concurrency may return 0 when the count is unknown; max turns that into one thread.
  const int coeurs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int fils = argc > 2 ? std::max(1, std::stoi(argv[2])) : coeurs;
  std::vector<std::unique_ptr<net::io_context>> boucles;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> gardes;
  for (int i = 0; i < fils; ++i) {
    boucles.push_back(std::make_unique<net::io_context>(1));
    // Without a guard, run() would return at once on a loop that has no connection yet, and its
    // thread would end.
    gardes.push_back(net::make_work_guard(*boucles.back()));
  }
  Ecoute ecoute(boucles, port);
  ecoute.Accepter();
  net::signal_set signaux(*boucles.front(), SIGINT, SIGTERM);
  signaux.async_wait([&](beast::error_code, int) {
    gardes.clear();
    // stop() may be called from another thread; it makes run() return without waiting for open
    // connections.
    for (auto& b : boucles) { b->stop(); }
  });
  std::vector<std::thread> autres;
  // Starts at 1 because the main thread runs loop 0: four loops need three extra threads.
  for (int i = 1; i < fils; ++i) { autres.emplace_back([b = boucles[i].get()] { b->run(); }); }
  boucles.front()->run();
  for (auto& t : autres) { t.join(); }
}
