#pragma once
// One connection's read and write loop, on the event loop it was given at accept and never leaves:
// read a header, check it, read the body against its bounds, hand the request to its handler, write
// the answer, wait for the next one. What it asks of its socket beyond reads and writes (Liaison) is apart.
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plateforme/http/admission.hpp"
#include "plateforme/http/cadrage.hpp"
#include "plateforme/http/envoi.hpp"
#include "plateforme/http/octets_en_attente.hpp"
#include "plateforme/http/registre.hpp"
#include "plateforme/http/reglages.hpp"
#include "plateforme/http/veille.hpp"

namespace plateforme::ecoute {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// A network thread's event loop, run by that thread alone: a connection on it needs no strand.
struct Boucle {
  explicit Boucle(std::chrono::milliseconds p) : pas(p) {}
  // First: the connections still on the loop when it goes leave the watch as they go.
  Veille veille{};
  net::io_context ioc{1};
  net::steady_timer tic{ioc};
  std::chrono::milliseconds pas;           // between two looks at the answers being written
  std::atomic<std::size_t> connexions{0};  // what the acceptor reads to place a newcomer
  // On the loop's thread: every `pas`, the answers being written are looked at.
  void Veiller() {
    tic.expires_after(pas);
    tic.async_wait([this](const boost::system::error_code& ec) {
      if (ec) { return; }
      veille.Tourner(std::chrono::steady_clock::now());
      Veiller();
    });
  }
};

// What every connection shares with the listener, which outlives them all.
struct Partage {
  OptionsServeur options;
  Handler racine;
  std::atomic<std::size_t> connexions{0};  // open
  std::atomic<std::size_t> handlers{0};    // running, but those of the SansAttente routes
  Registre registre{};
  // The graceful stop: once `fermeture` is set, every answer ends its connection.
  std::atomic<bool> fermeture{false};
  std::atomic<std::size_t> reponsesPendantLArret{0}, inactivesServies{0}, inactivesFermees{0};
  // The bytes held by answers not yet taken; its refusals logged once a minute at most.
  OctetsEnAttente enAttente{options.ReponsesOctetsMax};
  RefusAuPlafond refusAuPlafond{};
  std::atomic<bool> disqueSignale{false};  // the temporary folder's failure is logged once
  Admission* travail = nullptr;  // the handlers that may block
  Admission* calcul = nullptr;   // those of the routes marked CalculLourd

  // From this count of open connections on, the listener is near its bound.
  std::size_t SeuilSousCharge() const {
    return std::max<std::size_t>(1, options.ConnexionsMax * options.SeuilSousChargePourcent / 100);
  }
};

// A connection's socket: its end, from any thread or on its loop, and whether its peer is still
// there. After an answer that ends the connection, what the client still sends is read and dropped
// for a moment, or, when it must not be read, the close waits until the client has acknowledged the
// answer: either way the client gets the answer.
class Liaison : public std::enable_shared_from_this<Liaison> {
 public:
  explicit Liaison(tcp::socket s);
  virtual ~Liaison() = default;
  Liaison(const Liaison&) = delete;
  Liaison& operator=(const Liaison&) = delete;

  net::any_io_executor Executeur() { return flux_->get_executor(); }
  // Closes the socket, on its loop; what was pending ends with an error and lets the connection go.
  void Fermer();
  // From another thread than the loop's: the peer sees the end at once, and the loop, once free,
  // reads it and closes the socket.
  void Couper();
  // While a handler of this connection runs, from its thread: whether the peer closed or broke the
  // connection. No one asks once the handler is done.
  bool PairParti();

 protected:
  // Around a handler's run: the network thread has no operation pending on the socket meanwhile.
  struct EnService {
    explicit EnService(Liaison& l) : drapeau(l.enService_) { drapeau.store(true, std::memory_order_release); }
    ~EnService() { drapeau.store(false, std::memory_order_release); }
    std::atomic<bool>& drapeau;
  };
  // "100 Continue", then `puis`.
  void Continuer(std::chrono::milliseconds delai, std::function<void()> puis);
  void FermerProprement();
  void FermerSansLire();

