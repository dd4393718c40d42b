// Google sign-in end to end: the start and callback routes through the real router, the browser's
// trip to a real OpenID Connect provider on 127.0.0.1, and the session cookie at the end; then
// every refusal, each with its reason and without a session.
#include "racine/transverse/google.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <map>
#include <string>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/client/http_client.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/serveur.hpp"
#include "tests/google/fournisseur_local.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

constexpr const char* kClient = "client-velkor";
constexpr const char* kApp = "https://app.exemple.fr";

std::map<std::string, std::string> Parametres(std::string_view adresse) {
  std::map<std::string, std::string> p;
  auto u = boost::urls::parse_uri_reference(adresse);
  if (!u) { return p; }
  for (auto param : u->params()) { p[std::string(param.key)] = std::string(param.value); }
  return p;
}

std::vector<std::string> Cookies(const Reponse& w) {
  std::vector<std::string> v;
  for (const auto& [n, valeur] : w.EnTetesEnvoyes()) {
    if (n == "Set-Cookie") { v.push_back(valeur); }
  }
  return v;
}

// The value a Set-Cookie gives to `nom`, or nothing when the answer sets no such cookie.
std::optional<std::string> ValeurCookie(const Reponse& w, std::string_view nom) {
  for (const std::string& c : Cookies(w)) {
    if (c.starts_with(std::string(nom) + "=")) { return c.substr(nom.size() + 1, c.find(';') - nom.size() - 1); }
  }
  return std::nullopt;
}

class GoogleHTTP : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto f = FournisseurLocal::Demarrer();
    if (!f) {
      erreur_ = new std::string(f.error());
      return;
    }
    fournisseur_ = f->release();
  }
  static void TearDownTestSuite() {
    delete fournisseur_;
    fournisseur_ = nullptr;
    delete erreur_;
    erreur_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(fournisseur_, nullptr) << *erreur_;
    fournisseur_->Controler("reinitialiser");
    depot = NewDepotMemoire();
    s.poserDepot(*depot);
    s.cookieSecure = true;
    s.cleFlux = cleDesFlux(ctx, *depot).value();
    auto g = configurerGoogle(ctx, Env(environnement()));
    ASSERT_TRUE(g) << g.error().Message();
    ASSERT_NE(*g, nullptr);
    s.google = *g;
    enregistrer();
  }

  // The routes as start-up registers them: their group reads the server then, so a test that
  // changes the server registers them again.
  void enregistrer() {
    mux = std::make_unique<plateforme::Routeur>();
    enregistrerRoutesGoogle(*mux, s);
    enregistrerRoutesFournisseurs(*mux, s);
    mux->Handle("GET /moi", s.Auth([](Reponse& w, const Requete&, const Compte& c) {
      WriteJSON(w, 200, json::object{{"id", c.ID}});
    }));
  }

  static std::map<std::string, std::string> environnement() {
    return {{"GOOGLE_CLIENT_ID", kClient},
            {"GOOGLE_CLIENT_SECRET", "secret"},
            {"GOOGLE_REDIRECT_URL", "http://127.0.0.1:9/v0/auth/google/callback"},
            {"GOOGLE_DISCOVERY_URL", fournisseur_->Decouverte()},
            {"VELKOR_API_APP_ORIGIN", std::string(kApp) + "/"}};
  }
  static Environnement Env(std::map<std::string, std::string> m) {
    return [m](std::string_view nom) {
      auto it = m.find(std::string(nom));
      return it == m.end() ? std::string() : it->second;
    };
  }

  Reponse appeler(std::string_view chemin, std::string_view requete = {}, EnTetes entetes = {}) const {
    Requete r;
    r.Methode = "GET";
    r.Chemin = r.CheminBrut = std::string(chemin);
    r.ChaineRequete = std::string(requete);
    r.Cible = requete.empty() ? r.Chemin : r.Chemin + "?" + r.ChaineRequete;
    r.EnTetesRecus = std::move(entetes);
    Reponse w;
    mux->Servir(w, r);
    return w;
  }

  struct Debut {
    std::string cookie{};  // the flow cookie's value
    std::string etat{}, code{};
  };
  // The start route, then the browser at the provider, which sends it back with a code.
  Debut demarrer(std::string_view retour = "/videos") {
    Debut d;
    Reponse w = appeler("/v0/auth/google", "retour=" + EncoderComposant(retour));
    EXPECT_EQ(w.Statut(), 302);
    d.cookie = ValeurCookie(w, "velkor_oidc").value_or("");
    auto chez = http_.Get(ctx, std::string(w.EnTete("Location")));
    EXPECT_TRUE(chez) << chez.error().Message();
    if (!chez) { return d; }
    auto p = Parametres(chez->EnTete("Location"));
    d.etat = p["state"];
    d.code = p["code"];
    return d;
  }
  Reponse rappeler(const Debut& d) const {
    return appeler("/v0/auth/google/callback",
                   "state=" + EncoderComposant(d.etat) + "&code=" + EncoderComposant(d.code),
                   {{"Cookie", "velkor_oidc=" + d.cookie}});
  }
  // One whole sign-in with the next token altered as the provider's control surface says.
  Reponse connecter(const json::object& claims, std::string_view retour = "/videos") {
    fournisseur_->Controler("prochain", {{"claims", claims}});
    return rappeler(demarrer(retour));
  }
  static json::object Ana(std::string sub = "g-1", std::string email = "Ana.Lopez@Exemple.fr") {
    return {{"sub", sub}, {"email", email}, {"email_verified", true}, {"name", "Ana López"}, {"given_name", "Ana"}};
  }

  static FournisseurLocal* fournisseur_;
  static std::string* erreur_;
  Contexte ctx{};
  std::unique_ptr<Depot> depot{};
  Serveur s{};
  std::unique_ptr<plateforme::Routeur> mux{};
  plateforme::ClientHttp http_{{.DelaiConnexion = 2s, .DelaiTotal = 5s}};
};
FournisseurLocal* GoogleHTTP::fournisseur_ = nullptr;
std::string* GoogleHTTP::erreur_ = nullptr;

