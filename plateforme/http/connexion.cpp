#include "plateforme/http/connexion.hpp"

#include "plateforme/http/ecriture.hpp"

#include <fmt/core.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "internal/socle/ascii.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

namespace {

namespace http = beast::http;

// After an answer to a whole request that ends the connection, what the client still sends is
// read and dropped for a moment, up to a few pipelined requests' worth: closing with unread bytes
// would reset the connection and the client might lose the answer it was sent.
constexpr auto kDrainage = std::chrono::seconds(1);
constexpr std::size_t kDrainageMax = 64 * 1024;
constexpr int kNonEnvoyesMax = 64 * 1024;

std::string AdresseDe(const tcp::endpoint& e) {
  auto a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) { a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()); }
  if (a.is_v6()) { return fmt::format("[{}]:{}", a.to_string(), e.port()); }
  return fmt::format("{}:{}", a.to_string(), e.port());
}

bool ErreurHTTP(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

}  // namespace

Liaison::Liaison(tcp::socket s) : flux_(std::in_place, std::move(s)), accuse_(flux_->get_executor()) {}

void Liaison::Fermer() {
  std::lock_guard verrou(ouverture_);
  ouverte_ = false;
  beast::error_code ec;
  flux_->socket().shutdown(tcp::socket::shutdown_both, ec);
  flux_->close();
}

void Liaison::Couper() {
  std::lock_guard verrou(ouverture_);
  if (ouverte_) { ::shutdown(flux_->socket().native_handle(), SHUT_RDWR); }
}

// A peek takes nothing from the socket; bytes waiting (a next request) mean the client is still
// there. Under the lock that closes the socket, which its loop may do meanwhile.
bool Liaison::PairParti() {
  if (!enService_.load(std::memory_order_acquire)) { return false; }
  std::lock_guard verrou(ouverture_);
  if (!ouverte_) { return true; }
  char octet = 0;
  const ssize_t n = ::recv(flux_->socket().native_handle(), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) { return false; }
  if (n == 0) { return true; }
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void Liaison::Continuer(std::chrono::milliseconds delai, std::function<void()> puis) {
  static constexpr std::string_view kContinuer = "HTTP/1.1 100 Continue\r\n\r\n";
  flux_->expires_after(delai);
  net::async_write(*flux_, net::buffer(kContinuer.data(), kContinuer.size()),
                   [self = shared_from_this(), puis = std::move(puis)](beast::error_code e, std::size_t) {
                     if (e) { return self->Fermer(); }
                     puis();
                   });
}

void Liaison::FermerProprement() {
  beast::error_code ec;
  flux_->socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) { return Fermer(); }
  flux_->expires_after(kDrainage);
  draines_ = 0;
  Drainer();
}

void Liaison::Drainer() {
  flux_->async_read_some(net::buffer(jetable_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->draines_ += n;
    if (ec || self->draines_ > kDrainageMax) { return self->Fermer(); }
    self->Drainer();
  });
}

// The close resets the connection, as unread bytes remain, and a reset drops what the kernel has
// not sent yet: it waits, a moment at most, until the client has acknowledged the whole answer.
void Liaison::FermerSansLire() {
  beast::error_code ec;
  flux_->socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) { return Fermer(); }
  finAccuse_ = std::chrono::steady_clock::now() + kDrainage;
  AttendreAccuse();
}

void Liaison::AttendreAccuse() {
  int nonAccuses = 0;
  if (::ioctl(flux_->socket().native_handle(), SIOCOUTQ, &nonAccuses) != 0 || nonAccuses <= 0 ||
      std::chrono::steady_clock::now() >= finAccuse_) {
    return Fermer();
  }
  accuse_.expires_after(std::chrono::milliseconds(5));
  accuse_.async_wait([self = shared_from_this()](beast::error_code) { self->AttendreAccuse(); });
}

// What a request's context asks of its connection; a context kept past its request asks nothing.
class Presence final : public PresenceClient {
 public:
  explicit Presence(std::weak_ptr<Liaison> l) : l_(std::move(l)) {}
  bool Parti() const override {
    auto l = l_.lock();
    return l && l->PairParti();
  }

