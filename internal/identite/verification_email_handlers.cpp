/*
 * Proves an e-mail address in two steps: a signed-in account asks for a link, and a visit to that
 * link ends in a redirection carrying a short outcome. The request stores a record with only the
 * hash of a random token, and the token itself leaves in the mail. The visit hashes what it
 * receives, looks the record up, consumes it and then marks the account. Both sides read the same
 * replaceable clock, so an expiry is set and judged on one time scale.
 */
#include "internal/identite/verification_email_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <string>

#include "internal/identite/sessions.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

Instant HandlersVerificationEmail::maintenant() const {
  return Maintenant ? Maintenant() : std::chrono::system_clock::now();
}

void HandlersVerificationEmail::DemanderVerificationEmail(Reponse& w, const Requete& r, const Compte& c) {
  if (c.EmailVerifie) { return WriteJSON(w, 202, boost::json::object{{"etat", "deja_verifie"}}); }
  // Two levels of answer: the outer one is a store failure, the inner false a refusal by the
  // count. The address goes in lower case, so spellings that differ only in case present the same
  // value.
  auto admis = Depot.CompterEnvoiVerification(r.Ctx(), c.ID, MinusculesUTF8(c.EmailPrincipal), maintenant());
  if (!admis) { return RepondreEchec(w, r, admis.error()); }
  if (!*admis) {
    w.DefinirEnTete("Retry-After", "3600");
    return WriteErr(w, 429, "trop d'emails de vérification demandés — réessaie dans une heure");
  }
  const std::string jeton = NouveauSecret();
  VerificationEmail v;
  v.CompteID = c.ID;
  v.Jeton = HashJeton(jeton);
  // Frozen as it stands now: issue() compares it with the account's address at the time of the
  // visit.
  v.Email = c.EmailPrincipal;
  v.ExpireLe = maintenant() + DureeVieVerificationEmail;
  // Stored before the mail is queued, so a link that arrives has its record to be found by.
  if (auto cree = Depot.CreerVerificationEmail(r.Ctx(), v); !cree) { return RepondreEchec(w, r, cree.error()); }
  // The link carries the token itself; the store only ever saw its digest. The postman only
  // queues the message: a failure here means it could not even be queued.
  if (auto ok = Postier.EnvoyerVerification(r.Ctx(), c.EmailPrincipal, c.Prenom, Adresses.LienDeVerification(jeton));
      !ok) {
    Journal("verification-email : envoi impossible : {}", ok.error().Message());
    return WriteErr(w, 502, "l'email n'est pas parti — réessaie dans un moment");
  }
  WriteJSON(w, 202, boost::json::object{{"etat", "envoye"}});
}

std::string_view HandlersVerificationEmail::issue(const Requete& r) {
  const std::string jeton(RognerEspaces(r.ParametreRequete("jeton")));
  if (jeton.empty()) { return IssueLienInvalide; }
  // An unknown token is not an error here: it comes back as an empty optional and ends like an
  // expired link.
  auto v = Depot.VerificationEmailParJeton(r.Ctx(), HashJeton(jeton));
  if (!v) {
    Journaliser(r, v.error());
    return IssueErreur;
  }
  // Still valid at its expiry instant itself.
  if (!*v || maintenant() > (*v)->ExpireLe) { return IssueLienExpire; }
  // Consumed before the account is touched: of two visits that both passed the expiry test, the
  // one that gets false never reaches MarquerEmailVerifie.
  auto consomme = Depot.ConsommerVerificationEmail(r.Ctx(), (*v)->ID);
  if (!consomme) {
    Journaliser(r, consomme.error());
    return IssueErreur;
  }
  if (!*consomme) { return IssueLienExpire; }  // another visit of the same link came first
  auto c = Comptes.CompteFrais(r.Ctx(), (*v)->CompteID);
  // A missing account carries no error to log, hence two tests for one outcome.
  if (!c) { Journaliser(r, c.error()); }
  if (!c || !*c) { return IssueErreur; }
  // A link proves the address it was sent to, not whatever the account holds now.
  if (MinusculesUTF8((*c)->EmailPrincipal) != MinusculesUTF8((*v)->Email)) { return IssueAdresseChangee; }
  if (auto ok = Comptes.MarquerEmailVerifie(r.Ctx(), (*c)->ID); !ok) {
    Journaliser(r, ok.error());
    return IssueErreur;
  }
  return IssueVerifie;
}

void HandlersVerificationEmail::VerifierEmail(Reponse& w, const Requete& r) {
  WriteRedirection(w, 302, Adresses.RetourApresVerification(issue(r)));
}

void EnregistrerRoutesVerificationEmail(Multiplexeur& mux, HandlersVerificationEmail& h, Gardes& g,
                                        bool courrierActif) {
  if (!courrierActif) { return; }
  // Both routes keep the address of h, which must outlive the multiplexer. Auth's handler takes
  // the account as third argument; the link's handler has none and relies on the token alone.
  mux.Handle("POST /v0/auth/moi/verification-email",
             g.Auth(std::bind_front(&HandlersVerificationEmail::DemanderVerificationEmail, &h)));
  mux.Handle("GET /v0/auth/verification-email", std::bind_front(&HandlersVerificationEmail::VerifierEmail, &h));
}

}  // namespace identite
