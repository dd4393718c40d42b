// The OpenID Connect client against a real provider on 127.0.0.1 (oauth2-mock-server), which
// signs its tokens with its own key and lets each test alter the next token it hands out.
#include "plateforme/client/oidc.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <chrono>
#include <map>
#include <string>

#include "internal/socle/contexte.hpp"
#include "plateforme/client/http_client.hpp"
#include "tests/google/fournisseur_local.hpp"
#include "tests/support/port_muet.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The refusal cases further down build their audiences from this value, either holding it or
// leaving it out.
constexpr const char* kClient = "client-velkor";
// Nothing needs to listen here: the tests read the code from the redirect's Location header and
// never follow it.
constexpr const char* kRetour = "http://127.0.0.1:9/v0/auth/google/callback";

// Returns the decoded query parameters by name. An address that does not parse as an absolute URI
// gives an empty map, so a later lookup such as p["code"] yields an empty string and the caller's
// own checks report it.
std::map<std::string, std::string> Parametres(std::string_view adresse) {
  std::map<std::string, std::string> p;
  auto u = boost::urls::parse_uri(adresse);
  if (!u) { return p; }
  for (auto param : u->params()) { p[std::string(param.key)] = std::string(param.value); }
  return p;
}

// Whole seconds since the Unix epoch, the unit of a token's exp, iat and nbf. It reads the system
// clock because these claims are compared with wall time, to which a steady clock has no fixed
// relation.
std::int64_t Maintenant() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One provider serves the whole suite, while each test gets its own client, opened after the
// provider's state is put back. The tests steer the provider through Controler and read what it
// last received through Derniere.
class ClientOIDCLocal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto f = FournisseurLocal::Demarrer();
    if (!f) {
      // Set exactly when no provider started, so SetUp can read it whenever fournisseur_ is null.
      // Each test then fails with the cause.
      erreur_ = new std::string(f.error());
      return;
    }
    // The static pointer takes ownership here and TearDownTestSuite deletes it.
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
    // Settings made by the previous test are still in the shared provider. They must go before the
    // client opens, because opening reads the discovery document: a foreign issuer left there
    // would make Ouvrir fail.
    fournisseur_->Controler("reinitialiser");
    client_ = Ouvrir();
    ASSERT_NE(client_, nullptr);
  }

  // A failed opening is recorded as a test failure and gives null, so a test that calls this
  // itself must check the pointer before use. `relecture` is the interval between two readings of
  // the provider's keys.
  std::unique_ptr<plateforme::ClientOIDC> Ouvrir(std::chrono::seconds relecture = 10s) {
    plateforme::ReglagesOIDC r;
    r.ClientID = std::string(kClient);
    // The colon, the space and the accented letter are on purpose: a colon also separates the two
    // halves of HTTP Basic credentials, so the value shows that the secret survives both ways of
    // sending it.
    r.Secret = "secret: à garder";
    r.Redirection = std::string(kRetour);
    r.Portees = {"openid", "email", "profile"};
    r.IntervalleRelectureCles = relecture;
    auto c = plateforme::ClientOIDC::Ouvrir(http_, ctx_, fournisseur_->Decouverte(), r);
    EXPECT_TRUE(c) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }

  // The browser's trip: the provider's authorization endpoint redirects at once with a code.
  std::string Code(const plateforme::ClientOIDC& c, std::string_view nonce = "nonce-1") {
    auto r = http_.Get(ctx_, c.AdresseAutorisation("etat-1", nonce));
    EXPECT_TRUE(r) << r.error().Message();
    if (!r) { return {}; }
    // The HTTP client must hand back the redirect itself, since the code is only in its Location.
    EXPECT_EQ(r->Statut, 302);
    auto p = Parametres(r->EnTete("Location"));
    EXPECT_EQ(p["state"], "etat-1");
    return p["code"];
  }

  // A token the provider handed out after `alterer` was applied to it.
  std::string Jeton(const json::object& alterer = {}) {
    // The alteration applies to the next answer of the token endpoint, so it has to be in place
    // before the exchange below. An empty object leaves the provider alone.
    if (!alterer.empty()) { fournisseur_->Controler("prochain", alterer); }
    auto j = client_->EchangerCode(ctx_, Code(*client_));
    EXPECT_TRUE(j) << j.error().Message();
    // An empty string stands for both a failed exchange and an answer without a token.
    if (!j || !j->IDToken) { return {}; }
    return *j->IDToken;
  }

  static FournisseurLocal* fournisseur_;
  static std::string* erreur_;
  // Plays the browser as well as carrying the client's own calls. It is declared before client_,
  // which was opened with it, so client_ is destroyed first.
  plateforme::ClientHttp http_{{.DelaiConnexion = 2s, .DelaiTotal = 5s}};
  Contexte ctx_{};
  std::unique_ptr<plateforme::ClientOIDC> client_{};
};
FournisseurLocal* ClientOIDCLocal::fournisseur_ = nullptr;
std::string* ClientOIDCLocal::erreur_ = nullptr;

