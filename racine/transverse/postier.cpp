#include "racine/transverse/postier.hpp"

#include <utility>

#include "internal/socle/contexte.hpp"
#include "internal/socle/journal.hpp"
#include "racine/serveur.hpp"

postierDuCourrier::postierDuCourrier(Courrier* courrier, std::size_t capacite)
    : courrier_(courrier), capacite_(capacite), fil_([this] { Distribuer(); }) {}

postierDuCourrier::~postierDuCourrier() {
  {
    std::lock_guard verrou(mu_);
    fin_ = true;
  }
  cv_.notify_all();
  if (fil_.joinable()) { fil_.join(); }
}

std::expected<void, Erreur> postierDuCourrier::EnvoyerVerification(const Contexte&, const std::string& adresse,
                                                                   const std::string& prenom, const std::string& lien) {
  if (courrier_ == nullptr) { return std::unexpected(Erreur("aucun courrier configuré")); }
  Message m;
  m.Destinataire = adresse;
  m.Sujet = identite::SujetVerification;
  m.Texte = identite::TexteVerification(prenom, lien);
  {
    std::lock_guard verrou(mu_);
    if (vide_ || fin_) { return std::unexpected(Erreur("file des emails fermée : arrêt du serveur")); }
    if (file_.size() >= capacite_) { return std::unexpected(Erreur("file des emails pleine")); }
    file_.push_back(std::move(m));
  }
  cv_.notify_one();
  return {};
}

void postierDuCourrier::Distribuer() {
  while (true) {
    Message m;
    Contexte ctx;  // not the request's: it was answered, and its deadline no longer applies
    {
      std::unique_lock verrou(mu_);
      cv_.wait(verrou, [this] { return fin_ || echeance_ || !file_.empty(); });
      if (fin_) { return; }
      if (echeance_ && (file_.empty() || std::chrono::steady_clock::now() >= *echeance_)) {
        // The stop: the queue is empty, or what is left waits for Vider to log it.
        vide_ = true;
        cv_.notify_all();
        return;
      }
      m = std::move(file_.front());
      file_.pop_front();
      enCours_ = m;
      // At the stop the send ends by the deadline; otherwise the mailer's own time-outs bound it.
      if (echeance_) { ctx.Echeance = *echeance_; }
    }
    auto ok = courrier_->Envoyer(ctx, m);
    if (!ok) { Journal("verification-email : envoi impossible : {}", ok.error().Message()); }
    std::lock_guard verrou(mu_);
    enCours_.reset();
    ++(ok ? totaux_.Envoyes : totaux_.NonEnvoyes);
  }
}

BilanCourrier postierDuCourrier::Totaux() {
  std::lock_guard verrou(mu_);
  return totaux_;
}

BilanCourrier postierDuCourrier::Vider(std::chrono::steady_clock::time_point echeance, const BilanCourrier& auSignal) {
  std::unique_lock verrou(mu_);
  echeance_ = echeance;
  cv_.notify_all();
  const bool fini = cv_.wait_until(verrou, echeance, [this] { return vide_; });
  if (!fini) { vide_ = true; }  // no message is queued from now on
  BilanCourrier b{.Envoyes = totaux_.Envoyes - auSignal.Envoyes,
                  .NonEnvoyes = totaux_.NonEnvoyes - auSignal.NonEnvoyes};
  // A send that began before the stop knows no deadline: it may outlast this one, and is given
  // up with the process. Whatever is left is named in the log rather than dropped in silence.
  if (enCours_) {
    Journal("verification-email : non envoyé avant la fin de l'arrêt (envoi en cours) → {}", enCours_->Destinataire);
    ++b.NonEnvoyes;
  }
  for (const Message& m : file_) {
    Journal("verification-email : non envoyé avant la fin de l'arrêt → {}", m.Destinataire);
    ++b.NonEnvoyes;
  }
  file_.clear();
  verrou.unlock();
  // A thread still in a send is left to it: the process ends without waiting (the destructor would).
  if (fini) { fil_.join(); }
  return b;
}

void armerLeCourrier(Serveur& s, CourrierDemarrage d) {
  s.postier.reset();  // the queue over a former mailer goes before it
  s.courrier = std::move(d.courrier);
  s.courrierActif = d.courrierActif;
  if (s.courrierActif) { s.postier = std::make_shared<postierDuCourrier>(s.courrier.get()); }
}