 private:
  std::weak_ptr<Liaison> l_;
};

Connexion::Connexion(Partage& srv, Boucle& boucle, tcp::socket s)
    : Liaison(std::move(s)),
      srv_(srv),
      boucle_(boucle),
      tampon_(TamponMax(srv.options.EntetesMax)),
      relance_(flux_->get_executor()) {
  ++srv_.connexions;
  ++boucle_.connexions;
}

Connexion::~Connexion() {
  boucle_.veille.Retirer(*this);
  srv_.registre.Retirer(inscription_);
  --boucle_.connexions;
  --srv_.connexions;
}

void Connexion::Commencer() {
  beast::error_code ec;
  auto pair = flux_->socket().remote_endpoint(ec);
  if (!ec) { distante_ = AdresseDe(pair); }
  flux_->socket().set_option(tcp::no_delay(true), ec);
  // What the kernel keeps unsent for this client stays small: a write completes as the client takes
  // bytes, so an answer's progress is seen as it happens, not once a large socket buffer has drained.
  const int peuNonEnvoyes = kNonEnvoyesMax;
  ::setsockopt(flux_->socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &peuNonEnvoyes, sizeof peuNonEnvoyes);
  envoi_ = std::make_unique<Envoi>(ReglagesEnvoi{.enAttente = srv_.enAttente,
                                                 .refusAuPlafond = srv_.refusAuPlafond,
                                                 .disqueSignale = srv_.disqueSignale,
                                                 .corpsEnMemoireMax = srv_.options.CorpsEnMemoireMax,
                                                 .fenetre = srv_.options.FenetreTiree},
                                   std::weak_ptr<Evincable>(Moi()));
  srv_.registre.Inscrire(inscription_, Moi());
  LireRequete();
}

// The peer sees the end at once, even while this loop is busy, and the socket closes on the loop,
// released there.
void Connexion::Evincer() {
  envoi_->Rompre();  // its handler stops writing what no one will read
  Couper();
  net::post(Executeur(), [self = Moi()] { self->Fermer(); });
}

void Connexion::LireRequete() {
  analyseur_.emplace();
  analyseur_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(srv_.options.EntetesMax, UINT32_MAX)));
  // The body bound is set once the route is known; until then the header alone is read.
  analyseur_->body_limit(boost::none);
  if (premiere_ || tampon_.size() > 0) {
    premiere_ = false;
    return LireEnTete();
  }
  // Idle between two requests; the header delay runs from the next request's first byte. Once the
  // stop's lead time is over, no connection waits idle: this one, kept by its last answer, closes
  // as those in the idle list did.
  if (!srv_.registre.DevenirInactive(inscription_)) {
    ++srv_.inactivesFermees;
    return FermerProprement();
  }
  // The short delay near the bound, from the count as the answer went out: a client that opens its
  // next connection as soon as it has read the answer must not shorten the wait of the one it left.
  const bool sousCharge = ouvertesALaReponse_ >= srv_.SeuilSousCharge();
  flux_->expires_after(sousCharge ? srv_.options.DelaiInactiviteSousCharge : srv_.options.DelaiInactivite);
  flux_->async_read_some(tampon_.prepare(4096), [self = Moi()](beast::error_code ec, std::size_t n) {
    // Taken by the registry meanwhile: what arrived cannot be told from what was sent after the close.
    const bool gardee = self->srv_.registre.Reprendre(self->inscription_);
    if (ec || !gardee) { return self->Fermer(); }
    if (self->srv_.fermeture.load()) { ++self->srv_.inactivesServies; }
    self->tampon_.commit(n);
    self->LireEnTete();
  });
}

void Connexion::LireEnTete() {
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
  http::async_read_header(*flux_, tampon_, *analyseur_, [self = Moi()](beast::error_code ec, std::size_t) {
    if (!self->srv_.registre.FinEnTete(self->inscription_)) { return self->Fermer(); }
    self->SurEnTete(ec);
  });
}

