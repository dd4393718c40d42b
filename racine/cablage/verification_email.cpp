/*
 * Mounts the e-mail verification routes when the server has a mail queue, and supplies their
 * account access and public addresses. The group joins the store, the queue, the address builder
 * and the clock; the addresses are rebuilt from the environment at each call.
 */
#include "racine/cablage/verification_email.hpp"

#include <memory>

#include "internal/identite/verification_email_handlers.hpp"
#include "internal/socle/pourcent.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/postier.hpp"

namespace {

std::string sansBarresFinales(std::string s) {
  // Removes every final slash, so "x//" gives "x" and "/" gives an empty string; the paths added
  // later begin with their own slash.
  while (!s.empty() && s.back() == '/') { s.pop_back(); }
  return s;
}

struct groupeVerificationEmail {
  groupeVerificationEmail(Serveur& s, Environnement env, identite::Horloge horloge)
      : comptes(*s.depot),
        postier(s.postier),
        adresses(std::move(env)),
        handlers{*s.depot, comptes, *postier, adresses, std::move(horloge)} {}
  groupeVerificationEmail(const groupeVerificationEmail&) = delete;
  groupeVerificationEmail& operator=(const groupeVerificationEmail&) = delete;

  comptesVerifiables comptes;
  // Holding a share keeps the queue alive for the handlers, which receive it by dereference and so
  // must be declared after it.
  std::shared_ptr<postierDuCourrier> postier;  // the server's queue
  adressesPubliques adresses;
  identite::HandlersVerificationEmail handlers;
};

}  // namespace

std::expected<std::optional<Compte>, Erreur> comptesVerifiables::CompteFrais(const Contexte& ctx,
                                                                             const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

std::expected<void, Erreur> comptesVerifiables::MarquerEmailVerifie(const Contexte& ctx, const std::string& id) {
  return depot_.MarquerEmailVerifie(ctx, id);
}

std::string adressesPubliques::LienDeVerification(std::string_view jeton) {
  std::string base = sansBarresFinales(env_("VELKOR_API_ORIGINE_PUBLIQUE"));
  // Trimming comes before this test, so a value made only of slashes also falls back to the
  // application's origin.
  if (base.empty()) { base = sansBarresFinales(env_("VELKOR_API_APP_ORIGIN")); }
  // Escaping keeps characters such as "&" or "+" in the token from changing the query.
  return base + "/v0/auth/verification-email?jeton=" + EncoderComposant(jeton);
}

std::string adressesPubliques::RetourApresVerification(std::string_view issue) {
  return sansBarresFinales(env_("VELKOR_API_APP_ORIGIN")) + "/compte?verification=" + EncoderComposant(issue);
}

void enregistrerRoutesVerificationEmail(Multiplexeur& mux, Serveur& s, Environnement env, identite::Horloge horloge) {
  // The queue is armed with a mailer that really sends (armerLeCourrier): without one, neither route.
  if (!s.postier) { return; }
  auto groupe = std::make_shared<groupeVerificationEmail>(s, std::move(env), std::move(horloge));
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesVerificationEmail(m, groupe->handlers, s, s.courrierActif);
}
