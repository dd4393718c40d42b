#include "plateforme/http/serveur.hpp"

#include "plateforme/http/admission.hpp"
#include "plateforme/http/registre.hpp"

#include <fmt/core.h>

#include <boost/json.hpp>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "internal/socle/json.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"

namespace plateforme {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// After an answer to a whole request that ends the connection, what the client still sends is
// read and dropped for a moment, up to a few pipelined requests' worth: closing with unread bytes
// would reset the connection and the client might lose the answer it was sent.
constexpr auto kDrainage = std::chrono::seconds(1);
constexpr std::size_t kDrainageMax = 64 * 1024;

constexpr std::string_view kErreurInterne = "{\"error\":\"erreur interne\"}\n";

// The answer of a server over its bounds, written without reading the request; `cors`: the
// header lines that let a page read it.
std::string Sature(std::string_view cors) {
  constexpr std::string_view kTete =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nRetry-After: 1\r\n";
  constexpr std::string_view kFin =
      "Content-Length: 54\r\nConnection: close\r\n\r\n{\"error\":\"serveur saturé, réessaie dans un moment\"}\n";
  std::string texte;
  texte.reserve(kTete.size() + cors.size() + kFin.size());
  texte.append(kTete).append(cors).append(kFin);
  return texte;
}

bool MemeNom(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) { return false; }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') { x = char(x - 'A' + 'a'); }
    if (y >= 'A' && y <= 'Z') { y = char(y - 'A' + 'a'); }
    if (x != y) { return false; }
  }
  return true;
}

bool NomDEnTeteValide(std::string_view nom) {
  if (nom.empty()) { return false; }
  for (char c : nom) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) { return false; }
  }
  return true;
}

// Header lines as they go on the wire: names that are not tokens dropped, CR and LF out of values.
std::string Lignes(const EnTetes& entetes) {
  std::string s;
  for (const auto& [nom, valeur] : entetes) {
    if (!NomDEnTeteValide(nom)) { continue; }
    s += nom;
    s += ": ";
    for (char c : valeur) { s.push_back(c == '\r' || c == '\n' ? ' ' : c); }
    s += "\r\n";
  }
  return s;
}

// The value of the first Origin field among the whole lines of `octets`: the part of a header
// that could not be parsed whole (over its bound, or malformed further on).
std::optional<std::string_view> OrigineBrute(std::string_view octets) {
  while (true) {
    const auto fin = octets.find('\n');
    if (fin == std::string_view::npos) { return std::nullopt; }
    std::string_view ligne = octets.substr(0, fin);
    octets.remove_prefix(fin + 1);
    if (ligne.ends_with('\r')) { ligne.remove_suffix(1); }
    if (ligne.empty()) { return std::nullopt; }  // the end of the header
    const auto deux = ligne.find(':');
    if (deux == std::string_view::npos || !MemeNom(ligne.substr(0, deux), "Origin")) { continue; }
    std::string_view valeur = ligne.substr(deux + 1);
    while (!valeur.empty() && (valeur.front() == ' ' || valeur.front() == '\t')) { valeur.remove_prefix(1); }
    while (!valeur.empty() && (valeur.back() == ' ' || valeur.back() == '\t')) { valeur.remove_suffix(1); }
    return valeur;
  }
}

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string DateHTTP() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::array<char, 40> tampon{};
  std::size_t n = std::strftime(tampon.data(), tampon.size(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(tampon.data(), n);
}

bool SansCorpsPourStatut(int statut) { return (statut >= 100 && statut < 200) || statut == 204 || statut == 304; }

std::string LigneDeStatut(int statut) {
  auto s = http::int_to_status(static_cast<unsigned>(statut));
  std::string_view raison;
  if (s != http::status::unknown) { raison = http::obsolete_reason(s); }
  if (raison.empty()) { return fmt::format("HTTP/1.1 {:03d} status code {}\r\n", statut, statut); }
  return fmt::format("HTTP/1.1 {:03d} {}\r\n", statut, raison);
}

// An answer as it goes on the wire: the status line and header, then the body, sent together
// without copying the body behind the header.
struct Sortie {
  std::string tete;
  std::string corps;
  std::shared_ptr<const void> garde{};  // keeps `partage` alive until it is written
  std::string_view partage{};           // after corps
};

// Header values lose their CR and LF, so no handler can split an answer in two; names that are
// not tokens are dropped. The body is taken from the answer.
Sortie Serialiser(Reponse& w, bool head, bool fermer, bool garderHTTP10) {
  int statut = w.Statut();
  if (statut < 100 || statut > 999) { statut = 500; }
  std::string s = LigneDeStatut(statut);
  s.reserve(256);
  bool date = false;
  std::optional<std::string_view> longueurDonnee;
  for (const auto& [nom, valeur] : w.EnTetesEnvoyes()) {
    if (!NomDEnTeteValide(nom) || MemeNom(nom, "Connection") || MemeNom(nom, "Transfer-Encoding")) { continue; }
    if (MemeNom(nom, "Content-Length")) {
      longueurDonnee = valeur;
      continue;
    }
    if (MemeNom(nom, "Date")) { date = true; }
    s += nom;
    s += ": ";
    for (char c : valeur) { s.push_back(c == '\r' || c == '\n' ? ' ' : c); }
    s += "\r\n";
  }
  if (!date) { s += "Date: " + DateHTTP() + "\r\n"; }
  bool sansCorps = SansCorpsPourStatut(statut);
  if (!sansCorps) {
    // A HEAD handler may announce the length of a body it did not build.
    const std::size_t longueur = w.Corps().size() + w.CorpsPartage().size();
    if (head && longueur == 0 && longueurDonnee) {
      s += fmt::format("Content-Length: {}\r\n", *longueurDonnee);
    } else {
      s += fmt::format("Content-Length: {}\r\n", longueur);
    }
  }
  if (fermer) {
    s += "Connection: close\r\n";
  } else if (garderHTTP10) {
    s += "Connection: keep-alive\r\n";
  }
  s += "\r\n";
  Sortie sortie{std::move(s), {}};
  if (!head && !sansCorps) {
    sortie.corps = std::move(w.CorpsModifiable());
    sortie.garde = w.GardeDuCorps();
    sortie.partage = w.CorpsPartage();
  }
  return sortie;
}

// The listener's own answers, written without a handler; `cors`: the header lines that let a page
// read them.
// Their length is given: the close after them may be a reset (a refused request's bytes are left
// unread), and a client reading to the end of the connection would take that for a failure.
std::string ReponseTexte(std::string_view ligne, std::string_view corps, std::string_view cors) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      ligne, cors, corps.size(), corps);
}

