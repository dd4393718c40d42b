#include "racine/transverse/google.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <functional>

#include "internal/identite/comptes.hpp"
#include "internal/socle/chemin_retour.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/client/http_client.hpp"
#include "plateforme/client/oidc.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/flux_signes.hpp"

namespace json = boost::json;

namespace {

constexpr std::string_view kFournisseur = "google";
constexpr std::string_view kGoogleEmetteurCourt = "accounts.google.com";
constexpr std::size_t kOctetsAleatoires = 24;
constexpr std::string_view kFluxGoogle = "google";

// State and nonce: 24 random bytes, 32 characters. OctetsAleatoires stops the process when the
// random source fails: a guessable state is worse than no sign-in.
std::string aleatoire() { return EncoderBase64(OctetsAleatoires(kOctetsAleatoires), Base64::URLSansRemplissage); }

struct fluxOIDC {
  std::string etat{};
  std::string nonce{};
  std::string retour{};
};

std::string encoderFlux(const fluxOIDC& f) {
  json::object o;
  o["etat"] = f.etat;
  o["nonce"] = f.nonce;
  o["retour"] = f.retour;
  return EncoderBase64(EncoderJSON(o), Base64::URLSansRemplissage);
}

// Three texts, none of them may be missing: a cookie without a nonce would accept any token.
std::optional<fluxOIDC> decoderFlux(std::string_view valeur) {
  auto brut = DecoderBase64(valeur, Base64::URLSansRemplissage);
  if (!brut) { return std::nullopt; }
  boost::system::error_code ec;
  json::value v = json::parse(*brut, ec);
  if (ec || !v.is_object()) { return std::nullopt; }
  const json::object& o = v.as_object();
  fluxOIDC f;
  for (auto [cle, cible] : {std::pair{"etat", &f.etat}, std::pair{"nonce", &f.nonce}, std::pair{"retour", &f.retour}}) {
    const json::value* x = o.if_contains(cle);
    if (!x || !x->is_string()) { return std::nullopt; }
    *cible = std::string(x->as_string());
  }
  if (f.etat.empty() || f.nonce.empty()) { return std::nullopt; }
  return f;
}

std::string cookieFlux(std::string_view valeur, bool secure) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly{}; SameSite=Lax", NomCookieFlux, valeur, DureeFlux.count(),
                     secure ? "; Secure" : "");
}

std::string cookieFluxExpire() { return fmt::format("{}=; Path=/; Max-Age=0", NomCookieFlux); }

// The claims of the verified token; a claim of the wrong type fails, an absent or null one is empty.
std::optional<identite::ClaimsIdP> claimsGoogle(std::string_view charge) {
  boost::system::error_code ec;
  json::value v = json::parse(charge, ec);
  if (ec || !v.is_object()) { return std::nullopt; }
  const json::object& o = v.as_object();
  identite::ClaimsIdP c;
  for (auto [cle, cible] : {std::pair{"sub", &c.Sub}, std::pair{"email", &c.Email}, std::pair{"name", &c.Nom},
                            std::pair{"given_name", &c.PrenomTransmis}}) {
    const json::value* x = o.if_contains(cle);
    if (!x || x->is_null()) { continue; }
    if (!x->is_string()) { return std::nullopt; }
    *cible = std::string(x->as_string());
  }
  if (const json::value* x = o.if_contains("email_verified"); x && !x->is_null()) {
    if (!x->is_bool()) { return std::nullopt; }
    c.EmailVerifie = x->as_bool();
  }
  return c;
}

void redirRetour(const GoogleAuth& g, Reponse& w, std::string_view chemin, std::string_view requete) {
  WriteRedirection(w, 302, fmt::format("{}{}?{}", g.appOrigin, CheminRetour(chemin), requete));
}

void redirErreur(const GoogleAuth& g, Reponse& w, std::string_view raison) {
  redirRetour(g, w, "/", "connexion_erreur=" + EncoderComposant(raison));
}

void redirSucces(const GoogleAuth& g, Reponse& w, std::string_view retour, const Compte& c) {
  redirRetour(g, w, retour, identite::AJour(c) ? "connexion=ok" : "connexion=ok&conditions=a_accepter");
}

void nonConfigure(Reponse& w) { WriteErr(w, 501, "connexion Google non configurée"); }

}  // namespace

