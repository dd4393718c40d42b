#pragma once
// E-mail verification over the server: the adapters its handler group meets, and step 4 of the
// route table.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>

#include "internal/identite/horloge.hpp"
#include "internal/identite/verification_email.hpp"
#include "internal/socle/http_fwd.hpp"
#include "racine/config.hpp"

#include "racine/transverse/courrier.hpp"

class Depot;
struct Serveur;

// The store's CompteParID and MarquerEmailVerifie.
class comptesVerifiables final : public identite::ComptesVerifiables {
 public:
  explicit comptesVerifiables(Depot& depot) : depot_(depot) {}
  std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) override;

 private:
  Depot& depot_;
};

// What the queue became at the server's stop.
struct bilanCourrier {
  std::size_t Envoyes = 0;
  std::size_t NonEnvoyes = 0;  // failed, or (at the stop) still queued or being sent at the deadline: each logged
};

// The verification message, sent through the server's mailer from a thread of its own: a slow or
// absent relay holds no request's worker. The queue is bounded; what cannot be queued is refused,
// and a send that fails is logged, as the request has been answered by then.
class postierDuCourrier final : public identite::Postier {
 public:
  explicit postierDuCourrier(Courrier* courrier, std::size_t capacite = 256);
  ~postierDuCourrier() override;  // what is still queued is dropped (Vider first, at the server's stop)
  postierDuCourrier(const postierDuCourrier&) = delete;
  postierDuCourrier& operator=(const postierDuCourrier&) = delete;
  std::expected<void, Erreur> EnvoyerVerification(const Contexte& ctx, const std::string& adresse,
                                                  const std::string& prenom, const std::string& lien) override;
  // The sends done and failed since the process started.
  bilanCourrier Totaux();
  // The server's stop: the queue goes on being sent, each send bounded by `echeance`, until it is
  // empty or the deadline passes; then the thread ends. What was not sent by then is logged, one
  // line per message. Messages queued later are refused. The answer counts from `auSignal`, the
  // totals when the stop began.
  bilanCourrier Vider(std::chrono::steady_clock::time_point echeance, const bilanCourrier& auSignal);

 private:
  void Distribuer();

  Courrier* courrier_;
  const std::size_t capacite_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> file_{};  // under mu_
  bool fin_ = false;            // under mu_
  std::optional<std::chrono::steady_clock::time_point> echeance_{};  // under mu_: the stop's, once asked
  std::optional<Message> enCours_{};  // under mu_: the message being sent
  bool vide_ = false;                 // under mu_: the thread has left after the stop emptied the queue
  bilanCourrier totaux_{};            // under mu_
  std::thread fil_;             // last: started once the rest exists
};

// The link and the return address, from VELKOR_API_ORIGINE_PUBLIQUE and VELKOR_API_APP_ORIGIN read
// again at each use (so a changed public address needs no restart).
class adressesPubliques final : public identite::Adresses {
 public:
  explicit adressesPubliques(Environnement env) : env_(std::move(env)) {}
  // The public origin, else the application's, each without its trailing "/"; then the path and
  // the escaped token.
  std::string LienDeVerification(std::string_view jeton) override;
  // The application's origin without its trailing "/", "/compte?verification=" and the outcome.
  std::string RetourApresVerification(std::string_view issue) override;

 private:
  Environnement env_;
};

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX.
std::string echapperComposante(std::string_view s);

// Registers the two routes only when the server's mailer really sends (courrierActif). Tests give
// their own environment and clock.
void enregistrerRoutesVerificationEmail(Multiplexeur& mux, Serveur& s, Environnement env = EnvironnementDuProcessus(),
                                        identite::Horloge horloge = {});