constexpr const char* kNonConfigure = R"({"error":"connexion Google non configurée"})"
                                      "\n";

TEST_F(GoogleHTTP, SansIdentifiantClientLaPorteGoogleEstFermeeEtLeDit) {
  auto env = environnement();
  env.erase("GOOGLE_CLIENT_ID");
  auto g = configurerGoogle(ctx, Env(env));
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, nullptr);
  EXPECT_FALSE(ligneGoogle(g));

  EXPECT_EQ(appeler("/v0/auth/fournisseurs").Corps(), R"({"google":true,"local":true})"
                                                      "\n");
  s.google = nullptr;
  enregistrer();
  EXPECT_EQ(appeler("/v0/auth/fournisseurs").Corps(), R"({"google":false,"local":true})"
                                                      "\n");
  for (const char* chemin : {"/v0/auth/google", "/v0/auth/google/callback"}) {
    Reponse w = appeler(chemin, "state=x&code=y", {{"Cookie", "velkor_oidc=abc"}});
    EXPECT_EQ(w.Statut(), 501) << chemin;
    EXPECT_EQ(w.Corps(), kNonConfigure) << chemin;
    EXPECT_TRUE(Cookies(w).empty()) << chemin;
  }

  EXPECT_EQ(*ligneGoogle(configurerGoogle(ctx, Env(environnement()))), "porte Google (OIDC) active");
  env = environnement();
  env["GOOGLE_DISCOVERY_URL"] = fournisseur_->Emetteur() + "/absent/.well-known/openid-configuration";
  auto echec = configurerGoogle(ctx, Env(env));
  ASSERT_FALSE(echec);
  const std::string ligne = ligneGoogle(echec).value();
  EXPECT_TRUE(ligne.starts_with("⚠ porte Google indisponible (")) << ligne;
  EXPECT_TRUE(ligne.ends_with(") — connexion locale seule")) << ligne;
}