GoogleAuth::GoogleAuth() = default;
GoogleAuth::~GoogleAuth() = default;

std::expected<std::shared_ptr<const GoogleAuth>, Erreur> configurerGoogle(const Contexte& ctx,
                                                                          const Environnement& env) {
  const std::string client = env("GOOGLE_CLIENT_ID");
  if (client.empty()) { return nullptr; }
  std::string decouverte = env("GOOGLE_DISCOVERY_URL");
  if (decouverte.empty()) { decouverte = std::string(DecouverteGoogleParDefaut); }

  plateforme::ReglagesOIDC r;
  r.ClientID = client;
  // Taken as they are, empty or not: only the client identifier decides.
  r.Secret = env("GOOGLE_CLIENT_SECRET");
  r.Redirection = env("GOOGLE_REDIRECT_URL");
  r.Portees = {"openid", "email", "profile"};
  // Google writes its issuer with or without the scheme.
  if (decouverte == DecouverteGoogleParDefaut) { r.AutresEmetteurs = {std::string(kGoogleEmetteurCourt)}; }

  // Connect and total time-outs on every call: a provider that stops answering must not hold
  // start-up, nor a worker during a callback.
  plateforme::ClientHttp http({.DelaiConnexion = std::chrono::seconds(5), .DelaiTotal = std::chrono::seconds(10)});
  auto oidc = plateforme::ClientOIDC::Ouvrir(http, ctx, decouverte, std::move(r));
  if (!oidc) { return std::unexpected(oidc.error()); }

  auto g = std::make_shared<GoogleAuth>();
  g->oidc = std::move(*oidc);
  g->appOrigin = env("VELKOR_API_APP_ORIGIN");
  while (!g->appOrigin.empty() && g->appOrigin.back() == '/') { g->appOrigin.pop_back(); }
  return std::shared_ptr<const GoogleAuth>(std::move(g));
}

std::optional<std::string> ligneGoogle(const std::expected<std::shared_ptr<const GoogleAuth>, Erreur>& g) {
  if (!g) { return fmt::format("⚠ porte Google indisponible ({}) — connexion locale seule", g.error().Message()); }
  if (!*g) { return std::nullopt; }
  return std::string("porte Google (OIDC) active");
}

std::expected<std::optional<Compte>, Erreur> comptesPourIdP::CompteParEmail(const Contexte& ctx,
                                                                           const std::string& email) {
  return depot_.CompteParEmail(ctx, email);
}

std::expected<Compte, Erreur> comptesPourIdP::CreerCompte(const Contexte& ctx, const Compte& c) {
  return depot_.CreerCompte(ctx, c);
}

std::expected<identite::Reconciliation, Erreur> reconcilierGoogle(const Contexte& ctx, Depot& depot,
                                                                  const identite::ClaimsIdP& claims) {
  comptesPourIdP comptes{depot};
  return identite::Reconcilier(ctx, depot, comptes, kFournisseur, claims);
}

void HandlersGoogle::Debut(Reponse& w, const Requete& r) {
  if (!Google) { return nonConfigure(w); }
  const GoogleAuth& g = *Google;
  fluxOIDC f{aleatoire(), aleatoire(), CheminRetour(r.ParametreRequete("retour"))};
  const std::string valeur = signerFlux(CleFlux, kFluxGoogle, "", encoderFlux(f));
  w.AjouterEnTete("Set-Cookie", cookieFlux(valeur, Sessions.CookieSecure));
  WriteRedirection(w, 302, g.oidc->AdresseAutorisation(f.etat, f.nonce));
}

