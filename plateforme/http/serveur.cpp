#include "plateforme/http/serveur.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "plateforme/http/accepteur.hpp"
#include "plateforme/http/admission.hpp"
#include "plateforme/http/arret.hpp"
#include "plateforme/http/connexion.hpp"

namespace plateforme {

using ecoute::net::io_context;

// The listener's parts, in the order they must outlive one another.
struct ServeurHTTP::Impl {
  // First: connections dropped with the loops still count themselves out of it.
  ecoute::Partage srv;
  // One event loop per network thread; a connection lives on one from accept to close.
  std::vector<std::unique_ptr<ecoute::Boucle>> boucles;
  // The listening socket and the stop's timers have a loop of their own, which nothing holds up.
  // After the network loops: an accept under way holds a socket of one of them.
  io_context controle{1};
  ecoute::Accepteur accepteur;
  ecoute::Arret arret;
  // After the loops: requests dropped at shutdown release connections whose sockets still need them.
  std::optional<ecoute::Admission> travail, calcul;
  std::vector<ecoute::net::executor_work_guard<io_context::executor_type>> gardes;  // loops wait for work
  std::vector<std::thread> fils;
  std::vector<std::thread> laisses;  // after a graceful stop: joined when the server goes, as a handler may hold one

  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> echec;  // set once the listener has failed
  bool draine = false;               // set once a graceful stop is over
  BilanArret bilan{};

  std::mutex muDemarrage;  // Servir may end while a test stops the server from another thread
  bool demarre = false;

  Impl(OptionsServeur o, Handler h)
      : srv{.options = std::move(o), .racine = std::move(h)},
        boucles(Boucles(std::max(1u, srv.options.FilsReseau), Pas(srv.options))),
        accepteur(controle, srv, boucles, std::make_unique<ecoute::MoinsDeConnexions>(),
                  [this](std::string texte) { Echouer(std::move(texte)); }),
        arret(controle, srv, [this] { accepteur.Fermer(); }, [this](BilanArret b) { Terminer(b); }) {
    travail.emplace(srv.options.FilsTravail, srv.options.RequetesEnAttenteMax);
    calcul.emplace(
        srv.options.FilsCalcul > 0 ? srv.options.FilsCalcul : std::max(1u, std::thread::hardware_concurrency()),
        srv.options.CalculsEnAttenteMax);
    srv.travail = &*travail;
    srv.calcul = &*calcul;
  }
  // Before the loops go: a thread left in a handler still uses them.
  ~Impl() { Joindre(); }

  static std::vector<std::unique_ptr<ecoute::Boucle>> Boucles(unsigned n, std::chrono::milliseconds pas) {
    std::vector<std::unique_ptr<ecoute::Boucle>> b;
    for (unsigned i = 0; i < n; ++i) { b.push_back(std::make_unique<ecoute::Boucle>(pas)); }
    return b;
  }
  // An answer's window is looked at a few times within it, at most once a second: one that took
  // too little is cut within a quarter of a window of its end.
  static std::chrono::milliseconds Pas(const OptionsServeur& o) {
    return std::clamp(o.FenetreDebitCorps / 4, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
  }
  // Every loop kept running while it has no work, each on a thread of its own; the control loop
  // too unless the calling thread runs it.
  void Lancer(bool surCeFil) {
    gardes.push_back(ecoute::net::make_work_guard(controle));
    for (auto& b : boucles) { gardes.push_back(ecoute::net::make_work_guard(b->ioc)); }
    for (auto& b : boucles) {
      ecoute::net::post(b->ioc, [b = b.get()] { b->Veiller(); });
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
  // What still waits for a worker is dropped with its connection; `attendre`: the handlers
  // running are waited for.
  void ArreterLesTravailleurs(bool attendre) {
    travail->Arreter();
    calcul->Arreter();
    if (!attendre) { return; }
    travail->Joindre();
    calcul->Joindre();
  }
  void Echouer(std::string texte) {
    std::lock_guard verrou(mu);
    if (!echec) { echec = std::move(texte); }
    cv.notify_all();
  }
  void Terminer(BilanArret b) {
    std::lock_guard verrou(mu);
    draine = true;
    bilan = b;
    cv.notify_all();
  }
};

ServeurHTTP::ServeurHTTP(OptionsServeur options, Handler racine)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(racine))) {}

ServeurHTTP::~ServeurHTTP() { Arreter(); }

std::expected<void, std::string> ServeurHTTP::Ecouter() { return impl_->accepteur.Ecouter(); }

unsigned short ServeurHTTP::Port() const { return impl_->accepteur.Port(); }

std::string ServeurHTTP::Servir() {
  if (!impl_->accepteur.Ecoute()) {
    if (auto r = impl_->accepteur.Ecouter(); !r) { return r.error(); }
  }
  {
    std::lock_guard verrou(impl_->muDemarrage);
    impl_->demarre = true;
    impl_->accepteur.Accepter();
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
  // The threads are joined when the server goes, as any worker may be in such a handler.
  std::lock_guard verrou(impl_->muDemarrage);
  impl_->demarre = false;
  impl_->Stopper();
  for (auto& f : impl_->fils) { impl_->laisses.push_back(std::move(f)); }
  impl_->fils.clear();
  impl_->ArreterLesTravailleurs(impl_->srv.handlers.load() == 0);
  return {};
}

void ServeurHTTP::Drainer(std::chrono::milliseconds preavis, std::chrono::steady_clock::time_point echeance) {
  impl_->arret.Commencer(preavis, echeance);
}

BilanArret ServeurHTTP::Bilan() const {
  std::lock_guard verrou(impl_->mu);
  return impl_->bilan;
}

void ServeurHTTP::Demarrer() {
  std::lock_guard verrou(impl_->muDemarrage);
  impl_->demarre = true;
  impl_->accepteur.Accepter();
  impl_->Lancer(false);
}

void ServeurHTTP::Arreter() {
  std::lock_guard verrou(impl_->muDemarrage);
  if (!impl_->demarre) { return; }
  impl_->demarre = false;
  impl_->Stopper();
  // Handlers already running finish; those still waiting for a place are dropped with their connections.
  impl_->Joindre();
  impl_->ArreterLesTravailleurs(true);
  impl_->accepteur.Fermer();
}

}  // namespace plateforme