std::string_view Connexion::Brut() const {
  const auto octets = tampon_.data();
  return {static_cast<const char*>(octets.data()), octets.size()};
}

void Connexion::SurEnTete(beast::error_code ec) {
  if (ec == http::error::header_limit) {
    admise_ = AdmiseAvantLEnTete(srv_.options.CORS, analyseur_->get(), Brut());
    return RefuserSansLire(std::string_view("431 Request Header Fields Too Large"));
  }
  if (ec) {
    // A peer that left, timed out or broke the connection gets no answer; a malformed request does.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || !ErreurHTTP(ec)) { return Fermer(); }
    admise_ = AdmiseAvantLEnTete(srv_.options.CORS, analyseur_->get(), Brut());
    return RefuserSansLire(std::string_view("400 Bad Request"));
  }
  auto& m = analyseur_->get();
  admise_ = Admise(srv_.options.CORS, m);
  auto cible = ExaminerEnTete(m);
  if (!cible) { return RefuserSansLire(cible.error()); }
  cible_ = std::move(*cible);
  route_ = srv_.options.OptionsPour ? srv_.options.OptionsPour(m.method_string(), cible_.CheminBrut) : OptionsRoute{};
  if ((route_.AvantLeCorps || route_.BorneDuCorps) && !analyseur_->is_done()) {
    Requete r;
    RemplirRequete(r, m, cible_, distante_);
    if (route_.AvantLeCorps) {
      auto refus =
          VerifierAvantLeCorps(route_.AvantLeCorps, r, m.method() == http::verb::head, srv_.options.CORS, admise_);
      if (refus) { return RefuserSansLire(std::move(refus->tete) + refus->corps); }
    }
    // Within the route's bound: SurEnTeteEntier then applies it as it applies the route's own.
    if (route_.BorneDuCorps) { route_.CorpsMax = std::min(route_.CorpsMax, route_.BorneDuCorps(r)); }
  }
  SurEnTeteEntier();
}

// The route is known: its body bound, on the announced length before a byte of the body is read.
void Connexion::SurEnTeteEntier() {
  auto& m = analyseur_->get();
  if (auto n = analyseur_->content_length(); n && *n > route_.CorpsMax) {
    return RefuserSansLire(ReponseTropGros(route_.MessageTropVolumineux, CORS(false)));
  }
  analyseur_->body_limit(static_cast<std::uint64_t>(route_.CorpsMax));
  if (analyseur_->is_done()) { return Traiter(); }
  auto attend = m.find(http::field::expect);
  if (m.version() >= 11 && attend != m.end() && EgalSansCasse(attend->value(), "100-continue")) {
    return Continuer(srv_.options.DelaiCorps, [self = Moi()] { self->LireCorps(); });
  }
  LireCorps();
}

// The body is read piece by piece against two clocks: the whole body's delay, and a window in
// which at least DebitCorpsMin bytes must come, else the connection closes. A trickle that would
// hold a connection for the whole delay is cut after one window.
void Connexion::LireCorps() {
  srv_.registre.Transferer(inscription_);
  finCorps_ = std::chrono::steady_clock::now() + srv_.options.DelaiCorps;
  OuvrirFenetre();
  LireMorceauDeCorps();
}

void Connexion::OuvrirFenetre() {
  recusDansLaFenetre_ = 0;
  flux_->expires_at(std::min(std::chrono::steady_clock::now() + srv_.options.FenetreDebitCorps, finCorps_));
}

void Connexion::LireMorceauDeCorps() {
  http::async_read_some(*flux_, tampon_, *analyseur_, [self = Moi()](beast::error_code ec, std::size_t n) {
    if (ec == http::error::body_limit) {
      return self->RefuserSansLire(ReponseTropGros(self->route_.MessageTropVolumineux, self->CORS(false)));
    }
    if (ec == http::error::buffer_overflow) {
      return self->RefuserSansLire(std::string_view("431 Request Header Fields Too Large"));
    }
    if (ec == http::error::end_of_stream || ec == http::error::partial_message || (ec && !ErreurHTTP(ec))) {
      return self->Fermer();
    }
    if (ec) { return self->RefuserSansLire(std::string_view("400 Bad Request")); }
    if (self->analyseur_->is_done()) { return self->Traiter(); }
    self->recusDansLaFenetre_ += n;
    if (self->recusDansLaFenetre_ >= self->srv_.options.DebitCorpsMin) {
      Registre::Bouger(self->inscription_);
      self->OuvrirFenetre();
    }
    self->LireMorceauDeCorps();
  });
}