void HandlersGoogle::Callback(Reponse& w, const Requete& r) {
  if (!Google) { return nonConfigure(w); }
  const GoogleAuth& g = *Google;
  auto cookie = r.Cookie(NomCookieFlux);
  if (!cookie) { return redirErreur(g, w, "etat_manquant"); }
  // Whatever happens next, the flow is over: its cookie goes.
  w.AjouterEnTete("Set-Cookie", cookieFluxExpire());

  // Checked before anything is written: a forged flow costs the store nothing.
  auto texte = verifierFlux(CleFlux, kFluxGoogle, "", *cookie);
  if (!texte && texte.error() == LectureFlux::NonSigne) { return redirErreur(g, w, "etat_invalide"); }
  auto flux = texte ? decoderFlux(*texte) : std::nullopt;
  if (!flux) { return redirErreur(g, w, "etat_illisible"); }
  if (!EgalEnTempsConstant(r.ParametreRequete("state"), flux->etat)) { return redirErreur(g, w, "etat_invalide"); }
  // Spent at its first presentation, success or not, and in the store: a cookie replayed with its
  // code, to this server or another, is refused even by a provider that would exchange a code twice.
  // The flow's cookie cannot come back after DureeFlux, so neither need its state be kept longer.
  auto premiere = Etats.ConsommerEtat(r.Ctx(), Sha256Hex(flux->etat), DureeFlux);
  if (!premiere) {
    Journaliser(r, premiere.error());
    return redirErreur(g, w, "interne");
  }
  if (!*premiere) { return redirErreur(g, w, "etat_invalide"); }
  const std::string code = r.ParametreRequete("code");
  if (code.empty()) { return redirErreur(g, w, "code_manquant"); }

  auto jetons = g.oidc->EchangerCode(r.Ctx(), code);
  if (!jetons) {
    Journaliser(r, jetons.error());
    return redirErreur(g, w, "echange");
  }
  if (!jetons->IDToken) { return redirErreur(g, w, "id_token_manquant"); }
  auto verifie = g.oidc->VerifierIDToken(r.Ctx(), *jetons->IDToken);
  if (!verifie) {
    Journaliser(r, verifie.error());
    return redirErreur(g, w, "id_token_invalide");
  }
  if (verifie->Nonce.empty() || !EgalEnTempsConstant(verifie->Nonce, flux->nonce)) {
    return redirErreur(g, w, "nonce_invalide");
  }
  auto claims = claimsGoogle(verifie->Charge);
  if (!claims) { return redirErreur(g, w, "claims"); }

  auto rec = identite::Reconcilier(r.Ctx(), Identites, Comptes, kFournisseur, *claims);
  if (!rec) {
    Journaliser(r, rec.error());
    return redirErreur(g, w, "interne");
  }
  if (!rec->CompteRetenu) { return redirErreur(g, w, rec->Raison); }
  auto session = Sessions.Ouvrir(r.Ctx(), r, rec->CompteRetenu->ID);
  if (!session) {
    Journaliser(r, session.error());
    return redirErreur(g, w, "session");
  }
  w.AjouterEnTete("Set-Cookie", *session);
  redirSucces(g, w, flux->retour, *rec->CompteRetenu);
}

void HandlersGoogle::Fournisseurs(Reponse& w, const Requete&) {
  json::object o;
  o["google"] = Google != nullptr;
  o["local"] = true;
  TrierCles(o);
  WriteJSON(w, 200, o);
}

namespace {

// The group and the adapter it reads the accounts through, kept as long as the routes that call
// into them.
struct groupeGoogle {
  explicit groupeGoogle(const Serveur& s)
      : comptes(*s.depot),
        handlers{*s.depot, *s.depot, comptes, identite::Sessions{*s.depot, s.cookieSecure}, s.cleFlux, s.google} {}
  groupeGoogle(const groupeGoogle&) = delete;
  groupeGoogle& operator=(const groupeGoogle&) = delete;

  comptesPourIdP comptes;
  HandlersGoogle handlers;
};

}  // namespace

void enregistrerRoutesGoogle(Multiplexeur& mux, const Serveur& s) {
  auto groupe = std::make_shared<groupeGoogle>(s);
  multiplexeurQuiRetient retenu(mux, groupe);
  Multiplexeur& m = retenu;  // the interface carries the default route options
  m.Handle("GET /v0/auth/google", std::bind_front(&HandlersGoogle::Debut, &groupe->handlers));
  m.Handle("GET /v0/auth/google/callback", std::bind_front(&HandlersGoogle::Callback, &groupe->handlers));
}

void enregistrerRoutesFournisseurs(Multiplexeur& mux, const Serveur& s) {
  auto groupe = std::make_shared<groupeGoogle>(s);
  multiplexeurQuiRetient retenu(mux, groupe);
  Multiplexeur& m = retenu;  // the interface carries the default route options
  m.Handle("GET /v0/auth/fournisseurs", std::bind_front(&HandlersGoogle::Fournisseurs, &groupe->handlers),
           OptionsRoute{.SansAttente = true});
}
