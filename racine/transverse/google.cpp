#include "racine/transverse/google.hpp"

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <fmt/core.h>

#include "internal/identite/comptes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/client/http_client.hpp"
#include "plateforme/client/oidc.hpp"
#include "racine/depot/depot.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/serveur.hpp"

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

void redirRetour(const googleAuth& g, Reponse& w, std::string_view chemin, std::string_view requete) {
  WriteRedirection(w, 302, fmt::format("{}{}?{}", g.appOrigin, cheminRetour(chemin), requete));
}

void redirErreur(const googleAuth& g, Reponse& w, std::string_view raison) {
  redirRetour(g, w, "/", "connexion_erreur=" + plateforme::EncoderComposant(raison));
}

void redirSucces(const googleAuth& g, Reponse& w, std::string_view retour, const Compte& c) {
  redirRetour(g, w, retour, identite::AJour(c) ? "connexion=ok" : "connexion=ok&conditions=a_accepter");
}

void nonConfigure(Reponse& w) { WriteErr(w, 501, "connexion Google non configurée"); }

}  // namespace

googleAuth::googleAuth() = default;
googleAuth::~googleAuth() = default;

std::expected<std::shared_ptr<const googleAuth>, Erreur> configurerGoogle(const Contexte& ctx, const Environnement& env) {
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

  auto g = std::make_shared<googleAuth>();
  g->oidc = std::move(*oidc);
  g->appOrigin = env("VELKOR_API_APP_ORIGIN");
  while (!g->appOrigin.empty() && g->appOrigin.back() == '/') { g->appOrigin.pop_back(); }
  return std::shared_ptr<const googleAuth>(std::move(g));
}

std::optional<std::string> ligneGoogle(const std::expected<std::shared_ptr<const googleAuth>, Erreur>& g) {
  if (!g) { return fmt::format("⚠ porte Google indisponible ({}) — connexion locale seule", g.error().Message()); }
  if (!*g) { return std::nullopt; }
  return std::string("porte Google (OIDC) active");
}

std::string cheminRetour(std::string_view texte) {
  if (texte.empty() || texte.front() != '/' || texte.starts_with("//") ||
      texte.find_first_of("\\\r\n") != std::string_view::npos) {
    return "/";
  }
  auto u = boost::urls::parse_uri_reference(texte);
  if (!u || u->has_scheme() || u->has_authority()) { return "/"; }
  std::string chemin(u->encoded_path());
  // "/%2F..." would still be one path here, but keep every result a plain single-slash path.
  if (chemin.empty() || chemin.front() != '/' || chemin.starts_with("//")) { return "/"; }
  return chemin;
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

void handleGoogleDebut(const Serveur& s, Reponse& w, const Requete& r) {
  if (!s.google) { return nonConfigure(w); }
  const googleAuth& g = *s.google;
  fluxOIDC f{aleatoire(), aleatoire(), cheminRetour(r.ParametreRequete("retour"))};
  w.AjouterEnTete("Set-Cookie", cookieFlux(signerFlux(s.cleFlux, kFluxGoogle, "", encoderFlux(f)), s.cookieSecure));
  WriteRedirection(w, 302, g.oidc->AdresseAutorisation(f.etat, f.nonce));
}

void handleGoogleCallback(const Serveur& s, Reponse& w, const Requete& r) {
  if (!s.google) { return nonConfigure(w); }
  const googleAuth& g = *s.google;
  auto cookie = r.Cookie(NomCookieFlux);
  if (!cookie) { return redirErreur(g, w, "etat_manquant"); }
  // Whatever happens next, the flow is over: its cookie goes.
  w.AjouterEnTete("Set-Cookie", cookieFluxExpire());

  // Checked before anything is written: a forged flow costs the store nothing.
  auto texte = verifierFlux(s.cleFlux, kFluxGoogle, "", *cookie);
  if (!texte && texte.error() == LectureFlux::NonSigne) { return redirErreur(g, w, "etat_invalide"); }
  auto flux = texte ? decoderFlux(*texte) : std::nullopt;
  if (!flux) { return redirErreur(g, w, "etat_illisible"); }
  if (!EgalEnTempsConstant(r.ParametreRequete("state"), flux->etat)) { return redirErreur(g, w, "etat_invalide"); }
  // Spent at its first presentation, success or not, and in the store: a cookie replayed with its
  // code, to this server or another, is refused even by a provider that would exchange a code twice.
  // The flow's cookie cannot come back after DureeFlux, so neither need its state be kept longer.
  auto premiere = s.depot->ConsommerEtat(r.Ctx(), Sha256Hex(flux->etat), DureeFlux);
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

  auto rec = reconcilierGoogle(r.Ctx(), *s.depot, *claims);
  if (!rec) {
    Journaliser(r, rec.error());
    return redirErreur(g, w, "interne");
  }
  if (!rec->CompteRetenu) { return redirErreur(g, w, rec->Raison); }
  if (auto ok = s.ouvrirSession(r.Ctx(), w, r, rec->CompteRetenu->ID); !ok) {
    Journaliser(r, ok.error());
    return redirErreur(g, w, "session");
  }
  redirSucces(g, w, flux->retour, *rec->CompteRetenu);
}

void handleFournisseurs(const Serveur& s, Reponse& w, const Requete&) {
  json::object o;
  o["google"] = s.google != nullptr;
  o["local"] = true;
  TrierCles(o);
  WriteJSON(w, 200, o);
}

void enregistrerRoutesGoogle(Multiplexeur& mux, const Serveur& s) {
  mux.Handle("GET /v0/auth/google", [&s](Reponse& w, const Requete& r) { handleGoogleDebut(s, w, r); });
  mux.Handle("GET /v0/auth/google/callback", [&s](Reponse& w, const Requete& r) { handleGoogleCallback(s, w, r); });
}

void enregistrerRoutesFournisseurs(Multiplexeur& mux, const Serveur& s) {
  mux.Handle("GET /v0/auth/fournisseurs", [&s](Reponse& w, const Requete& r) { handleFournisseurs(s, w, r); },
             OptionsRoute{.SansAttente = true});
}