TEST_F(GoogleHTTP, LeDebutPoseLeCookieDuFluxEtEnvoieChezLeFournisseur) {
  Reponse w = appeler("/v0/auth/google", "retour=%2Fvideos%2F12%3Fonglet%3D2");
  ASSERT_EQ(w.Statut(), 302);
  const std::string valeur = ValeurCookie(w, "velkor_oidc").value();
  ASSERT_EQ(Cookies(w).size(), 1u);
  EXPECT_EQ(Cookies(w)[0], "velkor_oidc=" + valeur + "; Path=/; Max-Age=600; HttpOnly; Secure; SameSite=Lax");
  auto texte = verifierFlux(s.cleFlux, "google", "", valeur);
  ASSERT_TRUE(texte);  // signed, for no account
  auto flux = json::parse(DecoderBase64(*texte, Base64::URLSansRemplissage).value()).as_object();
  EXPECT_EQ(flux.at("retour"), "/videos/12");
  EXPECT_EQ(flux.at("etat").as_string().size(), 32u);
  EXPECT_EQ(flux.at("nonce").as_string().size(), 32u);

  const std::string adresse(w.EnTete("Location"));
  EXPECT_TRUE(adresse.starts_with(fournisseur_->Emetteur() + "/authorize?")) << adresse;
  auto p = Parametres(adresse);
  EXPECT_EQ(p.size(), 6u);
  EXPECT_EQ(p["response_type"], "code");
  EXPECT_EQ(p["client_id"], kClient);
  EXPECT_EQ(p["scope"], "openid email profile");
  EXPECT_EQ(p["state"], flux.at("etat").as_string());
  EXPECT_EQ(p["nonce"], flux.at("nonce").as_string());

  // A new pair for every start; without the cookie flag, no Secure.
  s.cookieSecure = false;
  enregistrer();
  Reponse autre = appeler("/v0/auth/google");
  EXPECT_NE(Parametres(autre.EnTete("Location"))["state"], p["state"]);
  EXPECT_EQ(Cookies(autre)[0].find("Secure"), std::string::npos);
}

TEST_F(GoogleHTTP, UneNouvelleIdentiteOuvreUnCompteEtRevientConnecteeAvecSonRetour) {
  Reponse w = connecter(Ana());
  ASSERT_EQ(w.Statut(), 302) << w.Corps();
  EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter");
  auto cookies = Cookies(w);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], "velkor_oidc=; Path=/; Max-Age=0");
  const std::string session = ValeurCookie(w, "velkor_session").value();

  Reponse moi = appeler("/moi", {}, {{"Cookie", "velkor_session=" + session}});
  ASSERT_EQ(moi.Statut(), 200) << moi.Corps();
  const std::string id(json::parse(moi.Corps()).at("id").as_string());
  const Compte c = depot->CompteParID(ctx, id).value().value();
  EXPECT_EQ(c.EmailPrincipal, "ana.lopez@exemple.fr");
  EXPECT_TRUE(c.EmailVerifie);
  EXPECT_EQ(c.Prenom, "Ana");

  // The same identity comes back later with another e-mail: the same account, nothing new.
  Reponse retour = connecter(Ana("g-1", "autre@exemple.fr"), "/");
  ASSERT_EQ(retour.Statut(), 302);
  EXPECT_EQ(retour.EnTete("Location"), std::string(kApp) + "/?connexion=ok&conditions=a_accepter");
  Reponse encore =
      appeler("/moi", {}, {{"Cookie", "velkor_session=" + ValeurCookie(retour, "velkor_session").value()}});
  EXPECT_EQ(json::parse(encore.Corps()).at("id").as_string(), id);
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
}