TEST_F(ClientOIDCLocal, LaDecouverteDonneLesPointsEtLAdresseDAutorisationSesParametres) {
  const auto& d = client_->Decouverte();
  EXPECT_EQ(d.Emetteur, fournisseur_->Emetteur());
  EXPECT_EQ(d.PointAutorisation, fournisseur_->Emetteur() + "/authorize");
  EXPECT_EQ(d.PointJeton, fournisseur_->Emetteur() + "/token");
  EXPECT_EQ(d.AdresseJWKS, fournisseur_->Emetteur() + "/jwks");

  // The apostrophe, the accent and the plus sign all have to survive encoding: parsed back below,
  // they must equal what was passed in.
  const std::string adresse = client_->AdresseAutorisation("l'état", "n+1");
  ASSERT_TRUE(adresse.starts_with(d.PointAutorisation + "?")) << adresse;
  // Compared as a whole map, so a parameter added to the request fails the test just as a missing
  // one does.
  const std::map<std::string, std::string> attendus{
      {"response_type", "code"}, {"client_id", std::string(kClient)}, {"redirect_uri", std::string(kRetour)},
      {"scope", "openid email profile"}, {"state", "l'état"}, {"nonce", "n+1"}};
  // Exactly these: no PKCE challenge, nothing else.
  EXPECT_EQ(Parametres(adresse), attendus);
}

// The nonce goes out in the authorization request, comes back inside the signed token, and is read
// from the claims once the token is verified.
TEST_F(ClientOIDCLocal, UnCodeSEchangeContreUnJetonVerifieQuiPorteLeNonce) {
  auto j = client_->EchangerCode(ctx_, Code(*client_, "nonce-du-flux"));
  ASSERT_TRUE(j) << j.error().Message();
  ASSERT_TRUE(j->IDToken);
  auto c = client_->VerifierIDToken(ctx_, *j->IDToken);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Sujet, "johndoe");
  EXPECT_EQ(c->Nonce, "nonce-du-flux");
  EXPECT_EQ(json::parse(c->Charge).at("aud"), kClient);

  // The grant as sent: the code, the redirect address, the client in HTTP Basic (the provider
  // announces no method, so Basic comes first).
  auto d = fournisseur_->Derniere();
  EXPECT_EQ(d.at("corps").at("grant_type"), "authorization_code");
  EXPECT_EQ(d.at("corps").at("redirect_uri"), kRetour);
  // Credentials sent in the header must not be repeated in the body.
  EXPECT_FALSE(d.at("corps").as_object().contains("client_secret"));
  EXPECT_EQ(d.at("basic").at("id"), kClient);
  EXPECT_EQ(d.at("basic").at("secret"), "secret: à garder");
  EXPECT_EQ(client_->StyleRetenu(), plateforme::StyleAuthJeton::EnTete);
}