std::string ReponseTropGros(std::string_view message, std::string_view cors) {
  const std::string corps = EncoderJSON(boost::json::object{{"error", message}}) + "\n";
  return fmt::format(
      "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: application/json; charset=utf-8\r\nDate: {}\r\n"
      "{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      DateHTTP(), cors, corps.size(), corps);
}

std::string AdresseDe(const tcp::endpoint& e) {
  auto a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) { a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()); }
  if (a.is_v6()) { return fmt::format("[{}]:{}", a.to_string(), e.port()); }
  return fmt::format("{}:{}", a.to_string(), e.port());
}

bool Temporaire(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
         ec == net::error::connection_aborted || ec == net::error::interrupted || ec == net::error::try_again ||
         ec.value() == ENFILE;
}

// The most the read buffer may hold: a header, and what the body parser must see whole before it can
// go on (a chunk line with its extensions, the trailer section). Body bytes themselves leave the
// buffer as they arrive. Below 64 KiB, as the parser throws on a longer field value.
std::size_t TamponMax(std::size_t entetesMax) { return std::clamp<std::size_t>(entetesMax + 4096, 8192, 60 * 1024); }

// One host as a URI's authority names it, with its port if any. "x, y" names two (two Host lines
// joined into one), and a proxy and this server could each pick another.
bool UnSeulHote(std::string_view valeur) {
  if (valeur.empty()) { return true; }  // what a client sends for a target without authority
  if (valeur.find_first_of(",@") != std::string_view::npos) { return false; }
  return boost::urls::parse_authority(valeur).has_value();
}

// Framing that one reading only allows: one Host at most, naming one host, and a Transfer-Encoding
// that is exactly "chunked" (in any letter case, as coding names are) on HTTP/1.1 without a
// Content-Length. Anything else (a last coding that is not chunked, codings this server does not
// decode, HTTP/1.0 with codings) lets a proxy and this server disagree on where the body ends, and
// what follows could pass for a second request.
template <class Message>
bool CadrageSur(const Message& m) {
  std::size_t hotes = 0;
  bool codage = false, longueur = false;
  std::vector<std::string_view> codages;
  for (const auto& champ : m) {
    if (champ.name() == http::field::host && (++hotes > 1 || !UnSeulHote(champ.value()))) { return false; }
    if (champ.name() == http::field::content_length) { longueur = true; }
    if (champ.name() != http::field::transfer_encoding) { continue; }
    codage = true;
    std::string_view reste = champ.value();
    while (true) {
      auto virgule = reste.find(',');
      std::string_view un = reste.substr(0, virgule);
      while (!un.empty() && (un.front() == ' ' || un.front() == '\t')) { un.remove_prefix(1); }
      while (!un.empty() && (un.back() == ' ' || un.back() == '\t')) { un.remove_suffix(1); }
      if (!un.empty()) { codages.push_back(un); }
      if (virgule == std::string_view::npos) { break; }
      reste.remove_prefix(virgule + 1);
    }
  }
  if (!codage) { return true; }
  return m.version() >= 11 && !longueur && codages.size() == 1 && MemeNom(codages[0], "chunked");
}

// The front-end origin's header lines on the 503 that carries Retry-After.
std::string LignesAvantLecture(const OrigineCroisee& c) {
  EnTetes e = c.Communs;
  e.insert(e.end(), c.SiDelai.begin(), c.SiDelai.end());
  return Lignes(e);
}

bool ErreurHTTP(const beast::error_code& ec) { return ec.category() == http::make_error_code(http::error::bad_target).category(); }

class Connexion;

}  // namespace

struct ServeurHTTP::Impl {
  OptionsServeur options;
  Handler racine;
  // Before the loops: connections dropped with them still count themselves out.
  std::atomic<std::size_t> connexions{0};  // open connections
  ecoute::Registre registre;
  // The graceful stop: once `fermeture` is set, every answer ends its connection; at the end of the
  // lead time the registry lets no connection wait idle any more. In between a balancer that has not
  // yet seen the readiness probe fail still sends on the kept connections it holds: closed under it,
  // the request it just wrote there would be lost.
  std::atomic<bool> fermeture{false};
  std::atomic<std::size_t> handlers{0};  // running, but those of the SansAttente routes
  std::atomic<std::size_t> reponsesPendantLArret{0}, inactivesServies{0}, inactivesFermees{0}, coupees{0};
  // One event loop per network thread, each run by that thread alone: a connection lives on one
  // loop from accept to close, so it needs no strand and the loops share no lock. A loop runs only
  // the handlers that never block; the others go to the workers and their answers come back to it.
  // What the acceptor reads of each to place a newcomer is kept beside it.
  struct Boucle {
    net::io_context ioc{1};
    std::atomic<std::size_t> connexions{0};
  };
  // The listening socket and the stop's timers have a loop of their own: a connection is
  // accepted, and a stop goes on, whatever the network threads are doing.
  net::io_context controle{1};
  std::vector<std::unique_ptr<Boucle>> boucles;
  std::size_t prochaine = 0;  // where the search for the next connection's loop starts; control loop only
  tcp::acceptor accepteur;
  net::steady_timer pause;  // between two tries after a temporary accept failure
  std::chrono::milliseconds attente{0};
  net::steady_timer finPreavis, borneArret, veille;  // the graceful stop's
  // The handlers that may block (FilsTravail places), and those of the routes marked CalculLourd,
  // each with its bounded queue. Declared after the loops: requests dropped at shutdown release
  // connections whose sockets still need them.
  std::optional<ecoute::Admission> travail, calcul;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> gardes;  // loops wait for work
  std::vector<std::thread> fils;
  std::vector<std::thread> laisses;  // after a graceful stop: joined when the server goes, as a handler may hold one

  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> echec;  // set once the listener has failed
  bool draine = false;               // set once a graceful stop is over
  BilanArret bilan{};