TEST_F(GoogleHTTP, UnCompteAJourRevientSansConditionsEtUnCompteSuspenduNePasseAucuneGarde) {
  Compte a;
  a.Prenom = a.InitialePublique = "Ana";
  a.EmailPrincipal = "ana@exemple.fr";
  a.Statut = "cree";
  a.ConditionsVersion = "2026-12";
  a.ConditionsAccepteesLe = std::chrono::system_clock::now();
  a = depot->CreerCompte(ctx, a).value();
  ASSERT_TRUE(depot->LierIdentite(ctx, {a.ID, "google", "g-9", "ana@exemple.fr"}));
  Reponse w = connecter(Ana("g-9", "ana@exemple.fr"));
  EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok");

  ASSERT_TRUE(depot->SuspendreCompte(ctx, a.ID));
  Reponse suspendu = connecter(Ana("g-9", "ana@exemple.fr"));
  EXPECT_EQ(suspendu.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok");
  auto session = ValeurCookie(suspendu, "velkor_session");
  ASSERT_TRUE(session);
  EXPECT_EQ(appeler("/moi", {}, {{"Cookie", "velkor_session=" + *session}}).Statut(), 403);
}

struct CasRefus {
  std::string nom{};
  json::object prochain{};  // the provider's alteration of the next token answer
  std::string raison{};
};

TEST_F(GoogleHTTP, ChaqueJetonRefuseRevientAvecSaRaisonEtSansSession) {
  const std::int64_t t =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  json::object nonVerifie = Ana("g-2");
  nonVerifie["email_verified"] = false;
  json::object enTexte = Ana("g-3");
  enTexte["email_verified"] = "true";
  json::object expire = Ana("g-4");
  expire["exp"] = t - 3600;
  json::object audience = Ana("g-5");
  audience["aud"] = "autre-client";
  json::object emetteur = Ana("g-6");
  emetteur["iss"] = "https://accounts.example";
  json::object nonce = Ana("g-7");
  nonce["nonce"] = "un-autre-flux";
  json::object sansNonce = Ana("g-8");
  sansNonce["nonce"] = nullptr;
  const std::vector<CasRefus> cas{
      {"échange refusé", {{"statut", 400}, {"corps", {{"error", "invalid_grant"}}}}, "echange"},
      {"sans id_token", {{"sansIdToken", true}}, "id_token_manquant"},
      {"autre clé", {{"claims", Ana("g-1")}, {"signature", "etrangere"}}, "id_token_invalide"},
      {"alg none", {{"claims", Ana("g-1")}, {"signature", "aucune"}}, "id_token_invalide"},
      {"HS256", {{"claims", Ana("g-1")}, {"signature", "hs256"}}, "id_token_invalide"},
      {"expiré", {{"claims", expire}}, "id_token_invalide"},
      {"autre audience", {{"claims", audience}}, "id_token_invalide"},
      {"autre émetteur", {{"claims", emetteur}}, "id_token_invalide"},
      {"nonce d'un autre flux", {{"claims", nonce}}, "nonce_invalide"},
      {"sans nonce", {{"claims", sansNonce}}, "nonce_invalide"},
      {"email_verified en texte", {{"claims", enTexte}}, "claims"},
      {"email non vérifié", {{"claims", nonVerifie}}, "email_non_verifie"},
  };
  for (const CasRefus& c : cas) {
    fournisseur_->Controler("prochain", c.prochain);
    Reponse w = rappeler(demarrer());
    EXPECT_EQ(w.Statut(), 302) << c.nom;
    EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/?connexion_erreur=" + c.raison) << c.nom;
    EXPECT_EQ(Cookies(w), std::vector<std::string>{"velkor_oidc=; Path=/; Max-Age=0"}) << c.nom;
  }
  EXPECT_TRUE(depot->TousLesComptes(ctx).value().empty());
}

TEST_F(GoogleHTTP, UnFluxAbimeOuRejoueEstRefuseAvantToutEchange) {
  const auto refus = [](const Reponse& w, std::string_view raison, bool expire = true) {
    EXPECT_EQ(w.Statut(), 302);
    EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/?connexion_erreur=" + std::string(raison));
    EXPECT_EQ(Cookies(w), expire ? std::vector<std::string>{"velkor_oidc=; Path=/; Max-Age=0"}
                                 : std::vector<std::string>{});
  };
  Debut d = demarrer();
  refus(appeler("/v0/auth/google/callback", "state=" + d.etat + "&code=" + d.code), "etat_manquant", false);

  // Signed by this server, yet not a flow it could have written.
  for (const std::string& abime :
       {std::string("pas*du*base64"), EncoderBase64("[1,2]", Base64::URLSansRemplissage),
        EncoderBase64(R"({"etat":"","nonce":"n","retour":"/"})", Base64::URLSansRemplissage),
        EncoderBase64(R"({"etat":"e","retour":"/"})", Base64::URLSansRemplissage),
        EncoderBase64(R"({"etat":1,"nonce":"n","retour":"/"})", Base64::URLSansRemplissage)}) {
    Debut x = d;
    x.cookie = signerFlux(s.cleFlux, "google", "", abime);
    refus(rappeler(x), "etat_illisible");
  }
  // Not in the shape of a signed value at all: the flow's own text without its MAC.
  Debut nu = d;
  nu.cookie = d.cookie.substr(0, d.cookie.rfind('.'));
  refus(rappeler(nu), "etat_illisible");

  Debut mauvaisEtat = d;
  mauvaisEtat.etat += "x";
  refus(rappeler(mauvaisEtat), "etat_invalide");

  // A newer start in the same browser replaces the cookie: the older callback no longer matches.
  Debut premier = demarrer();
  Debut second = demarrer();
  Debut croise = premier;
  croise.cookie = second.cookie;
  refus(rappeler(croise), "etat_invalide");

  Debut sansCode = demarrer();
  sansCode.code.clear();
  refus(rappeler(sansCode), "code_manquant");

  // The whole callback presented twice: the second is refused, with no session.
  fournisseur_->Controler("prochain", {{"claims", Ana()}});
  Debut bon = demarrer();
  Reponse une = rappeler(bon);
  ASSERT_EQ(une.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter");
  fournisseur_->Controler("prochain", {{"claims", Ana()}});
  refus(rappeler(bon), "etat_invalide");
}

TEST_F(GoogleHTTP, UnCookieForgeEstRefuseSansRienEcrireEtLeVraiFluxPasseEnsuite) {
  fournisseur_->Controler("prochain", {{"claims", Ana()}});
  Debut vrai = demarrer();
  const std::string texte = vrai.cookie.substr(0, vrai.cookie.rfind('.'));
  auto flux = json::parse(DecoderBase64(texte, Base64::URLSansRemplissage).value()).as_object();
  struct Cas {
    std::string nom, cookie;
  };
  const std::string autreCle = OctetsAleatoires(32);
  const Cas cas[] = {
      {"une autre clé", signerFlux(autreCle, "google", "", texte)},
      {"le MAC d'un autre parcours", signerFlux(s.cleFlux, "helloasso", "", texte)},
      {"pour un compte", signerFlux(s.cleFlux, "google", "comp", texte)},
      {"un MAC retouché", texte + "." + EncoderBase64(std::string(32, 'x'), Base64::URLSansRemplissage)},
  };
  for (const Cas& c : cas) {
    Debut x = vrai;
    x.cookie = c.cookie;
    Reponse w = rappeler(x);
    EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/?connexion_erreur=etat_invalide") << c.nom;
  }
  // Forged flows of states never issued, as many as one likes: none is remembered as spent.
  std::vector<std::string> etats;
  for (int i = 0; i < 20; ++i) {
    const std::string etat = "forge-" + std::to_string(i);
    etats.push_back(etat);
    json::object f{{"etat", etat}, {"nonce", "n"}, {"retour", "/"}};
    Debut x{signerFlux(autreCle, "google", "", EncoderBase64(json::serialize(f), Base64::URLSansRemplissage)), etat,
            "c"};
    EXPECT_EQ(rappeler(x).EnTete("Location"), std::string(kApp) + "/?connexion_erreur=etat_invalide");
  }
  for (const std::string& etat : etats) { EXPECT_EQ(depot->ConsommerEtat(ctx, Sha256Hex(etat), 600s), true) << etat; }
  // The forgeries of the true state spent nothing of it: its own callback still signs in.
  EXPECT_EQ(flux.at("etat").as_string(), vrai.etat);
  Reponse bon = rappeler(vrai);
  EXPECT_EQ(bon.EnTete("Location"), std::string(kApp) + "/videos?connexion=ok&conditions=a_accepter");
  EXPECT_TRUE(ValeurCookie(bon, "velkor_session"));
}

TEST_F(GoogleHTTP, UnEmailDejaTenuParUnCompteEstRefuseEtJamaisLie) {
  Compte local;
  local.Prenom = local.InitialePublique = "Ana";
  local.EmailPrincipal = "ana.lopez@exemple.fr";
  local.Statut = "cree";
  local.SecretLocal = "argon2id$v=19$m=65536,t=1,p=4$sel$cle";
  local = depot->CreerCompte(ctx, local).value();

  Reponse w = connecter(Ana("g-1", "ANA.LOPEZ@exemple.fr"));
  EXPECT_EQ(w.EnTete("Location"), std::string(kApp) + "/?connexion_erreur=email_deja_utilise");
  EXPECT_FALSE(ValeurCookie(w, "velkor_session"));
  EXPECT_FALSE(depot->CompteParIdentite(ctx, "google", "g-1").value());
  EXPECT_TRUE(depot->IdentitesDuCompte(ctx, local.ID).value().empty());
  EXPECT_EQ(depot->CompteParID(ctx, local.ID).value()->SecretLocal, local.SecretLocal);
}

TEST_F(GoogleHTTP, SansOrigineDuFrontLaRedirectionResteSurLHoteDeLAPI) {
  auto env = environnement();
  env.erase("VELKOR_API_APP_ORIGIN");
  auto g = configurerGoogle(ctx, Env(env));
  ASSERT_TRUE(g && *g);
  s.google = *g;
  enregistrer();
  Reponse w = appeler("/v0/auth/google/callback", "state=x", {{"Cookie", "velkor_oidc=%%"}});
  EXPECT_EQ(w.EnTete("Location"), "/?connexion_erreur=etat_illisible");
  Reponse ok = connecter(Ana(), "/carnet");
  EXPECT_EQ(ok.EnTete("Location"), "/carnet?connexion=ok&conditions=a_accepter");
}

}  // namespace
