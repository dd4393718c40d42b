/*
 * Answers sign-up, sign-in, sign-out and the signed-in account's view for accounts that use a
 * password. Sign-up and sign-in decode the body, go to Depot for the account, then have Sessions
 * open a session whose cookie goes out with the view from FicheDuCompte. That callback is called
 * unchecked, so it must be set before the routes serve. Argon works at both ends: it derives the
 * stored form at sign-up and checks against it at sign-in.
 */
#include "internal/identite/porte_locale_handlers.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <string>
#include <tuple>

#include "internal/identite/comptes.hpp"
#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

namespace {

struct inscriptionReq {
  std::string Email{};
  std::string MotDePasse{};
  std::string Prenom{};
  bool Attestation18 = false;
  std::string ConditionsVersion{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("email", &inscriptionReq::Email), Champ("mot_de_passe", &inscriptionReq::MotDePasse),
                      Champ("prenom", &inscriptionReq::Prenom), Champ("attestation_18", &inscriptionReq::Attestation18),
                      Champ("conditions_version", &inscriptionReq::ConditionsVersion)};
  }
};

struct connexionReq {
  std::string Email{};
  std::string MotDePasse{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("email", &connexionReq::Email), Champ("mot_de_passe", &connexionReq::MotDePasse)};
  }
};

// One text for an unknown address, an account without a password and a wrong password, so the
// answer does not tell them apart.
constexpr std::string_view kIdentifiantsIncorrects = "email ou mot de passe incorrect";

}  // namespace

void HandlersPorteLocale::Inscrire(Reponse& w, const Requete& r) {
  auto req = DecoderCorps<inscriptionReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  // Connecter normalises the same way, so the address stored here is the one looked up there.
  const std::string email = NormaliserEmail(req->Email);
  const std::string prenom(RognerEspaces(req->Prenom));
  // The first name is judged after trimming, so one made of spaces is refused as empty; the
  // password is taken as sent and its length counted in bytes.
  if (!EmailPlausible(email) || req->MotDePasse.size() < mdpMinLen || prenom.empty()) {
    return WriteErr(w, 400, "email valide, prénom et mot de passe (≥ 8) requis");
  }
  if (auto refus = TexteTropLong({{"email", email, BorneAdresse}, {"prenom", prenom, BorneNom}})) {
    return WriteErr(w, 400, *refus);
  }
  // Only the acceptance run may hold such an address: an account made here would be handed the
  // testers' persona sessions.
  if (AdresseReservee && AdresseReservee(email)) {
    return WriteErr(w, 400, "cette adresse email appartient à un domaine réservé aux personas de démonstration : "
                            "inscris-toi avec une autre adresse");
  }
  if (!req->Attestation18) { return WriteErr(w, 400, "l'attestation de majorité (18 ans) est requise"); }
  if (req->ConditionsVersion != VersionConditionsCourante) {
    return WriteErr(w, 400, "l'acceptation des conditions de service en version 2026-12 est requise");
  }
  // Derived only once the form has passed its checks, so a refused form costs no derivation.
  auto secret = HashMdp(Argon, req->MotDePasse);
  if (!secret) { return RepondreEchec(w, r, secret.error()); }
  Compte c;
  c.Prenom = prenom;
  // Starts out as the full first name; HandlersProfil::Public sends this field as the pseudonym.
  c.InitialePublique = prenom;
  c.EmailPrincipal = email;
  c.Attestation18 = true;
  c.SecretLocal = *secret;
  c.Statut = "cree";
  c.ConditionsVersion = req->ConditionsVersion;
  c.ConditionsAccepteesLe = std::chrono::system_clock::now();
  auto cree = Depot.CreerCompte(r.Ctx(), c);
  if (!cree) {
    // No lookup comes first: the store reports a taken address from the creation itself, and only
    // that error becomes a 409.
    if (cree.error().est(ErrEmailPris)) { return WriteErr(w, 409, "un compte existe déjà avec cet email"); }
    return RepondreEchec(w, r, cree.error(), "création impossible");
  }
  // The account stays created when the session cannot be opened: signing in later works.
  auto cookie = Sessions.Ouvrir(r.Ctx(), r, cree->ID);
  if (!cookie) { return RepondreEchec(w, r, cookie.error(), "session impossible"); }
  w.AjouterEnTete("Set-Cookie", *cookie);
  WriteJSON(w, 201, FicheDuCompte(*cree));
}

void HandlersPorteLocale::Connecter(Reponse& w, const Requete& r) {
  auto req = DecoderCorps<connexionReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  auto c = Depot.CompteParEmail(r.Ctx(), NormaliserEmail(req->Email));
  // Only a store failure stops here; an address without an account gives an empty result and goes
  // on to the password check.
  if (!c) { return RepondreEchec(w, r, c.error()); }
  // No account, or one without a password, still costs one derivation: the time of the answer must
  // not tell which e-mails have a password here.
  const bool avecSecret = *c && !(*c)->SecretLocal.empty();
  const std::string_view forme = avecSecret ? std::string_view((*c)->SecretLocal) : FormeFactice;
  const bool accepte = VerifierMdp(Argon, req->MotDePasse, forme);
  // avecSecret is tested as well as the result, so a password that matched FormeFactice would
  // still get 401, and below this line c is known to hold an account.
  if (!avecSecret || !accepte) { return WriteErr(w, 401, kIdentifiantsIncorrects); }
  auto cookie = Sessions.Ouvrir(r.Ctx(), r, (*c)->ID);
  if (!cookie) { return RepondreEchec(w, r, cookie.error(), "session impossible"); }
  w.AjouterEnTete("Set-Cookie", *cookie);
  WriteJSON(w, 200, FicheDuCompte(**c));
}

void HandlersPorteLocale::Deconnecter(Reponse& w, const Requete& r) {
  if (auto jeton = r.Cookie(NomCookieSession); jeton && !jeton->empty()) {
    // Signing out always succeeds for the browser; a store failure only leaves a row that expires.
    if (auto ok = Depot.SupprimerSession(r.Ctx(), HashJeton(*jeton)); !ok) { Journaliser(r, ok.error()); }
  }
  // Sent even when no cookie came or the store failed, so the browser is told to drop its token in
  // every case.
  w.AjouterEnTete("Set-Cookie", Sessions.CookieEfface());
  WriteJSON(w, 200, boost::json::object{{"status", "déconnecté"}});
}

void HandlersPorteLocale::FicheDeMonCompte(Reponse& w, const Requete&, const Compte& c) {
  WriteJSON(w, 200, FicheDuCompte(c));
}

// The routes keep a pointer to h, so h must outlive mux.
void EnregistrerRoutesPorteLocale(Multiplexeur& mux, HandlersPorteLocale& h, Gardes& g) {
  // Each derives a password: off the shared workers, so a flood of them stalls no other route.
  mux.Handle("POST /v0/auth/inscription", std::bind_front(&HandlersPorteLocale::Inscrire, &h),
             OptionsRoute{.CalculLourd = true});
  mux.Handle("POST /v0/auth/connexion", std::bind_front(&HandlersPorteLocale::Connecter, &h),
             OptionsRoute{.CalculLourd = true});
  // No guard here: a browser whose session has already expired can still clear its cookie.
  mux.Handle("POST /v0/auth/deconnexion", std::bind_front(&HandlersPorteLocale::Deconnecter, &h));
  mux.Handle("GET /v0/auth/moi", g.Auth(std::bind_front(&HandlersPorteLocale::FicheDeMonCompte, &h)));
}

}  // namespace identite