  std::mutex arret;  // Servir may end while a test stops the server from another thread
  bool demarre = false;
  // The 503 over the connection bound, to a client whose origin is not known yet.
  std::string satureAvantLecture;

  Impl(OptionsServeur o, Handler h)
      : options(std::move(o)),
        racine(std::move(h)),
        boucles(Boucles(std::max(1u, options.FilsReseau))),
        accepteur(controle),
        pause(controle),
        finPreavis(controle),
        borneArret(controle),
        veille(controle),
        satureAvantLecture(Sature(options.CORS.Origine.empty() ? std::string() : LignesAvantLecture(options.CORS))) {
    travail.emplace(options.FilsTravail, options.RequetesEnAttenteMax);
    calcul.emplace(options.FilsCalcul > 0 ? options.FilsCalcul : std::max(1u, std::thread::hardware_concurrency()),
                   options.CalculsEnAttenteMax);
  }
  // Before the loops go: a thread left in a handler still uses them, and what waits for a place
  // holds connections.
  ~Impl() { Joindre(); }

  static std::vector<std::unique_ptr<Boucle>> Boucles(unsigned n) {
    std::vector<std::unique_ptr<Boucle>> b;
    for (unsigned i = 0; i < n; ++i) { b.push_back(std::make_unique<Boucle>()); }
    return b;
  }
  // Every loop kept running while it has no work (most have none until a connection comes), each
  // on a thread of its own; the control loop too unless the calling thread runs it.
  void Lancer(bool surCeFil) {
    gardes.push_back(net::make_work_guard(controle));
    for (auto& b : boucles) { gardes.push_back(net::make_work_guard(b->ioc)); }
    for (auto& b : boucles) {
      fils.emplace_back([b = b.get()] { b->ioc.run(); });
    }
    if (!surCeFil) { fils.emplace_back([this] { controle.run(); }); }
  }
  // Every network thread joined.
  void Joindre() {
    for (auto& f : fils) { f.join(); }
    fils.clear();
    for (auto& f : laisses) { f.join(); }
    laisses.clear();
  }
  void Stopper() {
    gardes.clear();
    controle.stop();
    for (auto& b : boucles) { b->ioc.stop(); }
  }
  // The loop of a new connection: the one with the fewest connections; among equals, each in turn.
  Boucle& Choisir() {
    Boucle* choisie = nullptr;
    std::size_t moins = 0;
    for (std::size_t i = 0; i < boucles.size(); ++i) {
      Boucle& b = *boucles[(prochaine + i) % boucles.size()];
      const std::size_t n = b.connexions.load(std::memory_order_relaxed);
      if (choisie == nullptr || n < moins) {
        choisie = &b;
        moins = n;
      }
    }
    ++prochaine;
    return *choisie;
  }

  std::expected<void, std::string> Ecouter();
  void Accepter();

  // Connection lifecycle under load and at the stop (defined beside Connexion).
  std::size_t SeuilSousCharge() const {
    return std::max<std::size_t>(1, options.ConnexionsMax * options.SeuilSousChargePourcent / 100);
  }
  void Drainer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance);
  void FinirPreavis();
  void FermerEcoute();
  void Veiller();
  void Couper();
  void Terminer();
  void Echouer(std::string texte) {
    std::lock_guard verrou(mu);
    if (!echec) { echec = std::move(texte); }
    cv.notify_all();
  }
  OptionsRoute OptionsPour(std::string_view methode, std::string_view chemin) const {
    return options.OptionsPour ? options.OptionsPour(methode, chemin) : OptionsRoute{};
  }
};

namespace {

class Connexion : public std::enable_shared_from_this<Connexion>, public ecoute::Evincable {
 public:
  Connexion(ServeurHTTP::Impl& srv, ServeurHTTP::Impl::Boucle& boucle, tcp::socket s)
      : srv_(srv), boucle_(&boucle), flux_(std::in_place, std::move(s)), tampon_(TamponMax(srv.options.EntetesMax)) {
    ++srv_.connexions;
    ++boucle_->connexions;
  }
  ~Connexion() override {
    srv_.registre.Retirer(inscription_);
    --boucle_->connexions;
    --srv_.connexions;
  }
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;

  net::any_io_executor Executeur() { return flux_->get_executor(); }

  // Whether the peer closed or broke the connection, asked from the thread running its handler.
  // While a handler runs the network thread has no operation pending on the socket, so a peek
  // takes nothing from it; bytes waiting (a next request) mean the client is still there. Under
  // the lock that closes the socket, which the connection's loop may do meanwhile.
  bool PairParti() {
    if (!enService_.load(std::memory_order_acquire)) { return false; }
    std::lock_guard verrou(ouverture_);
    if (!ouverte_) { return true; }
    char octet = 0;
    const ssize_t n = ::recv(flux_->socket().native_handle(), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) { return false; }
    if (n == 0) { return true; }
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }

  void Commencer() {
    beast::error_code ec;
    auto pair = flux_->socket().remote_endpoint(ec);
    if (!ec) { distante_ = AdresseDe(pair); }
    flux_->socket().set_option(tcp::no_delay(true), ec);
    srv_.registre.Inscrire(inscription_, weak_from_this());
    LireRequete();
  }

  // Pushed out by the registry (a stop, or a newcomer near the bound): the peer sees the end at
  // once, even while this loop is busy, and the socket closes on the loop, released there.
  void Evincer() override {
    Couper();
    net::post(Executeur(), [self = shared_from_this()] { self->Fermer(); });
  }
  // Closes the socket; what was pending ends with an error and lets the connection go.
  void Fermer() {
    std::lock_guard verrou(ouverture_);
    ouverte_ = false;
    beast::error_code ec;
    flux_->socket().shutdown(tcp::socket::shutdown_both, ec);
    flux_->close();
  }
  // From another thread than the loop's, which may be blocked in a handler of another connection:
  // the peer sees the end at once, and the loop, once free, reads it and closes the socket.
  void Couper() {
    std::lock_guard verrou(ouverture_);
    if (ouverte_) { ::shutdown(flux_->socket().native_handle(), SHUT_RDWR); }
  }

 private:
  using Analyseur = http::request_parser<http::string_body>;

