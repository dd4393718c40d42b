#pragma once
// The two e-mail verification routes: asking for a link, and following it.
#include "internal/identite/horloge.hpp"
#include "internal/identite/verification_email.hpp"
#include "internal/socle/http_fwd.hpp"

namespace identite {

// What following a link can end in, as the front end reads it in `verification`.
inline constexpr std::string_view IssueVerifie = "verifie";
inline constexpr std::string_view IssueLienInvalide = "lien_invalide";
inline constexpr std::string_view IssueLienExpire = "lien_expire";
inline constexpr std::string_view IssueAdresseChangee = "adresse_changee";
inline constexpr std::string_view IssueErreur = "erreur";

struct HandlersVerificationEmail {
  DepotVerificationEmail& Depot;
  ComptesVerifiables& Comptes;
  identite::Postier& Postier;
  identite::Adresses& Adresses;
  Horloge Maintenant{};  // empty: the system's clock

  void DemanderVerificationEmail(Reponse& w, const Requete& r, const Compte& c);
  void VerifierEmail(Reponse& w, const Requete& r);

 private:
  Instant maintenant() const;
  std::string_view issue(const Requete& r);
};

// "POST /v0/auth/moi/verification-email" (Auth) and "GET /v0/auth/verification-email" (no guard);
// nothing at all when no relay can send the mail.
void EnregistrerRoutesVerificationEmail(Multiplexeur& mux, HandlersVerificationEmail& h, Gardes& g,
                                        bool courrierActif);

}  // namespace identite
