#include "racine/serveur.hpp"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/identite/comptes.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/texte.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/transverse/personas.hpp"
#include "racine/transverse/porte_import.hpp"
#include "racine/porte_service.hpp"

// Every guarded route goes in through garder (a session) or garderImport (the import gate), and
// both keep one order, each step's refusal before the next step's:
//  1. who asks: the session's cookie, or the bearer secret (compared in constant time) and the
//     listed address the request names;
//  2. a place for that caller, before the account is read: the read waits on the store (the memory
//     store's one mutex), and past the bound one caller's requests wait on nothing there, so they
//     cannot crowd out another account's read;
//  3. the account, read afresh;
//  4. its status: a suspended or deleted account gets the same refusal behind every guard;
//  5. the guard's own requirement;
//  6. the account's place among the process's handler places, after the guard's own refusals, which
//     answer first; another session of the same account is counted with it here; held until the
//     handler returns or throws;
//  7. the handler.
// A session's account enters the request's context as soon as it is read, the gate's once its
// checks have passed.

namespace {

// Neither suspended nor deleted.
bool compteActif(const Compte& c) { return c.Statut != "suspendu" && c.Statut != "supprime"; }

void refuserCompteSuspendu(Reponse& w) { WriteErrCode(w, 403, "compte_suspendu", "compte suspendu"); }

// 403 with the current terms version, so the front end knows which version to show; the import
// gate says whose terms they are.
void refuserConditions(Reponse& w, std::string_view texte = "les conditions de service n'ont pas été acceptées") {
  boost::json::object o;
  o["error"] = texte;
  o["code"] = "conditions_a_accepter";
  o["conditions_version_courante"] = identite::VersionConditionsCourante;
  TrierCles(o);
  WriteJSON(w, 403, o);
}

enum class Exigence { Session, Auth, Membre, Conditions, Admin, Import };

// Told why an account is refused, before the refusal is written (the import gate logs it).
using NoteDeRefus = std::function<void(std::string_view pourquoi)>;

void refuserPlacesTenues(Reponse& w) {
  w.DefinirEnTete("Retry-After", "1");
  WriteErr(w, 429, "trop de requêtes en cours pour ce compte — réessaie dans un instant");
}

// Steps 4 and 5: true when the account was refused, its refusal written.
bool refuserLeCompte(const Serveur& s, Exigence e, const Compte& c, Reponse& w, const NoteDeRefus& noter) {
  const auto note = [&](std::string_view pourquoi) {
    if (noter) { noter(pourquoi); }
  };
  if (e != Exigence::Session && !compteActif(c)) {
    note("suspendu");
    refuserCompteSuspendu(w);
    return true;
  }
  switch (e) {
    case Exigence::Membre:
      if (!MembreVerifie(c)) {
        WriteErrCode(w, 403, "membre_non_verifie",
                     "action réservée aux membres vérifiés (email et téléphone confirmés)");
        return true;
      }
      break;
    case Exigence::Conditions:
      if (!identite::AJour(c)) {
        refuserConditions(w);
        return true;
      }
      break;
    case Exigence::Admin:
      if (!s.estAdmin(&c)) {
        WriteErr(w, 403, "accès réservé à l'administration");
        return true;
      }
      break;
    case Exigence::Import:
      // Whoever signs up first with a listed address holds it until its mail is confirmed: the gate
      // acts only for an owner who proved the address, or an attacker would receive the importer's
      // videos. No membership is asked: the importer brings a notebook, it meets nobody.
      if (!c.EmailVerifie) {
        note(": email non vérifié");
        WriteErrCode(w, 403, "compte_import_non_verifie",
                     "l'email de ce compte n'est pas vérifié — la porte d'import n'agit que pour un compte dont "
                     "l'email est confirmé");
        return true;
      }
      if (!identite::AJour(c)) {
        note(fmt::format(": conditions {}, courante {}", Quoter(c.ConditionsVersion),
                         Quoter(identite::VersionConditionsCourante)));
        refuserConditions(w, "les conditions de service n'ont pas été acceptées sur ce compte");
        return true;
      }
      break;
    case Exigence::Session:
    case Exigence::Auth:
      break;
  }
  return false;
}

// Steps 6 and 7.
void servirEnPlace(const Serveur& s, const Compte& c, const HandlerCompte& h, Reponse& w, const Requete& r) {
  auto place = s.places->Prendre(c.ID);
  if (!place) { return refuserPlacesTenues(w); }
  h(w, r, c);
}

void garderCompte(const Serveur& s, Exigence e, std::optional<Compte> lu, const HandlerCompte& h, Reponse& w,
                  const Requete& r) {
  if (!lu) { return WriteErr(w, 401, "non connecté"); }
  r.Contexte_ = AvecCompte(r.Ctx(), *lu);
  if (refuserLeCompte(s, e, *lu, w, {})) { return; }
  servirEnPlace(s, *lu, h, w, r);
}

// A session's way in: the cookie, the session's own place, the session read by `lire` (alone, or
// with the route's own read), the personas' rule, then the account's checks.
template <class Lire>
void garder(const Serveur& s, Exigence e, const Lire& lire, const HandlerCompte& h, Reponse& w, const Requete& r) {
  const auto jeton = identite::JetonDeSession(r);
  if (!jeton) { return garderCompte(s, e, std::nullopt, h, w, r); }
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

// The path as sent: percent-encoded, so a log line stays one line whatever the path holds.
std::string_view cheminJournal(const Requete& r) { return r.CheminBrut.empty() ? r.Chemin : r.CheminBrut; }

// The import gate's way in: the bearer secret in place of a session, and the account the request
// names in place of the session's. Each refusal is logged with its reason, and every answer the
// handler gives with its status and the time it took; the secret itself never is.
void garderImport(const Serveur& s, const HandlerCompte& h, Reponse& w, const Requete& r) {
  const std::string_view chemin = cheminJournal(r);
  const PorteImport* porte = s.importCLI.get();
  // Without the secret the gate is a path no route serves, whatever the request names.
  if (porte == nullptr || !porte->prouve(r)) {
    Journal("import-cli: {} {} — REFUSÉ (secret absent ou invalide), depuis {}", r.Methode, chemin,
            r.AdresseDistante);
    return handleImportCheminInconnu(w, r);
  }
  const std::string adresse = porte->adresseVisee(r.EnTete("X-Velkor-Compte"));
  if (!porte->comptes.contains(adresse)) {
    Journal("import-cli: {} {} — REFUSÉ, compte {} hors de la liste du déploiement", r.Methode, chemin,
            Quoter(adresse));
    return WriteErrCode(w, 403, "compte_hors_perimetre_import",
                        "ce compte n'est pas dans la liste que ce déploiement autorise à l'import (en-tête "
                        "X-Velkor-Compte)");
  }
  const auto placeDeLAdresse = s.places->Prendre("import " + adresse);
  if (!placeDeLAdresse) {
    Journal("import-cli: {} {} — compte {} : trop de requêtes en cours", r.Methode, chemin, Quoter(adresse));
    return refuserPlacesTenues(w);
  }
  auto lu = s.depot->CompteParEmail(r.Ctx(), adresse);
  // Its line keeps the gate's words and the account, as the gate's other lines do.
  if (!lu) {
    return RepondreEchec(w, r,
                         lu.error().Enveloppee(fmt::format("import-cli: compte {} illisible : ", Quoter(adresse))));
  }
  if (!*lu) {
    Journal("import-cli: {} {} — compte {} visé par la configuration mais ABSENT de la base", r.Methode, chemin,
            Quoter(adresse));
    return WriteErrCode(w, 404, "compte_import_introuvable",
                        "aucun compte pour cet email — la liste du déploiement vise un compte qui n'existe pas");
  }
  const Compte& c = **lu;
  const NoteDeRefus noter = [&](std::string_view pourquoi) {
    Journal("import-cli: {} {} — compte {} {}", r.Methode, chemin, Quoter(adresse), pourquoi);
  };
  if (refuserLeCompte(s, Exigence::Import, c, w, noter)) { return; }
  const auto debut = std::chrono::steady_clock::now();
  r.Contexte_ = AvecCompte(r.Ctx(), c);
  servirEnPlace(s, c, h, w, r);
  // The response records the status the handler wrote, or 200 when it wrote a body without one.
  Journal("import-cli: {} {} compte={} ({}) → {} en {}", r.Methode, chemin, c.EmailPrincipal,
          EncoderID(Domaine::Compte, c.ID), w.Statut(), dureeCourte(std::chrono::steady_clock::now() - debut));
}

}  // namespace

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

Handler Serveur::requireImport(HandlerCompte h) {
  return [this, h = std::move(h)](Reponse& w, const Requete& r) { garderImport(*this, h, w, r); };
}

Handler Serveur::requireServiceOuAdmin(HandlerServiceOuCompte h) {
  HandlerCompte commeAdmin = [h](Reponse& w, const Requete& r, const Compte& c) { h(w, r, &c); };
  return [this, h = std::move(h), admin = Admin(std::move(commeAdmin))](Reponse& w, const Requete& r) {
    // The token wins over any cookie sent along: a worker never acts as someone's account.
    if (prouve(service.get(), r)) { return h(w, r, nullptr); }
    admin(w, r);
  };
}
