#include "racine/authz.hpp"

#include <boost/json.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "internal/identite/comptes.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "racine/auth.hpp"
#include "racine/porte_service.hpp"
#include "racine/serveur.hpp"
#include "racine/personas.hpp"

namespace {

// Each guard is the session check, then (all but Session) the status check, then its own.
enum class Exigence { Session, Auth, Membre, Conditions, Admin };

void refuserPlacesTenues(Reponse& w) {
  w.DefinirEnTete("Retry-After", "1");
  WriteErr(w, 429, "trop de requêtes en cours pour ce compte — réessaie dans un instant");
}

void garderCompte(const Serveur& s, Exigence e, std::optional<Compte> lu, const HandlerCompte& h, Reponse& w,
                  const Requete& r) {
  if (!lu) { return WriteErr(w, 401, "non connecté"); }
  r.Contexte_ = AvecCompte(r.Ctx(), *lu);
  const Compte& c = *lu;
  if (e != Exigence::Session && !compteActif(c)) { return refuserCompteSuspendu(w); }
  switch (e) {
    case Exigence::Membre:
      if (!MembreVerifie(c)) {
        return WriteErrCode(w, 403, "membre_non_verifie",
                            "action réservée aux membres vérifiés (email et téléphone confirmés)");
      }
      break;
    case Exigence::Conditions:
      if (!identite::AJour(c)) { return refuserConditions(w); }
      break;
    case Exigence::Admin:
      if (!s.estAdmin(&c)) { return WriteErr(w, 403, "accès réservé à l'administration"); }
      break;
    case Exigence::Session:
    case Exigence::Auth:
      break;
  }
  // After the guard's own refusals, which answer first; held until the handler returns or throws.
  auto place = s.places->Prendre(c.ID);
  if (!place) { return refuserPlacesTenues(w); }
  h(w, r, c);
}

// The one way into a guarded route: the cookie, the session's own place, the session read by
// `lire` (alone, or with the route's own read), the personas' rule, then the guard's checks.
template <class Lire>
void garder(const Serveur& s, Exigence e, const Lire& lire, const HandlerCompte& h, Reponse& w, const Requete& r) {
  const auto jeton = identite::JetonDeSession(r);
  if (!jeton) { return garderCompte(s, e, std::nullopt, h, w, r); }
  // The session's own requests are counted before its read as well: the read waits on the store
  // (the memory store's one mutex), and past the bound a session's requests wait on nothing there,
  // so they cannot crowd out another account's read. Another session of the same account is
  // still counted with it below, once the account is known.
  const auto placeDeSession = s.places->Prendre("session " + *jeton);
  if (!placeDeSession) { return refuserPlacesTenues(w); }
  std::expected<std::optional<Compte>, Erreur> lu = lire(r, identite::HashJeton(*jeton));
  // A store failure signs nobody in; the log keeps it from passing for a wave of sign-outs.
  if (!lu) {
    Journaliser(r, lu.error());
    return garderCompte(s, e, std::nullopt, h, w, r);
  }
  garderCompte(s, e, s.compteOuvert(std::move(*lu)), h, w, r);
}

Handler garde(const Serveur& s, Exigence e, HandlerCompte h) {
  return [&s, e, h = std::move(h)](Reponse& w, const Requete& r) {
    garder(s, e,
           [&s](const Requete& r_, const std::string& hashJeton) {
             return sessions(s).CompteDuJeton(r_.Ctx(), hashJeton);
           },
           h, w, r);
  };
}

}  // namespace

bool compteActif(const Compte& c) { return c.Statut != "suspendu" && c.Statut != "supprime"; }

void refuserCompteSuspendu(Reponse& w) { WriteErrCode(w, 403, "compte_suspendu", "compte suspendu"); }

void refuserConditions(Reponse& w) {
  boost::json::object o;
  o["error"] = "les conditions de service n'ont pas été acceptées";
  o["code"] = "conditions_a_accepter";
  o["conditions_version_courante"] = identite::VersionConditionsCourante;
  TrierCles(o);
  WriteJSON(w, 403, o);
}

bool Serveur::estAdmin(const Compte* c) const {
  if (c == nullptr || !c->EmailVerifie) { return false; }
  // A persona's session opens without a password: whatever the list holds, it never administers.
  if (estEmailDePersona(c->EmailPrincipal)) { return false; }
  return adminEmails.contains(NormaliserEmail(c->EmailPrincipal));
}

void Serveur::GarderAuthSur(Reponse& w, const Requete& r, const LectureDeCompte& lire, const HandlerCompte& h) {
  garder(*this, Exigence::Auth, lire, h, w, r);
}

Handler Serveur::Admin(HandlerCompte h) { return garde(*this, Exigence::Admin, std::move(h)); }
Handler Serveur::Auth(HandlerCompte h) { return garde(*this, Exigence::Auth, std::move(h)); }
Handler Serveur::Conditions(HandlerCompte h) { return garde(*this, Exigence::Conditions, std::move(h)); }
Handler Serveur::Membre(HandlerCompte h) { return garde(*this, Exigence::Membre, std::move(h)); }
Handler Serveur::Session(HandlerCompte h) { return garde(*this, Exigence::Session, std::move(h)); }

Handler Serveur::requireServiceOuAdmin(HandlerServiceOuCompte h) {
  HandlerCompte commeAdmin = [h](Reponse& w, const Requete& r, const Compte& c) { h(w, r, &c); };
  return [this, h = std::move(h), admin = Admin(std::move(commeAdmin))](Reponse& w, const Requete& r) {
    // The token wins over any cookie sent along: a worker never acts as someone's account.
    if (prouve(service.get(), r)) { return h(w, r, nullptr); }
    admin(w, r);
  };
}