void Connexion::Traiter() {
  flux_->expires_never();
  // Taken by the registry as its body stalled: its request is not served, as its client already
  // saw the connection end.
  if (!srv_.registre.FinTransfert(inscription_)) { return Fermer(); }
  auto m = analyseur_->release();
  auto r = std::make_shared<Requete>();
  RemplirRequete(*r, m, std::move(cible_), distante_);
  r->Contexte_.Client = std::make_shared<Presence>(weak_from_this());
  r->Corps = std::move(m.body());
  const Forme f{.head = m.method() == http::verb::head, .garder = m.keep_alive(), .http10 = m.version() < 11};
  if (route_.SansAttente) {
    Servir(*r, f);
    return Envoyer();
  }
  // Handed over where the request was read, so that the requests waiting are counted in the
  // order they came; the loop goes on with its other connections meanwhile.
  Admission& admission = route_.CalculLourd ? *srv_.calcul : *srv_.travail;
  const bool confie = admission.Confier([self = Moi(), r = std::move(r), f] {
    ++self->srv_.handlers;
    self->Servir(*r, f);
    --self->srv_.handlers;
    net::post(self->Executeur(), [self] { self->Envoyer(); });
  });
  if (!confie) { return RepondreEtFermer(Sature(CORS(true))); }
}

void Connexion::Servir(const Requete& r, Forme f) {
  // A write's answer is never refused once it acted: it is served, counted all the same.
  const bool ecriture = r.Methode != "GET" && r.Methode != "HEAD" && r.Methode != "OPTIONS";
  envoi_->Preparer(r, f, ecriture);
  Reponse w;
  w.Brancher(envoi_.get());
  Servie servie;
  {
    // Over before the answer may end and the next request begin, on the loop.
    EnService pendant(*this);
    servie = Executer(srv_.racine, w, r, f, srv_.fermeture, srv_.options.CORS, admise_);
  }
  envoi_->Conclure(w, servie.fermer, CORS(true));
}

// An answer is written against a window in which its client must take at least DebitCorpsMin bytes,
// else the connection closes, as a body is read; no delay bounds a whole answer that keeps moving.
// What the client took is read from the kernel (sent and acknowledged) as the window ends rather
// than from write completions: a write may wait on a queue the client drains steadily for longer
// than a window. The loop's ticker looks at the window, so that an answer arms no timer of its own
// and a small one asks the kernel nothing but its write.
void Connexion::Envoyer(bool lireEncore) {
  lireEncore_ = lireEncore;
  ouvertesALaReponse_ = srv_.connexions.load();
  srv_.registre.Transferer(inscription_);
  if (envoi_->Longue()) { envoi_->Exposer(); }
  // What the last answer left unacknowledged counts as taken in this one's first window.
  prisAuDebut_ = ecritsAuSocket_;
  finFenetre_ = std::chrono::steady_clock::now() + srv_.options.FenetreDebitCorps;
  boucle_.veille.Inscrire(*this);
  SuiteEnvoi();
}

void Connexion::SuiteEnvoi() {
  using Quoi = Envoi::Etape::Quoi;
  const auto e = envoi_->Prochaine();
  if (e.quoi == Quoi::Tirer) { return TirerLaSuite(); }
  if (e.quoi != Quoi::Ecrire) { return FinEnvoi(e.quoi == Quoi::Couper); }
  enAttenteDuHandler_ = false;
  EcrireTout(
      *flux_,
      {net::buffer(e.octets[0].data(), e.octets[0].size()), net::buffer(e.octets[1].data(), e.octets[1].size()),
       net::buffer(e.octets[2].data(), e.octets[2].size())},
      [this](std::size_t n) { Avancer(n); },
      [self = Moi()](beast::error_code ec) {
        if (ec) { return self->FinEnvoi(true); }
        self->SuiteEnvoi();
      });
}