  std::optional<beast::tcp_stream> flux_;

 private:
  void Drainer();
  void AttendreAccuse();

  std::mutex ouverture_;  // Fermer against Couper and PairParti from other threads
  bool ouverte_ = true;
  std::atomic<bool> enService_{false};
  net::steady_timer accuse_;
  std::chrono::steady_clock::time_point finAccuse_{};
  std::array<char, 8192> jetable_{};
  std::size_t draines_ = 0;
};

class Connexion final : public Liaison, public Evincable, public Veille::Veillee {
 public:
  Connexion(Partage& srv, Boucle& boucle, tcp::socket s);
  ~Connexion() override;

  void Commencer();
  // Pushed out by the registry (a stop, or a newcomer near the bound), or by the count of held
  // answers (a newcomer, as this one is read too slowly).
  void Evincer() override;
  // On the loop, each tick: an answer whose window is over is checked for its client's progress.
  void Veiller(std::chrono::steady_clock::time_point maintenant) override;

 private:
  using Analyseur = boost::beast::http::request_parser<boost::beast::http::string_body>;

  std::shared_ptr<Connexion> Moi() { return std::static_pointer_cast<Connexion>(shared_from_this()); }
  void LireRequete();
  void LireEnTete();
  void SurEnTete(beast::error_code ec);
  void SurEnTeteEntier();
  void LireCorps();
  void OuvrirFenetre();
  void LireMorceauDeCorps();
  void Traiter();
  // On the handler's thread: the handler runs, and its answer's way out is settled.
  void Servir(const Requete& r, Forme f);
  // On the loop: the answer goes out, piece after piece; `lireEncore`: after an answer that ends
  // the connection, whether what the client still sends may be read off before the close.
  void Envoyer(bool lireEncore = true);
  void SuiteEnvoi();
  // A pulled answer's next piece, made on a worker.
  void TirerLaSuite();
  void FinEnvoi(bool coupee);
  void Avancer(std::size_t n);
  // The bytes of this connection's answers the client has acknowledged, and those it has not yet.
  std::size_t Acquittes();
  std::size_t NonAcquittes();
  void RepondreEtFermer(std::string texte) {
    envoi_->Propre(std::move(texte), true);
    Envoyer();
  }
  // A request refused before the end of its body: what the client goes on sending is never read.
  void RefuserSansLire(std::string texte) {
    envoi_->Propre(std::move(texte), true);
    Envoyer(false);
  }
  void RefuserSansLire(std::string_view ligne) { RefuserSansLire(ReponseTexte(ligne, ligne, CORS(false))); }
  std::string CORS(bool delai) const { return LignesCORS(srv_.options.CORS, admise_, delai); }
  std::string_view Brut() const;

  Partage& srv_;
  Boucle& boucle_;
  beast::flat_buffer tampon_;
  std::size_t ouvertesALaReponse_ = 0;  // open connections when the last answer was handed to the socket
  std::optional<Analyseur> analyseur_{};
  CibleLue cible_{};
  OptionsRoute route_{};
  std::chrono::steady_clock::time_point finCorps_{};
  std::size_t recusDansLaFenetre_ = 0;
  // The window of the answer being written: when it ends, what the client had taken as it opened.
  std::chrono::steady_clock::time_point finFenetre_{};
  std::size_t prisAuDebut_ = 0;
  std::size_t ecritsAuSocket_ = 0;            // every write of the connection's life
  std::size_t envoyesDepuisLeMouvement_ = 0;  // since the registry last saw the answer move
  bool enAttenteDuHandler_ = false;           // a pulled answer waits for its next piece
  bool lireEncore_ = true;
  net::steady_timer relance_;       // a piece asked again when every worker was taken
  std::unique_ptr<Envoi> envoi_{};  // set as the connection starts, before any request
  bool admise_ = false;  // the request comes from the front-end origin
  std::string distante_{};
  bool premiere_ = true;
  Registre::Inscription inscription_{};  // under the registry's lock
};

}  // namespace plateforme::ecoute
