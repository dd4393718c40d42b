#pragma once
// The verification mail queue: the server's mailer fed from a thread of its own, armed with it at
// start-up and emptied by the stop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/identite/verification_email.hpp"
#include "racine/transverse/courrier.hpp"

struct Serveur;

// What the queue became at the server's stop.
struct BilanCourrier {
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
  BilanCourrier Totaux();
  // The server's stop: the queue goes on being sent, each send bounded by `echeance`, until it is
  // empty or the deadline passes; then the thread ends. What was not sent by then is logged, one
  // line per message. Messages queued later are refused. The answer counts from `auSignal`, the
  // totals when the stop began.
  BilanCourrier Vider(std::chrono::steady_clock::time_point echeance, const BilanCourrier& auSignal);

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
  BilanCourrier totaux_{};            // under mu_
  std::thread fil_;             // last: started once the rest exists
};

// The mailer start-up chose, on the server: with a mailer that really sends, the queue over it.
void armerLeCourrier(Serveur& s, CourrierDemarrage d);