  void LireRequete() {
    analyseur_.emplace();
    analyseur_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(srv_.options.EntetesMax, UINT32_MAX)));
    // The body bound is set once the route is known; until then the header alone is read.
    analyseur_->body_limit(boost::none);
    if (premiere_ || tampon_.size() > 0) {
      premiere_ = false;
      LireEnTete();
      return;
    }
    // Idle between two requests; the header delay runs from the next request's first byte.
    auto delai = DevenirInactive();
    // The lead time of a stop is over: this connection, kept by its last answer, closes without
    // waiting for the next request, as those in the idle list did.
    if (!delai) {
      ++srv_.inactivesFermees;
      return FermerProprement();
    }
    flux_->expires_after(*delai);
    flux_->async_read_some(tampon_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      const bool gardee = self->Reprendre();
      if (ec || !gardee) { return self->Fermer(); }
      if (self->srv_.fermeture.load()) { ++self->srv_.inactivesServies; }
      self->tampon_.commit(n);
      self->LireEnTete();
    });
  }

  void LireEnTete() {
    // A request whose header already sits in the buffer (the usual case: read_some brought it whole)
    // is parsed here, without one more asynchronous operation and its timer.
    if (tampon_.size() > 0) {
      beast::error_code ec;
      tampon_.consume(analyseur_->put(tampon_.data(), ec));
      if (ec == http::error::need_more) { ec = {}; }
      if (ec || analyseur_->is_header_done()) { return SurEnTete(ec); }
    }
    // Near the connection bound, a header that does not come whole soon may make room for a newcomer.
    srv_.registre.AttendreEnTete(inscription_);
    flux_->expires_after(srv_.options.DelaiEntetes);
    http::async_read_header(*flux_, tampon_, *analyseur_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!self->srv_.registre.FinEnTete(self->inscription_)) { return self->Fermer(); }
      self->SurEnTete(ec);
    });
  }

  void SurEnTete(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      admise_ = AdmiseAvantLEnTete();
      return RefuserSansLire(
          ReponseTexte("431 Request Header Fields Too Large", "431 Request Header Fields Too Large", CORS(false)));
    }
    if (ec) {
      // A peer that left, timed out or broke the connection gets no answer; a malformed request does.
      if (ec == http::error::end_of_stream || ec == http::error::partial_message || !ErreurHTTP(ec)) {
        return Fermer();
      }
      admise_ = AdmiseAvantLEnTete();
      return RefuserSansLire(ReponseTexte("400 Bad Request", "400 Bad Request", CORS(false)));
    }
    auto& m = analyseur_->get();
    admise_ = Admise(m);
    if (!CadrageSur(m)) { return RefuserSansLire(ReponseTexte("400 Bad Request", "400 Bad Request", CORS(false))); }
    if (m.version() >= 11 && m.find(http::field::host) == m.end()) {
      return RefuserSansLire(ReponseTexte("400 Bad Request: missing required Host header",
                                          "400 Bad Request: missing required Host header", CORS(false)));
    }
    if (!Cible(m.target())) { return RefuserSansLire(ReponseTexte("400 Bad Request", "400 Bad Request", CORS(false))); }
    OptionsRoute route = srv_.OptionsPour(m.method_string(), cheminBrut_);
    if (route.AvantLeCorps && !analyseur_->is_done()) {
      if (auto refus = AvantLeCorps(route.AvantLeCorps, m)) { return Ecrire(std::move(*refus), true, false); }
    }
    const std::size_t borne = route.CorpsMax;
    messageTropGros_ = std::move(route.MessageTropVolumineux);
    sansAttente_ = route.SansAttente;
    calculLourd_ = route.CalculLourd;
    // Refused on its announced length, before a byte of it is read.
    if (auto n = analyseur_->content_length(); n && *n > borne) {
      return RefuserSansLire(ReponseTropGros(messageTropGros_, CORS(false)));
    }
    analyseur_->body_limit(static_cast<std::uint64_t>(borne));
    if (analyseur_->is_done()) { return Traiter(); }
    auto attend = m.find(http::field::expect);
    if (m.version() >= 11 && attend != m.end() && MemeNom(attend->value(), "100-continue")) {
      static constexpr std::string_view kContinuer = "HTTP/1.1 100 Continue\r\n\r\n";
      flux_->expires_after(srv_.options.DelaiCorps);
      net::async_write(*flux_, net::buffer(kContinuer.data(), kContinuer.size()),
                       [self = shared_from_this()](beast::error_code e, std::size_t) {
                         if (e) { return self->Fermer(); }
                         self->LireCorps();
                       });
      return;
    }
    LireCorps();
  }

  // The route's check on the header alone; the answer to send when it refuses.
  template <class Message>
  std::optional<Sortie> AvantLeCorps(const std::function<void(Reponse&, const Requete&)>& verifier, const Message& m) {
    Requete r;
    Copier(r, m);
    r.CheminBrut = cheminBrut_;
    r.Chemin = chemin_;
    r.ChaineRequete = chaineRequete_;
    // Its cross-origin headers set first, as the wrapper sets them before the route's handler.
    Reponse w;
    PoserCORS(w);
    try {
      verifier(w, r);
    } catch (const std::exception& e) {
      Journal("http: panique en vérifiant {} {} {} : {}", distante_, r.Methode, r.Chemin, e.what());
      w = Reponse{};
      PoserCORS(w);
      w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
      w.EcrireStatut(500);
      w.Ecrire(kErreurInterne);
    }
    if (!w.StatutEcrit()) { return std::nullopt; }
    PoserDelai(w);
    return Serialiser(w, m.method() == http::verb::head, true, false);
  }

  // What a request carries besides its path and body.
  template <class Message>
  void Copier(Requete& r, const Message& m) {
    r.Methode = std::string(m.method_string());
    r.Cible = std::string(m.target());
    r.EnTetesRecus.reserve(static_cast<std::size_t>(std::distance(m.begin(), m.end())));
    for (const auto& champ : m) { r.EnTetesRecus.emplace_back(std::string(champ.name_string()), std::string(champ.value())); }
    r.AdresseDistante = distante_;
  }

  // Splits the target into raw path and query; false for a target no route could serve.
  bool Cible(std::string_view cible) {
    std::string_view chemin, requete;
    if (!cible.empty() && cible.front() == '/') {
      auto q = cible.find('?');
      chemin = cible.substr(0, q);
      if (q != std::string_view::npos) { requete = cible.substr(q + 1); }
    } else if (cible == "*") {
      chemin = cible;
    } else {
      auto u = boost::urls::parse_absolute_uri(cible);
      if (!u) { return false; }
      chemin = u->encoded_path();
      if (chemin.empty()) { chemin = "/"; }
      requete = u->encoded_query();
    }
    auto pct = boost::urls::make_pct_string_view(chemin);
    if (!pct) { return false; }
    cheminBrut_ = std::string(chemin);
    chaineRequete_ = std::string(requete);
    chemin_ = pct->decode();
    return true;
  }

  // The body is read piece by piece against two clocks: the whole body's delay, and a window in
  // which at least DebitCorpsMin bytes must come, else the connection closes. A trickle that would
  // hold a connection for the whole delay is cut after one window.
  void LireCorps() {
    finCorps_ = std::chrono::steady_clock::now() + srv_.options.DelaiCorps;
    OuvrirFenetre();
    LireMorceauDeCorps();
  }

  void OuvrirFenetre() {
    recusDansLaFenetre_ = 0;
    flux_->expires_at(std::min(std::chrono::steady_clock::now() + srv_.options.FenetreDebitCorps, finCorps_));
  }

  void LireMorceauDeCorps() {
    http::async_read_some(*flux_, tampon_, *analyseur_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec == http::error::body_limit) {
        return self->RefuserSansLire(ReponseTropGros(self->messageTropGros_, self->CORS(false)));
      }
      if (ec == http::error::buffer_overflow) {
        return self->RefuserSansLire(ReponseTexte("431 Request Header Fields Too Large",
                                                  "431 Request Header Fields Too Large", self->CORS(false)));
      }
      if (ec == http::error::end_of_stream || ec == http::error::partial_message || (ec && !ErreurHTTP(ec))) {
        return self->Fermer();
      }
      if (ec) { return self->RefuserSansLire(ReponseTexte("400 Bad Request", "400 Bad Request", self->CORS(false))); }
      if (self->analyseur_->is_done()) { return self->Traiter(); }
      self->recusDansLaFenetre_ += n;
      if (self->recusDansLaFenetre_ >= self->srv_.options.DebitCorpsMin) { self->OuvrirFenetre(); }
      self->LireMorceauDeCorps();
    });
  }

  void Traiter() {
    flux_->expires_never();
    auto m = analyseur_->release();
    auto r = std::make_shared<Requete>();
    Copier(*r, m);
    r->Contexte_.Client = std::make_shared<PresenceConnexion>(weak_from_this());
    r->CheminBrut = std::move(cheminBrut_);
    r->Chemin = std::move(chemin_);
    r->ChaineRequete = std::move(chaineRequete_);
    r->Corps = std::move(m.body());
    bool head = m.method() == http::verb::head;
    bool garder = m.keep_alive();
    bool http10 = m.version() < 11;
    if (sansAttente_) {
      auto [sortie, fermer] = Servir(*r, head, garder, http10);
      return Ecrire(std::move(sortie), fermer);
    }
    // Handed over where the request was read, so that the requests waiting are counted in the
    // order they came; the loop goes on with its other connections meanwhile.
    auto& admission = calculLourd_ ? *srv_.calcul : *srv_.travail;
    const bool confie = admission.Confier([self = shared_from_this(), r = std::move(r), head, garder, http10] {
      ++self->srv_.handlers;
      auto [sortie, fermer] = self->Servir(*r, head, garder, http10);
      --self->srv_.handlers;
      net::post(self->Executeur(), [self, sortie = std::move(sortie), fermer]() mutable {
        self->Ecrire(std::move(sortie), fermer);
      });
    });
    if (!confie) { return RepondreEtFermer(Sature(CORS(true))); }
  }

  // Runs the handler and gives the answer as it goes on the wire, and whether the connection ends.
  std::pair<Sortie, bool> Servir(const Requete& r, bool head, bool garder, bool http10) {
    Reponse w;
    bool casse = false;
    enService_.store(true, std::memory_order_release);
    struct FinDeService {
      std::atomic<bool>& drapeau;
      ~FinDeService() { drapeau.store(false, std::memory_order_release); }
    } fin{enService_};
    try {
      srv_.racine(w, r);
    } catch (const std::exception& e) {
      Journal("http: panique en servant {} {} {} : {}", distante_, r.Methode, r.Chemin, e.what());
      casse = true;
    } catch (...) {
      Journal("http: panique en servant {} {} {} : exception inconnue", distante_, r.Methode, r.Chemin);
      casse = true;
    }
    if (casse && !w.StatutEcrit() && w.Corps().empty() && w.CorpsPartage().empty()) {
      w = Reponse{};
      PoserCORS(w);
      w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
      w.EcrireStatut(500);
      w.Ecrire(kErreurInterne);
      casse = false;
    }
    // A handler that failed midway leaves an answer nobody can trust to be whole: it goes out
    // as written, and the connection ends with it.
    bool fermer = casse || !garder || MemeNom(w.EnTete("Connection"), "close") || srv_.fermeture.load();
    return {Serialiser(w, head, fermer, http10 && garder), fermer};
  }

  // `lireEncore`: after an answer that ends the connection, whether what the client still sends
  // may be read off before the close.
  void Ecrire(Sortie sortie, bool fermer, bool lireEncore = true) {
    sortie_ = std::move(sortie);
    ouvertesALaReponse_ = srv_.connexions.load();
    flux_->expires_after(srv_.options.DelaiCorps);
    std::array<net::const_buffer, 3> morceaux{net::buffer(sortie_.tete), net::buffer(sortie_.corps),
                                              net::buffer(sortie_.partage.data(), sortie_.partage.size())};
    net::async_write(*flux_, morceaux,
                     [self = shared_from_this(), fermer, lireEncore](beast::error_code ec, std::size_t) {
                       if (ec) { return self->Fermer(); }
                       if (self->srv_.fermeture.load()) { ++self->srv_.reponsesPendantLArret; }
                       if (fermer) { return lireEncore ? self->FermerProprement() : self->FermerSansLire(); }
                       self->LireRequete();
                     });
  }

  void RepondreEtFermer(std::string texte) { Ecrire(Sortie{std::move(texte), {}}, true); }
  // A request refused before the end of its body: what the client goes on sending is never read,
  // however much it sends.
  void RefuserSansLire(std::string texte) { Ecrire(Sortie{std::move(texte), {}}, true, false); }

  void FermerProprement() {
    beast::error_code ec;
    flux_->socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) { return Fermer(); }
    flux_->expires_after(kDrainage);
    draines_ = 0;
    Drainer();
  }

  void Drainer() {
    flux_->async_read_some(net::buffer(jetable_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->draines_ += n;
      if (ec || self->draines_ > kDrainageMax) { return self->Fermer(); }
      self->Drainer();
    });
  }

  // The close resets the connection, as unread bytes remain, and a reset drops what the kernel has
  // not sent yet: it waits, a moment at most, until the client has acknowledged the whole answer.
  void FermerSansLire() {
    beast::error_code ec;
    flux_->socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) { return Fermer(); }
    finAccuse_ = std::chrono::steady_clock::now() + kDrainage;
    AttendreAccuse();
  }

  void AttendreAccuse() {
    int nonAccuses = 0;
    if (::ioctl(flux_->socket().native_handle(), SIOCOUTQ, &nonAccuses) != 0 || nonAccuses <= 0 ||
        std::chrono::steady_clock::now() >= finAccuse_) {
      return Fermer();
    }
    accuse_.expires_after(std::chrono::milliseconds(5));
    accuse_.async_wait([self = shared_from_this()](beast::error_code) { self->AttendreAccuse(); });
  }

  // The front-end origin's cross-origin header lines for an answer the listener writes to this
  // request (`delai`: it carries Retry-After).
  std::string CORS(bool delai) const {
    if (!admise_) { return {}; }
    const OrigineCroisee& c = srv_.options.CORS;
    EnTetes e = c.Communs;
    if (delai) { e.insert(e.end(), c.SiDelai.begin(), c.SiDelai.end()); }
    return Lignes(e);
  }

  // The same on an answer built as a handler's, before the handler writes it.
  void PoserCORS(Reponse& w) const {
    if (!admise_) { return; }
    for (const auto& [nom, valeur] : srv_.options.CORS.Communs) { w.DefinirEnTete(nom, valeur); }
  }
  void PoserDelai(Reponse& w) const {
    if (!admise_ || w.EnTete("Retry-After").empty()) { return; }
    for (const auto& [nom, valeur] : srv_.options.CORS.SiDelai) { w.DefinirEnTete(nom, valeur); }
  }

  // Whether the request comes from the front-end origin, byte for byte.
  template <class Message>
  bool Admise(const Message& m) const {
    const std::string& origine = srv_.options.CORS.Origine;
    if (origine.empty()) { return false; }
    auto f = m.find(http::field::origin);
    return f != m.end() && f->value() == origine;
  }
  // The same for a header that could not be parsed whole: the fields parsed before the fault, else
  // the lines still in the buffer.
  bool AdmiseAvantLEnTete() const {
    const std::string& origine = srv_.options.CORS.Origine;
    if (origine.empty()) { return false; }
    const auto& m = analyseur_->get();
    if (m.find(http::field::origin) != m.end()) { return Admise(m); }
    const auto octets = tampon_.data();
    auto brute = OrigineBrute(std::string_view(static_cast<const char*>(octets.data()), octets.size()));
    return brute && *brute == origine;
  }

  // Enters the idle list with the delay to wait for the next request: the short one near the
  // connection bound. None once the stop's lead time is over, and the connection then ends. Within
  // the lead time a connection whose answer went out as the stop began (without Connection: close)
  // waits too: its peer may already have sent the next request.
  std::optional<std::chrono::milliseconds> DevenirInactive() {
    if (!srv_.registre.DevenirInactive(inscription_)) { return std::nullopt; }
    // The count as the answer went out: a client that opens its next connection as soon as it has
    // read the answer must not shorten the wait of the one it just left.
    return ouvertesALaReponse_ >= srv_.SeuilSousCharge() ? srv_.options.DelaiInactiviteSousCharge
                                                         : srv_.options.DelaiInactivite;
  }
  // Leaves the idle list; false when the registry took it away meanwhile, to be closed.
  bool Reprendre() { return srv_.registre.Reprendre(inscription_); }

  ServeurHTTP::Impl& srv_;
  ServeurHTTP::Impl::Boucle* boucle_;
  std::optional<beast::tcp_stream> flux_;
  beast::flat_buffer tampon_;
  std::size_t ouvertesALaReponse_ = 0;  // open connections when the last answer was handed to the socket
  std::optional<Analyseur> analyseur_{};
  std::string cheminBrut_{}, chemin_{}, chaineRequete_{};
  std::string messageTropGros_{};
  bool sansAttente_ = false;  // the route's handler never blocks: it takes no place
  bool calculLourd_ = false;  // and this one on the computation pool
  std::chrono::steady_clock::time_point finCorps_{};
  std::size_t recusDansLaFenetre_ = 0;
  Sortie sortie_{};
  std::array<char, 8192> jetable_{};
  std::size_t draines_ = 0;
  net::steady_timer accuse_{flux_->get_executor()};
  std::chrono::steady_clock::time_point finAccuse_{};
  bool admise_ = false;  // the request comes from the front-end origin
  std::string distante_{};
  bool premiere_ = true;
  ecoute::Registre::Inscription inscription_{};  // under the registry's lock
  std::atomic<bool> enService_{false};  // a handler of this connection is running
  std::mutex ouverture_;  // Fermer against Couper and PairParti from other threads
  bool ouverte_ = true;

  // What a request's context asks of its connection; a context kept past its request asks nothing.
  class PresenceConnexion final : public PresenceClient {
   public:
    explicit PresenceConnexion(std::weak_ptr<Connexion> c) : c_(std::move(c)) {}
    bool Parti() const override {
      auto c = c_.lock();
      return c && c->PairParti();
    }

   private:
    std::weak_ptr<Connexion> c_;
  };
};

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