// The provider turns Basic down, yet a single EchangerCode call succeeds: the client tries again
// with the body style inside that call, and Derniere shows the second attempt.
TEST_F(ClientOIDCLocal, UnRefusDuClientEnBasicFaitPasserLesIdentifiantsDansLeCorpsEtLeRetient) {
  fournisseur_->Controler("reglages", {{"refuserBasic", true}});
  auto j = client_->EchangerCode(ctx_, Code(*client_));
  ASSERT_TRUE(j) << j.error().Message();
  EXPECT_TRUE(j->IDToken);
  auto d = fournisseur_->Derniere();
  EXPECT_TRUE(d.at("basic").is_null());
  EXPECT_EQ(d.at("corps").at("client_id"), kClient);
  EXPECT_EQ(d.at("corps").at("client_secret"), "secret: à garder");
  EXPECT_EQ(client_->StyleRetenu(), plateforme::StyleAuthJeton::Corps);

  // Once known, the body style goes first: the provider sees no Basic attempt any more.
  fournisseur_->Controler("reglages", {{"refuserBasic", false}});
  // Basic would be accepted again by now, so its absence below comes from the style the client
  // remembered and not from a refusal.
  ASSERT_TRUE(client_->EchangerCode(ctx_, Code(*client_)));
  EXPECT_TRUE(fournisseur_->Derniere().at("basic").is_null());
}

TEST_F(ClientOIDCLocal, UneMethodeAnnonceeParLaDecouverteEstSuivieDesLePremierEchange) {
  fournisseur_->Controler("reglages",
                          {{"decouverte", {{"token_endpoint_auth_methods_supported", {"client_secret_post"}}}}});
  // client_ was opened in SetUp, before the discovery document changed, so a second client is
  // needed to read the announced method.
  auto c = Ouvrir();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->EchangerCode(ctx_, Code(*c)));
  auto d = fournisseur_->Derniere();
  EXPECT_TRUE(d.at("basic").is_null());
  EXPECT_EQ(d.at("corps").at("client_secret"), "secret: à garder");
}

// A refusal is an error, whereas an accepted exchange without a token is a success whose IDToken
// is empty. Callers can tell the two apart.
TEST_F(ClientOIDCLocal, UnEchangeRefuseOuSansIdTokenSeDistinguent) {
  fournisseur_->Controler("prochain", {{"statut", 400}, {"corps", {{"error", "invalid_grant"}}}});
  auto refuse = client_->EchangerCode(ctx_, Code(*client_));
  ASSERT_FALSE(refuse);
  EXPECT_NE(refuse.error().Message().find("invalid_grant"), std::string::npos) << refuse.error().Message();
  // Looks for a word of the client's secret, which must not leak into the message.
  EXPECT_EQ(refuse.error().Message().find("garder"), std::string::npos) << "le secret ne paraît jamais";

  fournisseur_->Controler("prochain", {{"sansIdToken", true}});
  auto sans = client_->EchangerCode(ctx_, Code(*client_));
  ASSERT_TRUE(sans) << sans.error().Message();
  EXPECT_FALSE(sans->IDToken);
}

TEST_F(ClientOIDCLocal, UneRedirectionDuPointDeJetonNEstPasSuivie) {
  // The redirect leads to an address of the same provider that counts its visits, so a followed
  // redirect would show as a count above 0.
  const std::string piege = fournisseur_->Emetteur() + "/__controle/piege";
  fournisseur_->Controler("prochain", {{"redirection", piege}});
  auto j = client_->EchangerCode(ctx_, Code(*client_));
  EXPECT_FALSE(j);
  EXPECT_EQ(fournisseur_->Derniere().at("piege"), 0) << "les identifiants du client ont suivi la redirection";
}

// `alterer` is what the provider does to its next token. `motif` is a fragment expected in the
// error, which ties each refusal to its own check, and `nom` labels the case in a failure.
struct CasRefus {
  std::string nom{};
  json::object alterer{};
  std::string motif{};
};