// The client took the last piece down to its socket's own unsent bytes: the next one is made on a
// worker, which never waits on the client. Meanwhile the answer waits on the server, not on its
// client, and is not seen stalled.
void Connexion::TirerLaSuite() {
  enAttenteDuHandler_ = true;
  Registre::Suspendre(inscription_);
  const bool confie = srv_.travail->Confier([self = Moi()] {
    self->envoi_->Tirer();
    net::post(self->Executeur(), [self] {
      Registre::Bouger(self->inscription_);
      self->SuiteEnvoi();
    });
  });
  if (confie) { return; }
  // Every worker taken and their queue full: the answer is not the one to pay for it.
  relance_.expires_after(std::chrono::milliseconds(10));
  relance_.async_wait([self = Moi()](beast::error_code ec) {
    if (ec) { return self->FinEnvoi(true); }
    self->TirerLaSuite();
  });
}

// A cut answer ends its connection as it stands: a chunked one without its last chunk, one with
// its length short of it, so that its client sees it incomplete.
void Connexion::FinEnvoi(bool coupee) {
  boucle_.veille.Retirer(*this);
  enAttenteDuHandler_ = false;
  const bool prise = !srv_.registre.FinTransfert(inscription_);
  const bool fermer = envoi_->Fermer();
  // A source left by a cut answer ends on a worker: what it gives back may wait on the store.
  if (auto source = envoi_->LacherSource()) {
    auto fin = std::make_shared<std::unique_ptr<SourceDeReponse>>(std::move(source));
    if (!srv_.travail->Confier([fin] { fin->reset(); })) { fin->reset(); }
  }
  // What the answer held goes back to the count, however it ended.
  envoi_->Oublier();
  if (coupee || prise) { return Fermer(); }
  if (srv_.fermeture.load()) { ++srv_.reponsesPendantLArret; }
  if (fermer) { return lireEncore_ ? FermerProprement() : FermerSansLire(); }
  LireRequete();
}

void Connexion::Veiller(std::chrono::steady_clock::time_point maintenant) {
  if (maintenant < finFenetre_) { return; }
  const std::size_t pris = Acquittes();
  const std::size_t dans = pris > prisAuDebut_ ? pris - prisAuDebut_ : 0;
  if (dans < srv_.options.DebitCorpsMin && !(enAttenteDuHandler_ && NonAcquittes() == 0)) {
    boucle_.veille.Retirer(*this);
    envoi_->Rompre();
    return Fermer();
  }
  const auto fenetre = std::max<std::chrono::milliseconds::rep>(1, srv_.options.FenetreDebitCorps.count());
  envoi_->Debit(dans * 1000 / static_cast<std::size_t>(fenetre));
  if (dans >= srv_.options.DebitCorpsMin) { Registre::Bouger(inscription_); }
  prisAuDebut_ = pris;
  finFenetre_ = maintenant + srv_.options.FenetreDebitCorps;
}

std::size_t Connexion::NonAcquittes() {
  int n = 0;
  if (::ioctl(flux_->socket().native_handle(), SIOCOUTQ, &n) != 0 || n < 0) { return 0; }
  return static_cast<std::size_t>(n);
}

std::size_t Connexion::Acquittes() { return ecritsAuSocket_ - std::min(ecritsAuSocket_, NonAcquittes()); }

// After each write the socket completed.
void Connexion::Avancer(std::size_t n) {
  ecritsAuSocket_ += n;
  envoyesDepuisLeMouvement_ += n;
  if (envoyesDepuisLeMouvement_ >= srv_.options.DebitCorpsMin) {
    envoyesDepuisLeMouvement_ = 0;
    Registre::Bouger(inscription_);
  }
}

}  // namespace plateforme::ecoute