std::expected<void, std::string> ServeurHTTP::Impl::Ecouter() {
  auto points = Points(options.Adresse, controle);
  if (!points) { return std::unexpected(points.error()); }
  std::string derniere = "aucune adresse";
  for (const auto& e : *points) {
    beast::error_code ec;
    tcp::acceptor a(controle);
    if (a.open(e.protocol(), ec); ec) {
      derniere = fmt::format("listen tcp {}: socket: {}", options.Adresse, ec.message());
      continue;
    }
    a.set_option(net::socket_base::reuse_address(true), ec);
    if (e.address().is_v6() && e.address().is_unspecified()) { a.set_option(net::ip::v6_only(false), ec); }
    if (a.bind(e, ec); ec) {
      derniere = fmt::format("listen tcp {}: bind: {}", options.Adresse, ec.message());
      continue;
    }
    if (a.listen(net::socket_base::max_listen_connections, ec); ec) {
      derniere = fmt::format("listen tcp {}: listen: {}", options.Adresse, ec.message());
      continue;
    }
    accepteur = std::move(a);
    return {};
  }
  return std::unexpected(derniere);
}

void ServeurHTTP::Impl::Accepter() {
  accepteur.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec == net::error::operation_aborted) { return; }
    if (ec) {
      if (!Temporaire(ec)) { return Echouer(fmt::format("accept tcp {}: {}", options.Adresse, ec.message())); }
      // Out of descriptors or the like: wait a little, longer each time, as the load may pass.
      attente = attente.count() == 0 ? std::chrono::milliseconds(5) : std::min(attente * 2, std::chrono::milliseconds(1000));
      Journal("http: échec d'accept : {} ; nouvel essai dans {} ms", ec.message(), attente.count());
      pause.expires_after(attente);
      pause.async_wait([this](beast::error_code e) {
        if (!e) { Accepter(); }
      });
      return;
    }
    attente = std::chrono::milliseconds(0);
    // Near the bound a newcomer takes the place of the connection idle the longest; the 503 is
    // left for a server whose every connection is busy.
    const std::size_t ouvertes = connexions.load();
    const bool place = ouvertes >= SeuilSousCharge() && registre.FaireDeLaPlace(options.DelaiEntetesSousCharge);
    if (ouvertes >= options.ConnexionsMax && !place) {
      Refuser(std::move(s), satureAvantLecture);
    } else {
      // The loop is chosen now, as the connection comes, and not when the accept began: which
      // threads are in a handler changes meanwhile. The socket moves over to that loop.
      Boucle& b = Choisir();
      beast::error_code e;
      const auto protocole = s.local_endpoint(e).protocol();
      const auto natif = e ? -1 : s.release(e);
      if (!e) {
        tcp::socket chez(b.ioc);
        chez.assign(protocole, natif, e);
        if (e) {
          ::close(natif);
        } else {
          auto c = std::make_shared<Connexion>(*this, b, std::move(chez));
          net::post(b.ioc, [c] { c->Commencer(); });
        }
      }
    }
    Accepter();
  });
}