TEST_F(ClientOIDCLocal, LesJetonsNonConformesSontRefuses) {
  const std::int64_t t = Maintenant();
  // Each case changes one aspect of an otherwise valid token. A null claim stands for a missing
  // one, as the "exp manquant" reason shows. A token expired 90 s ago is refused here while one
  // expired 20 s ago passes in the next test, so the accepted leeway lies between the two.
  const std::vector<CasRefus> cas{
      {"cle etrangere", {{"signature", "etrangere"}}, "signature invalide"},
      {"alg none", {{"signature", "aucune"}}, "algorithme refusé"},
      {"HS256", {{"signature", "hs256"}}, "algorithme refusé"},
      {"expire", {{"claims", {{"exp", t - 3600}, {"iat", t - 7200}}}}, "expiré"},
      {"expire hors tolerance", {{"claims", {{"exp", t - 90}}}}, "expiré"},
      {"sans exp", {{"claims", {{"exp", nullptr}}}}, "exp manquant"},
      {"sans iat", {{"claims", {{"iat", nullptr}}}}, "iat manquant"},
      {"autre audience", {{"claims", {{"aud", "autre-client"}}}}, "audience inattendue"},
      {"audience liste sans nous", {{"claims", {{"aud", {"a", "b"}}}}}, "audience inattendue"},
      {"azp d'un autre", {{"claims", {{"aud", {kClient, "b"}}, {"azp", "b"}}}}, "azp inattendu"},
      {"autre emetteur", {{"claims", {{"iss", "https://emetteur.example"}}}}, "émetteur inattendu"},
      {"sans emetteur", {{"claims", {{"iss", nullptr}}}}, "émetteur inattendu"},
      {"pas encore valide", {{"claims", {{"nbf", t + 3600}}}}, "pas encore valide"},
      {"kid inconnu", {{"entete", {{"kid", "inconnu"}}}}, "clé inconnue"},
      {"extension critique", {{"entete", {{"crit", {"exp"}}}}}, "extension critique"},
  };
  for (const CasRefus& c : cas) {
    const std::string jeton = Jeton(c.alterer);
    ASSERT_FALSE(jeton.empty()) << c.nom;
    auto v = client_->VerifierIDToken(ctx_, jeton);
    // Stops the test on an accepted token, because error() below may only be read on a failure.
    ASSERT_FALSE(v) << c.nom;
    EXPECT_NE(v.error().Message().find(c.motif), std::string::npos) << c.nom << " : " << v.error().Message();
  }
}

TEST_F(ClientOIDCLocal, UnJetonAlterePuisResigneEstRefuseEtLesFormesTolereesPassent) {
  // A payload swapped under a genuine signature.
  std::string a = Jeton();
  // Properly signed for another subject, so its payload is well formed and only the pairing with
  // the first token's signature is wrong.
  std::string b = Jeton({{"claims", {{"sub", "quelqu-un-d-autre"}}}});
  const auto pa = a.find('.'), pb = b.find('.');
  // With a = h1.p1.s1 and b = h2.p2.s2 this gives h1.p2.s1. The middle and last pieces bring their
  // leading dots along.
  const std::string melange = a.substr(0, pa) + b.substr(pb, b.rfind('.') - pb) + a.substr(a.rfind('.'));
  auto v = client_->VerifierIDToken(ctx_, melange);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().Message().find("signature invalide"), std::string::npos);
  // Two parts, five parts and an empty text: none has the three parts of a signed token, and each
  // must come back as an error.
  for (std::string_view abime : {std::string_view("a.b"), std::string_view("a.b.c.d.e"), std::string_view("")}) {
    EXPECT_FALSE(client_->VerifierIDToken(ctx_, abime)) << abime;
  }

  // Within the leeway, and an audience list that holds us, a token passes.
  const std::int64_t t = Maintenant();
  EXPECT_TRUE(client_->VerifierIDToken(ctx_, Jeton({{"claims", {{"exp", t - 20}}}})));
  // The audience may be a list, and it is enough that the client is one of its entries.
  EXPECT_TRUE(client_->VerifierIDToken(ctx_, Jeton({{"claims", {{"aud", {"autre", kClient}}}}})));
}

