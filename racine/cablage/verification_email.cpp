#include "racine/cablage/verification_email.hpp"

#include <memory>

#include "internal/identite/verification_email_handlers.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/pourcent.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

std::string sansBarresFinales(std::string s) {
  while (!s.empty() && s.back() == '/') { s.pop_back(); }
  return s;
}

struct groupeVerificationEmail {
  groupeVerificationEmail(Serveur& s, Environnement env, identite::Horloge horloge)
      : comptes(*s.depot),
        postier(s.courrier.get()),
        adresses(std::move(env)),
        handlers{*s.depot, comptes, postier, adresses, std::move(horloge)} {}
  groupeVerificationEmail(const groupeVerificationEmail&) = delete;
  groupeVerificationEmail& operator=(const groupeVerificationEmail&) = delete;

  comptesVerifiables comptes;
  postierDuCourrier postier;
  adressesPubliques adresses;
  identite::HandlersVerificationEmail handlers;
};

}  // namespace

std::expected<std::optional<Compte>, Erreur> comptesVerifiables::CompteFrais(const Contexte& ctx, const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

std::expected<void, Erreur> comptesVerifiables::MarquerEmailVerifie(const Contexte& ctx, const std::string& id) {
  return depot_.MarquerEmailVerifie(ctx, id);
}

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

bilanCourrier postierDuCourrier::Totaux() {
  std::lock_guard verrou(mu_);
  return totaux_;
}

bilanCourrier postierDuCourrier::Vider(std::chrono::steady_clock::time_point echeance, const bilanCourrier& auSignal) {
  std::unique_lock verrou(mu_);
  echeance_ = echeance;
  cv_.notify_all();
  const bool fini = cv_.wait_until(verrou, echeance, [this] { return vide_; });
  if (!fini) { vide_ = true; }  // no message is queued from now on
  bilanCourrier b{.Envoyes = totaux_.Envoyes - auSignal.Envoyes, .NonEnvoyes = totaux_.NonEnvoyes - auSignal.NonEnvoyes};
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

std::string adressesPubliques::LienDeVerification(std::string_view jeton) {
  std::string base = sansBarresFinales(env_("VELKOR_API_ORIGINE_PUBLIQUE"));
  if (base.empty()) { base = sansBarresFinales(env_("VELKOR_API_APP_ORIGIN")); }
  return base + "/v0/auth/verification-email?jeton=" + EncoderComposant(jeton);
}

std::string adressesPubliques::RetourApresVerification(std::string_view issue) {
  return sansBarresFinales(env_("VELKOR_API_APP_ORIGIN")) + "/compte?verification=" + EncoderComposant(issue);
}

void enregistrerRoutesVerificationEmail(Multiplexeur& mux, Serveur& s, Environnement env, identite::Horloge horloge) {
  auto groupe = std::make_shared<groupeVerificationEmail>(s, std::move(env), std::move(horloge));
  // The table keeps the group as long as it holds routes into it: only when mail really leaves.
  if (s.courrierActif) { s.postier = &groupe->postier; }
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesVerificationEmail(m, groupe->handlers, s, s.courrierActif);
}