void ServeurHTTP::Impl::Drainer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance) {
  if (fermeture.exchange(true)) { return; }
  net::post(controle, [this, preavis, echeance] {
    borneArret.expires_at(echeance);
    borneArret.async_wait([this](beast::error_code ec) {
      if (!ec) { Couper(); }
    });
    // Without a lead time the idle connections close at once: whoever stops the server has already
    // stopped the traffic (a preStop sleep).
    if (preavis.count() <= 0) { return FinirPreavis(); }
    finPreavis.expires_at(std::min(std::chrono::steady_clock::now() + preavis, echeance));
    finPreavis.async_wait([this](beast::error_code ec) {
      if (!ec) { FinirPreavis(); }
    });
  });
}

// A balancer has stopped sending by now: the idle kept connections close, and new connections are
// refused; those busy are served to their end.
void ServeurHTTP::Impl::FinirPreavis() {
  inactivesFermees += registre.FinirInactives();
  FermerEcoute();
  Veiller();
}

// New connections are refused by the system from now on; those accepted are served.
void ServeurHTTP::Impl::FermerEcoute() {
  beast::error_code ec;
  accepteur.close(ec);
  pause.cancel();
}

// Once the listener is closed, the stop is over when the last connection has gone.
void ServeurHTTP::Impl::Veiller() {
  if (connexions.load() == 0) { return Terminer(); }
  veille.expires_after(std::chrono::milliseconds(10));
  veille.async_wait([this](beast::error_code ec) {
    if (!ec) { Veiller(); }
  });
}