TEST_F(ClientOIDCLocal, UneCleNouvelleDuFournisseurEstLueAuPremierJetonQuiLaNomme) {
  // With an interval of zero the client may read the keys again at once when a token names one it
  // does not know.
  auto c = Ouvrir(0s);
  ASSERT_NE(c, nullptr);
  fournisseur_->Controler("prochain", {{"signature", "nouvelle"}});
  auto j = c->EchangerCode(ctx_, Code(*c));
  ASSERT_TRUE(j && j->IDToken);
  auto v = c->VerifierIDToken(ctx_, *j->IDToken);
  EXPECT_TRUE(v) << v.error().Message();

  // Read again only so often: with the default interval a fresh client refuses the next new key.
  fournisseur_->Controler("prochain", {{"signature", "nouvelle"}});
  // client_ comes from SetUp with the 10 s interval, so the same kind of token now meets the limit
  // on reading keys again.
  auto k = client_->EchangerCode(ctx_, Code(*client_));
  ASSERT_TRUE(k && k->IDToken);
  auto w = client_->VerifierIDToken(ctx_, *k->IDToken);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().Message().find("clé inconnue"), std::string::npos);
}

TEST_F(ClientOIDCLocal, UneDecouverteQuiNommeUnAutreEmetteurEstRefusee) {
  fournisseur_->Controler("reglages", {{"decouverte", {{"issuer", "https://accounts.example"}}}});
  plateforme::ReglagesOIDC r;
  r.ClientID = std::string(kClient);
  // Calls the client's own Ouvrir rather than the fixture's, which would record the expected
  // refusal as a test failure.
  auto c = plateforme::ClientOIDC::Ouvrir(http_, ctx_, fournisseur_->Decouverte(), r);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("émetteur"), std::string::npos) << c.error().Message();

  auto absent = plateforme::ClientOIDC::Ouvrir(http_, ctx_, fournisseur_->Emetteur() + "/absent", r);
  EXPECT_FALSE(absent);
}

using Muet = soutien::PortMuet;

TEST(ClientHttp, UnServeurMuetOuUneEcheanceDepasseeFontEchouerLAppelATemps) {
  Muet muet;
  // The query holds a word that the error message must not repeat.
  const std::string url = "http://127.0.0.1:" + std::to_string(muet.Port()) + "/token?code=secret";
  plateforme::ClientHttp http({.DelaiConnexion = 1s, .DelaiTotal = 300ms});
  const auto debut = std::chrono::steady_clock::now();
  auto r = http.PostFormulaire(Contexte{}, url, {{"a", "b"}});
  const auto duree = std::chrono::steady_clock::now() - debut;
  ASSERT_FALSE(r);
  // Ten times the 300 ms allowed, to leave room for a loaded machine.
  EXPECT_LT(duree, 3s);
  EXPECT_EQ(r.error().Message().find("secret"), std::string::npos) << "la requête ne paraît pas dans l'erreur";

  // The request's own deadline wins over a longer client time-out.
  plateforme::ClientHttp patient({.DelaiConnexion = 1s, .DelaiTotal = 30s});
  const auto avant = std::chrono::steady_clock::now();
  EXPECT_FALSE(patient.Get(Contexte{}.AvecDelai(300ms), url));
  EXPECT_LT(std::chrono::steady_clock::now() - avant, 3s);
  Contexte passe;
  // A deadline already past when the call is made must fail it too.
  passe.Echeance = Contexte::Horloge::now() - 1s;
  EXPECT_FALSE(patient.Get(passe, url));
}

TEST(ClientHttp, LeFormulaireEncodeToutOctetHorsDesNonReserves) {
  // A space becomes %20 rather than a plus sign, é is escaped as its two UTF-8 bytes, and ~-._
  // stay as they are while + and / are escaped. The & and = inside a value are escaped so they
  // cannot pass for separators.
  EXPECT_EQ(plateforme::EncoderFormulaire({{"a b", "x&y=z"}, {"é", "~-._+/"}}),
            "a%20b=x%26y%3Dz&%C3%A9=~-._%2B%2F");
}

}  // namespace