// The bound: every connection left closes, whatever it was doing. A handler still running goes
// on, but its answer has nowhere to go.
void ServeurHTTP::Impl::Couper() {
  FermerEcoute();
  // Shut down from here, as a loop may be busy; each closes its sockets once free. Serving ends
  // now: the peers have seen the end.
  auto restantes = registre.Ouvertes();
  coupees += restantes.size();
  for (auto& c : restantes) { c->Evincer(); }
  Terminer();
}

void ServeurHTTP::Impl::Terminer() {
  finPreavis.cancel();
  borneArret.cancel();
  veille.cancel();
  std::lock_guard verrou(mu);
  if (draine) { return; }
  draine = true;
  bilan = BilanArret{.Reponses = reponsesPendantLArret.load(), .InactivesServies = inactivesServies.load(),
                     .Inactives = inactivesFermees.load(), .Coupees = coupees.load(),
                     .HandlersEnCours = handlers.load()};
  cv.notify_all();
}

ServeurHTTP::ServeurHTTP(OptionsServeur options, Handler racine)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(racine))) {}

ServeurHTTP::~ServeurHTTP() { Arreter(); }

std::expected<void, std::string> ServeurHTTP::Ecouter() { return impl_->Ecouter(); }

unsigned short ServeurHTTP::Port() const {
  beast::error_code ec;
  auto e = impl_->accepteur.local_endpoint(ec);
  return ec ? 0 : e.port();
}

std::string ServeurHTTP::Servir() {
  if (!impl_->accepteur.is_open()) {
    if (auto r = impl_->Ecouter(); !r) { return r.error(); }
  }
  {
    std::lock_guard verrou(impl_->arret);
    impl_->demarre = true;
    impl_->Accepter();
    impl_->Lancer(true);
  }
  std::thread attente([this] {
    std::unique_lock verrou(impl_->mu);
    impl_->cv.wait(verrou, [this] { return impl_->echec.has_value() || impl_->draine; });
    impl_->controle.stop();
  });
  impl_->controle.run();
  impl_->Echouer("http: serveur arrêté");  // run() also returns when stopped from elsewhere
  attente.join();
  std::string texte;
  bool draine = false;
  {
    std::lock_guard verrou(impl_->mu);
    texte = *impl_->echec;
    draine = impl_->draine;
  }
  if (!draine) {
    Arreter();
    return texte;
  }
  // After a graceful stop, a handler cut at the bound is not waited for: the process ends anyway.
  // The loops' threads are joined when the server goes, as any of them may be in such a handler.
  std::lock_guard verrou(impl_->arret);
  impl_->demarre = false;
  impl_->Stopper();
  for (auto& f : impl_->fils) { impl_->laisses.push_back(std::move(f)); }
  impl_->fils.clear();
  impl_->travail->Arreter();
  impl_->calcul->Arreter();
  if (impl_->handlers.load() == 0) {
    impl_->travail->Joindre();
    impl_->calcul->Joindre();
  }
  return {};
}

void ServeurHTTP::Drainer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance) {
  impl_->Drainer(preavis, echeance);
}

BilanArret ServeurHTTP::Bilan() const {
  std::lock_guard verrou(impl_->mu);
  return impl_->bilan;
}

void ServeurHTTP::Demarrer() {
  std::lock_guard verrou(impl_->arret);
  impl_->demarre = true;
  impl_->Accepter();
  impl_->Lancer(false);
}

void ServeurHTTP::Arreter() {
  std::lock_guard verrou(impl_->arret);
  if (!impl_->demarre) { return; }
  impl_->demarre = false;
  impl_->Stopper();
  // Handlers already running finish; those still waiting for a place are dropped with their connections.
  impl_->Joindre();
  impl_->travail->Arreter();
  impl_->calcul->Arreter();
  impl_->travail->Joindre();
  impl_->calcul->Joindre();
  beast::error_code ec;
  impl_->accepteur.close(ec);
}

}  // namespace plateforme
