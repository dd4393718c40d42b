// The HelloAsso link end to end against a fake HelloAsso on 127.0.0.1: the whole redirect flow with
// its flow cookie, every refusal of the return in order, the projections, the re-read of paged
// orders into invitations and refunds into revocations; no secret in the log or in the table.
#include "racine/transverse/helloasso.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url.hpp>
#include <fmt/core.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/texte.hpp"
#include "plateforme/client/http_client.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/enveloppes.hpp"
#include "racine/routes.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "tests/support/helloasso_de_test.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using soutien::HelloAssoDeTest;
using soutien::Navigateur;
using soutien::ReponseHTTP;

constexpr const char* kClient = "client-velkor";
constexpr const char* kSecret = "secret-du-client-9f2c";
constexpr const char* kSlug = "salsa-club";
constexpr const char* kApp = "https://app.exemple.fr";
constexpr const char* kRedirection = "https://api.exemple.fr/v0/helloasso/retour";
// Thirty-two bytes, the length the start-up message asks of HELLOASSO_CLE_CHIFFREMENT. The
// PostgreSQL root builds its token vault from it; the memory root takes no key.
const std::string kCle(32, '\x11');
// Set by the PostgreSQL root's factory at the end of the fixture's tests. A test must check that
// GetParam().nom is "Pg" before using it; a null check would not tell which root is running.
pg::Pool* poolDuTest = nullptr;  // the PostgreSQL root's pool, for reading the table itself

// Gives the whole Set-Cookie line, attributes included, so that callers can compare Path, Max-Age
// and Secure as well as the value. Setting and erasing both count as a match; nullopt means the
// answer left the cookie alone.
std::optional<std::string> CookieDuFlux(const ReponseHTTP& r) {
  for (const std::string& c : r.Valeurs("Set-Cookie")) {
    if (c.starts_with("velkor_helloasso=")) { return c; }
  }
  return std::nullopt;
}

// An unreadable body or one that is not an object becomes an empty object, so a bad answer shows
// up as a missing member and not as a parse exception.
json::object Objet(const ReponseHTTP& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.Corps, ec);
  return !ec && v.is_object() ? v.as_object() : json::object{};
}

// Works on a copy because operator[] of a JSON object inserts what it does not find. With no
// "error" member the result is an empty string, which no expected message equals.
std::string Erreur_(const ReponseHTTP& r) {
  auto o = Objet(r);
  return o.contains("error") ? std::string(o["error"].as_string()) : std::string();
}

// The id goes in without quotes, so HelloAsso's number reaches the parser as a JSON number with
// all its digits; an empty id becomes null. The items follow `tarifs`, one ticket each, and each
// payment carries its own state.
std::string Commande(std::string id, std::vector<std::string> tarifs, std::vector<std::string> paiements,
                     std::string form = "stage-ete") {
  std::string items, pays;
  for (const auto& t : tarifs) {
    items += (items.empty() ? "" : ",") + fmt::format(R"({{"name":"{}","type":"Registration"}})", t);
  }
  for (const auto& p : paiements) {
    pays += (pays.empty() ? "" : ",") + fmt::format(R"({{"state":"{}","amount":1500}})", p);
  }
  // The spaces around the two names are deliberate: the invitation test reads back "Léa" and
  // "Martin", so they must be trimmed on the way in. The total stays 3000 however many payments
  // are given.
  return fmt::format(
      R"({{"id":{},"formSlug":"{}","payer":{{"firstName":" Léa ","lastName":"Martin ","email":"Lea@Exemple.fr"}},)"
      R"("items":[{}],"payments":[{}],"amount":{{"total":3000}}}})",
      id.empty() ? "null" : id, form, items, pays);
}

// Each test gets its own fake HelloAsso, a server pointed at it, and `prof` with a connected
// browser. Settings live in `s`, and a change to them after SetUp has no effect on the routes
// until Redemarrer is called.
class HelloAssoHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal assertion in the base SetUp only leaves that function. Without this check the rest
    // would run on a half-built server.
    if (HasFatalFailure()) { return; }
    fake = std::make_unique<HelloAssoDeTest>(kClient, kSecret, kSlug);
    // The fake must exist first, since its address goes into both bases, and the settings must be
    // in `s` before Demarrer registers the routes.
    auto c = std::make_shared<ConfigHelloAsso>();
    c->ClientID = kClient;
    c->ClientSecret = kSecret;
    c->RedirectURL = kRedirection;
    c->BaseAuth = fake->Base();
    c->BaseAPI = fake->Base();
    // Short limits keep the mute-HelloAsso cases quick: a call nobody answers is given up after
    // 1.5 seconds, against 15 by default.
    c->HTTP = plateforme::ClientHttp({.DelaiConnexion = 1s, .DelaiTotal = 1500ms});
    c->OrigineApp = [] { return std::string(kApp); };
    s.helloasso = c;
    Demarrer();
    prof = Creer("prof@exemple.fr", "Paula", true);
    nav = std::make_unique<Navigateur>(ConnecterDirectement(prof.ID));
  }

  // The browser's trip: the start route, the consent at HelloAsso, then what HelloAsso sends back.
  struct Trajet {
    ReponseHTTP debut{};
    std::string cookie{};  // the flow cookie's value
    std::string code{}, state{};
  };
  // Plays both sides of the redirect without following it: the Location of the start route is
  // handed to the fake, and the code and state are read from the address the fake returns. Nothing
  // is linked yet; that takes Revenir.
  Trajet Partir(Navigateur& n, const std::string& retour = "") {
    Trajet t;
    // Encoded so that a '?', '#' or '&' in the path stays inside the `retour` value and does not
    // cut the start route's own query.
    t.debut = n.Envoyer("GET", "/v0/helloasso/lier?retour=" + EncoderComposant(retour));
    auto c = CookieDuFlux(t.debut);
    EXPECT_TRUE(c);
    // The name and its '=' take 17 characters, and the value ends at the first ';'. For
    // "velkor_helloasso=abc; Path=/" the ';' is at 20, so 3 characters are kept: "abc".
    if (c) { t.cookie = c->substr(17, c->find(';') - 17); }
    auto p = soutien::ParametresDAdresse(fake->Autoriser(t.debut.EnTete("Location")));
    t.code = p["code"];
    t.state = p["state"];
    return t;
  }
  // The flow cookie is sent by hand from the trip, not from what the browser holds, so a trip
  // begun in one browser can be finished in another.
  ReponseHTTP Revenir(Navigateur& n, const Trajet& t, std::optional<std::string> cookie = {}) {
    return n.Envoyer("GET", "/v0/helloasso/retour?code=" + t.code + "&state=" + t.state, "",
                     {{"Cookie", "velkor_helloasso=" + cookie.value_or(t.cookie)}});
  }
  // Makes the whole trip and returns the id of the last link listed, or an empty string when there
  // is none. Callers that go on to build addresses from it rely on the account having a single
  // link.
  std::string Lier(Navigateur& n, const std::string& retour = "") {
    auto r = Revenir(n, Partir(n, retour));
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void. The helpers
    // that return a value all follow this rule.
    EXPECT_EQ(r.Statut, 302) << r.Corps;
    auto l = Objet(n.Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array();
    return l.empty() ? std::string() : std::string(l.back().as_object().at("id").as_string());
  }
  // Written straight into the store, so a space can be given to an account that has no browser
  // here. The result is the public form of the id, as the routes take it, or an empty string on
  // failure.
  std::string Espace(const std::string& animateur, const std::string& nom) {
    auto e = depot->CreerEspace(ctx, {.AnimateurID = animateur, .Type = "cours", .Nom = nom});
    EXPECT_TRUE(e) << e.error().Message();
    return e ? EncoderID(Domaine::Espace, e->ID) : std::string();
  }
  // The "Solo" tier of the "stage-ete" form projected onto one space: the status of the PUT.
  int ProjeterSolo(const std::string& liaison, const std::string& espace) {
    return nav
        ->Envoyer("PUT", "/v0/helloasso/liaisons/" + liaison + "/projections",
                  fmt::format(R"({{"projections":[{{"form_slug":"stage-ete","tarif":"Solo","espace_ids":["{}"]}}]}})",
                              espace))
        .Statut;
  }
  // Returns the parsed report of a re-read, or the error object when the caller expects another
  // status, such as 502.
  json::object Relire(const std::string& liaison, int statut = 200) {
    auto r = nav->Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/relire");
    EXPECT_EQ(r.Statut, statut) << r.Corps;
    return Objet(r);
  }
  json::array Invitations(const std::string& espace) {
    auto r = nav->Envoyer("GET", "/v0/espaces/" + espace + "/invitations");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    return Objet(r)["invitations"].as_array();
  }

  // The same store and accounts behind a server built afresh from `s`: the HelloAsso group reads
  // its settings, the flow key and the cookie flag once, when its routes are registered.
  void Redemarrer() {
    // The order matters: the running server must be gone before `routeur` is replaced, because
    // after a first restart that table is the one it serves. A test may restart several times.
    nav.reset();
    http.reset();
    routeur = std::make_unique<plateforme::Routeur>();
    RacineServie servie = armerCORS(origineCORS, routes(s, *routeur));
    plateforme::OptionsServeur options;
    options.CORS = std::move(servie.CORS);
    http = std::make_unique<soutien::ServeurDeTest>(std::move(servie.Racine), options);
    // The session is opened anew for the same account; the store is untouched, so its links,
    // spaces and projections are still there.
    nav = std::make_unique<Navigateur>(ConnecterDirectement(prof.ID));
  }
  // `routeur` belongs to this class and `http` to the base, whose members are destroyed later.
  // Left to the default order, the table would be freed under a live server.
  ~HelloAssoHTTP() override { http.reset(); }  // the server stops before the table it serves goes

  std::unique_ptr<HelloAssoDeTest> fake{};
  Compte prof{};
  std::unique_ptr<Navigateur> nav{};
  std::unique_ptr<plateforme::Routeur> routeur{};  // the table of a server started again
};

// Follows one trip and opens what each side carries: the address sent to HelloAsso, the signed
// cookie kept by the browser, then the return. It ends with a second link to the same organisation
// and with the Secure flag.
TEST_P(HelloAssoHTTP, LaLiaisonTraverseToutLeParcoursEtLeCookieDuFluxVitDixMinutes) {
  Trajet t = Partir(*nav, "/espaces-cours/salsa");
  ASSERT_EQ(t.debut.Statut, 302);
  const std::string adresse = t.debut.EnTete("Location");
  ASSERT_TRUE(adresse.starts_with(fake->Base() + "/authorize?client_id=")) << adresse;
  auto q = soutien::ParametresDAdresse(adresse);
  std::vector<std::string> cles;
  // A vector and not a set, so an extra, repeated or reordered parameter fails the comparison as
  // well as a missing one.
  for (auto p : boost::urls::parse_uri(adresse)->params()) { cles.emplace_back(p.key); }
  EXPECT_EQ(cles, (std::vector<std::string>{"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                            "response_type", "state"}));
  EXPECT_EQ(q["code_challenge_method"], "S256");
  EXPECT_EQ(q["redirect_uri"], kRedirection);
  // 43 characters is what 32 bytes give in unpadded base64url: 256 bits in groups of 6, rounded
  // up.
  EXPECT_EQ(q["state"].size(), 43u);
  EXPECT_EQ(*CookieDuFlux(t.debut),
            "velkor_helloasso=" + t.cookie + "; Path=/; Max-Age=600; HttpOnly; SameSite=Lax");
  // The cookie is a text, a '.', then a signature bound to the key, the flow's name and the
  // account. A check that passes gives back the text alone.
  auto texte = verifierFlux(s.cleFlux, "helloasso", prof.ID, t.cookie);
  ASSERT_TRUE(texte);  // signed for the account that started it
  // The text is itself base64url around a JSON object. It holds what the return needs, namely the
  // expected state, the path to go back to and the verifier.
  auto flux = json::parse(*DecoderBase64(*texte, Base64::URLSansRemplissage)).as_object();
  EXPECT_EQ(flux["etat"].as_string(), q["state"]);
  EXPECT_EQ(flux["retour"].as_string(), "/espaces-cours/salsa");
  // The S256 rule of PKCE: the challenge is the base64url of the verifier's SHA-256. The address
  // shows only the challenge; the verifier stays in the cookie until the code is exchanged.
  EXPECT_EQ(EncoderBase64(Sha256(std::string(flux["verifier"].as_string())), Base64::URLSansRemplissage),
            q["code_challenge"]);
  ASSERT_FALSE(t.code.empty());  // the fake accepted the request and gave a code

  auto r = Revenir(*nav, t);
  ASSERT_EQ(r.Statut, 302) << r.Corps;
  EXPECT_EQ(r.EnTete("Location"), std::string(kApp) + "/espaces-cours/salsa");
  // Max-Age=0 makes the browser drop the cookie, with the same Path as when it was set, otherwise
  // another cookie would be meant.
  EXPECT_EQ(*CookieDuFlux(r), "velkor_helloasso=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");

  auto liste = Objet(nav->Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array();
  ASSERT_EQ(liste.size(), 1u);
  const json::object vue = liste[0].as_object();
  EXPECT_EQ(vue.size(), 3u);  // id, liee_le, organization_slug and nothing else: no token
  EXPECT_EQ(vue.at("organization_slug").as_string(), kSlug);
  EXPECT_TRUE(std::string(vue.at("id").as_string()).starts_with("liais_"));

  // Linking the same organisation again refreshes that link: same id, same link time.
  Lier(*nav);
  auto apres = Objet(nav->Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array();
  ASSERT_EQ(apres.size(), 1u);
  EXPECT_EQ(apres[0].as_object().at("id"), vue.at("id"));
  EXPECT_EQ(apres[0].as_object().at("liee_le"), vue.at("liee_le"));

  // Behind a Secure deployment the flow cookie is Secure too.
  s.cookieSecure = true;
  Redemarrer();
  // The comparison with false means that "; Secure;" must be found. The closing ';' holds because
  // SameSite follows it on the line.
  EXPECT_EQ(CookieDuFlux(nav->Envoyer("GET", "/v0/helloasso/lier"))->find("; Secure;") == std::string::npos, false);
  // Without a session, no flow starts.
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/helloasso/lier").Statut, 401);
}

TEST_P(HelloAssoHTTP, LeCheminDeRetourNeMeneQueSurLeFrontEnd) {
  // A path is kept only if it begins with a single '/' and has no backslash; the rest falls back
  // to "/espaces-cours". Browsers read "//host" as another host and a backslash as a slash. The
  // third case keeps its path but loses query and fragment.
  const std::pair<std::string, std::string> cas[] = {
      {"", "/espaces-cours"},
      {"/espaces-cours", "/espaces-cours"},
      {"/espaces/abc?onglet=billets#haut", "/espaces/abc"},
      {"/", "/"},
      {"//evil.example/x", "/espaces-cours"},
      {"/a\\b", "/espaces-cours"},
      {"https://evil.example/x", "/espaces-cours"},
      {"espaces", "/espaces-cours"},
  };
  for (const auto& [retour, attendu] : cas) {
    auto r = Revenir(*nav, Partir(*nav, retour));
    EXPECT_EQ(r.EnTete("Location"), std::string(kApp) + attendu) << retour;
  }
}

// Each case makes a fresh trip, spoils one thing and names the first check that must stop it.
// Since a case is otherwise correct, a changed order of checks shows up as another message or
// status.
TEST_P(HelloAssoHTTP, LeRetourRefuseChaqueEtapeDansLOrdre) {
  // Signed as this server signs the caller's flows: what the steps after the signature see.
  auto json64 = [this](std::string texte) {
    return signerFlux(s.cleFlux, "helloasso", prof.ID, EncoderBase64(texte, Base64::URLSansRemplissage));
  };
  // Cuts at the last '.', which separates the text from its signature, so a case can sign the same
  // text again in another way.
  auto texteDe = [](const Trajet& t) { return t.cookie.substr(0, t.cookie.rfind('.')); };
  struct Cas {
    std::string nom;
    std::function<void()> avant;                   // the fake's mood
    std::function<std::optional<std::string>(const Trajet&)> cookie;  // none: no cookie at all
    // Changes the code or state that comes back, after the trip and before the cookie is computed.
    std::function<void(Trajet&)> retouche;
    int statut;
    std::string message;
    // Whether the answer must carry a Set-Cookie for the flow. Once a cookie was presented, a
    // refusal erases it, so a spoilt flow cannot be tried again; with no cookie there is nothing
    // to erase.
    bool efface;
  };
  const std::string expire = "le parcours de liaison a expiré — recommence depuis l'écran";
  const std::string illisible = "état illisible — recommence depuis l'écran";
  const std::string inattendu = "état inattendu — recommence depuis l'écran";
  const std::string echec = "HelloAsso n'a pas confirmé la liaison — réessaie dans un instant";
  auto sien = [](const Trajet& t) { return std::optional<std::string>(t.cookie); };
  auto rien = [](Trajet&) {};
  auto calme = [this] { fake->RepondreJeton(HelloAssoDeTest::Mode::Normal); };
  // Four families, in the order of the checks: no cookie gives `expire`; no signature, or a text
  // that is not base64url, gives `illisible`; a signature or content that does not match gives
  // `inattendu`; whatever fails from the consent onwards gives 502 and `echec`.
  const Cas cas[] = {
      {"sans cookie", calme, [](const Trajet&) { return std::optional<std::string>(); }, rien, 400, expire, false},
      {"non signé", calme, [&](const Trajet& t) { return std::optional<std::string>(texteDe(t)); }, rien, 400,
       illisible, true},
      {"signé pour un autre compte", calme,
       [&](const Trajet& t) {
         // The right key and flow name with a random account: only the account bound into the
         // signature differs.
         return std::optional<std::string>(signerFlux(s.cleFlux, "helloasso", NouvelUUID(), texteDe(t)));
       },
       rien, 400, inattendu, true},
      {"signé d'une autre clé", calme,
       [&](const Trajet& t) {
         return std::optional<std::string>(signerFlux(std::string(32, 'k'), "helloasso", prof.ID, texteDe(t)));
       },
       rien, 400, inattendu, true},
      {"signé pour l'autre parcours", calme,
       [&](const Trajet& t) {
         // The same key and account under the name of another flow, which proves that a cookie
         // signed for one flow is no use in the other.
         return std::optional<std::string>(signerFlux(s.cleFlux, "google", prof.ID, texteDe(t)));
       },
       rien, 400, inattendu, true},
      {"pas du base64url", calme,
       [&](const Trajet&) { return std::optional<std::string>(signerFlux(s.cleFlux, "helloasso", prof.ID, "a+b/c=")); },
       rien, 400, illisible, true},
      {"pas du JSON", calme, [&](const Trajet&) { return std::optional<std::string>(json64("{etat")); }, rien, 400,
       inattendu, true},
      {"un membre qui n'est pas un texte", calme,
       [&](const Trajet& t) {
         // The state is the right one, so the refusal can only come from the type of `verifier`.
         return std::optional<std::string>(json64(R"({"etat":")" + t.state + R"(","retour":"","verifier":7})"));
       },
       rien, 400, inattendu, true},
      {"un autre état", calme, sien, [](Trajet& t) { t.state = "autre"; }, 400, inattendu, true},
      {"sans code (consentement refusé)", calme, sien, [](Trajet& t) { t.code.clear(); }, 502, echec, true},
      {"un autre vérificateur", calme,
       [&](const Trajet& t) {
         // Signature and state both hold, so the server goes on to the exchange. There the
         // verifier no longer hashes to the challenge the fake was given, and the fake is the one
         // that refuses.
         return std::optional<std::string>(json64(
             R"({"etat":")" + t.state + R"(","retour":"","verifier":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"));
       },
       rien, 502, echec, true},
      {"HelloAsso en panne", [this] { fake->RepondreJeton(HelloAssoDeTest::Mode::Statut, 500); }, sien, rien, 502,
       echec, true},
      {"HelloAsso redirige ailleurs", [this] { fake->RepondreJeton(HelloAssoDeTest::Mode::Redirection); }, sien, rien,
       502, echec, true},
      {"HelloAsso muet", [this] { fake->RepondreJeton(HelloAssoDeTest::Mode::Bloquer); }, sien, rien, 502, echec, true},
      {"réponse illisible", [this] { fake->RepondreJeton(HelloAssoDeTest::Mode::CorpsBrut, 200, "<html>"); }, sien,
       rien, 502, echec, true},
      {"sans organisation",
       [this] {
         // A readable 200 with a token but an empty organisation: success of the call alone is not
         // enough to record a link.
         fake->RepondreJeton(HelloAssoDeTest::Mode::CorpsBrut, 200, R"({"access_token":"a","organization_slug":""})");
       },
       sien, rien, 502, echec, true},
  };
  for (const Cas& c : cas) {
    // Undoes the previous case's mood before the new trip. The case's own mood is set only after
    // Partir, so it bears on the exchange and not on the start.
    calme();
    Trajet t = Partir(*nav);
    c.avant();
    c.retouche(t);
    auto cookie = c.cookie(t);
    std::vector<std::pair<std::string, std::string>> entetes;
    // With no value the header is left out altogether, which differs from a cookie that is present
    // but empty.
    if (cookie) { entetes.emplace_back("Cookie", "velkor_helloasso=" + *cookie); }
    auto r = nav->Envoyer("GET", "/v0/helloasso/retour?code=" + t.code + "&state=" + t.state, "", entetes);
    EXPECT_EQ(r.Statut, c.statut) << c.nom;
    EXPECT_EQ(Erreur_(r), c.message) << c.nom;
    EXPECT_EQ(CookieDuFlux(r).has_value(), c.efface) << c.nom;
  }
  calme();
  // After all the refusals, including those that reached HelloAsso, no link has been stored.
  EXPECT_TRUE(Objet(nav->Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array().empty());
}

TEST_P(HelloAssoHTTP, UnParcoursRejoueDansLeNavigateurDUnAutreCompteEstRefuseSansRienEcrire) {
  // The attacker starts a flow for their own association and plants its cookie and return address
  // in the victim's browser.
  const Compte attaquant = Creer("mallory@exemple.fr", "Mallory", true);
  Navigateur nAttaquant = ConnecterDirectement(attaquant.ID);
  Trajet t = Partir(nAttaquant);
  // Makes sure the trip is a good one up to here, so the refusal below cannot be put down to a
  // missing code.
  ASSERT_FALSE(t.code.empty());
  const auto appelsAvant = fake->Appels().size();
  // The session is that of `prof` while the cookie is signed for the account that began the trip;
  // the signature check fails before any call to HelloAsso.
  auto r = Revenir(*nav, t);
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(Erreur_(r), "état inattendu — recommence depuis l'écran");
  EXPECT_EQ(fake->Appels().size(), appelsAvant);  // the code was never exchanged
  EXPECT_TRUE(Objet(nav->Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array().empty());
  if (GetParam().nom == "Pg") {
    // Counts the rows of every account, where the route would show only the caller's.
    auto n = poolDuTest->UneLigne(ctx, "SELECT count(*) FROM liaison_helloasso");
    ASSERT_TRUE(n && *n);
    EXPECT_EQ((**n).Entier(0), 0);
  }
  // The same trip in the attacker's own browser does link, for the attacker.
  EXPECT_EQ(Revenir(nAttaquant, t).Statut, 302);
  EXPECT_EQ(Objet(nAttaquant.Envoyer("GET", "/v0/helloasso/liaisons"))["liaisons"].as_array().size(), 1u);
}

TEST_P(HelloAssoHTTP, NiJetonNiCodeNiSecretNAtteignentLeJournalNiLaTable) {
  // Installed before the first trip, so the lines of both failures below are captured.
  CaptureJournal journal;
  // HelloAsso echoes what it received in its refusal.
  Trajet t = Partir(*nav);
  // The refusal quotes the client secret and the code, the two values a log of the raw answer
  // would give away.
  fake->RepondreJeton(HelloAssoDeTest::Mode::Statut, 400,
                      fmt::format(R"({{"error":"invalid_grant","client_secret":"{}","code":"{}"}})", kSecret, t.code));
  EXPECT_EQ(Revenir(*nav, t).Statut, 502);
  fake->RepondreJeton(HelloAssoDeTest::Mode::Normal);
  const std::string liaison = Lier(*nav);
  ASSERT_FALSE(liaison.empty());
  const auto jetons = fake->JetonsEmis();
  // The refused exchange issued none; both come from the link that succeeded.
  ASSERT_EQ(jetons.size(), 2u);
  fake->RepondreCommandes(HelloAssoDeTest::Mode::Statut, 500, fmt::format(R"({{"echo":"Bearer {}"}})", jetons[0]));
  Relire(liaison, 502);

  const auto lignes = journal.Lignes();
  // Without these two flags the test would also pass on an empty log, where no secret can be found
  // either.
  bool vuJeton = false, vuCommandes = false;
  for (const std::string& l : lignes) {
    for (const std::string& secret : {std::string(kSecret), t.code, jetons[0], jetons[1]}) {
      EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
    vuJeton = vuJeton || l.find("helloasso token: 400") != std::string::npos;
    vuCommandes = vuCommandes || l.find("helloasso orders: 500") != std::string::npos;
  }
  EXPECT_TRUE(vuJeton && vuCommandes);  // the failures are logged, without their secrets

  if (GetParam().nom != "Pg") { return; }
  // Every row of the link's table, every column: no token in clear.
  auto rangees = poolDuTest->Requete(ctx, "SELECT row_to_json(l)::text FROM liaison_helloasso l");
  ASSERT_TRUE(rangees);
  ASSERT_EQ(rangees->size(), 1u);
  for (const auto& l : *rangees) {
    for (const std::string& j : jetons) { EXPECT_EQ(l.Texte(0).find(j), std::string::npos) << l.Texte(0); }
  }
}

TEST_P(HelloAssoHTTP, UnSecretRenvoyeParLaPlateformeNAtteintLeJournalSousAucuneGraphie) {
  // Every character that form encoding or JSON escaping rewrites.
  const std::string secret = R"(s3+cr/t=x&y%z"w q)";
  // A copy is changed and put in place of the old settings, which the running server may still
  // hold. The restart then makes the routes read the new secret.
  auto c = std::make_shared<ConfigHelloAsso>(*s.helloasso);
  c->ClientSecret = secret;
  s.helloasso = c;
  Redemarrer();
  CaptureJournal journal;
  Trajet t = Partir(*nav);
  // The answer repeats what the request carried, so the secret comes back as this server encoded
  // it.
  fake->RepondreJeton(HelloAssoDeTest::Mode::Echo, 400);
  EXPECT_EQ(Revenir(*nav, t).Statut, 502);

  const std::string encode = EncoderComposant(secret);  // as the request carried it
  std::string minuscules = encode;
  // Lowers only the two hexadecimal digits after each '%', as in "%2B" to "%2b", and leaves the
  // other letters alone. The bound i + 2 keeps both digits inside the string.
  for (std::size_t i = 0; i + 2 < minuscules.size(); ++i) {
    if (minuscules[i] == '%') {
      minuscules[i + 1] = static_cast<char>(std::tolower(minuscules[i + 1]));
      minuscules[i + 2] = static_cast<char>(std::tolower(minuscules[i + 2]));
    }
  }
  std::string plus = encode;
  // Form encoding may write a space as '+'. The secret has one space, so one replacement is
  // enough; if "%20" were absent, replace would throw and the test would fail.
  plus.replace(plus.find("%20"), 3, "+");
  std::string enJSON = json::serialize(json::string(secret));
  // Drops the surrounding quotes, which belong to the JSON text and not to the secret.
  enJSON = enJSON.substr(1, enJSON.size() - 2);
  std::string barres = enJSON;
  // JSON allows '/' to be written "\/". The search resumes at p + 2, past the backslash and the
  // slash just written; from p + 1 it would find the same slash again and never end.
  for (auto p = barres.find('/'); p != std::string::npos; p = barres.find('/', p + 2)) { barres.replace(p, 1, "\\/"); }
  std::vector<std::string> graphies{secret, encode, minuscules, plus, enJSON, barres};
  // `n` is fixed before the loop because the body appends to the vector. Six spellings give
  // twelve, and the added ones are not quoted a second time.
  for (std::size_t i = 0, n = graphies.size(); i < n; ++i) {  // and each as a log line quotes it
    const std::string q = Quoter(graphies[i]);
    graphies.push_back(q.substr(1, q.size() - 2));
  }

  int lignesDuRefus = 0;
  for (const std::string& l : journal.Lignes()) {
    for (const std::string& g : graphies) { EXPECT_EQ(l.find(g), std::string::npos) << g << " dans " << l; }
    if (l.find("helloasso token: 400") == std::string::npos) { continue; }
    ++lignesDuRefus;
    int masques = 0;
    for (auto p = l.find("***"); p != std::string::npos; p = l.find("***", p + 3)) { ++masques; }
    EXPECT_GE(masques, 3) << l;  // the echo did carry the secret three ways
  }
  // Exactly one such line, so the count of masks above was really made and the refused exchange
  // was not logged twice.
  EXPECT_EQ(lignesDuRefus, 1);
}

// Sets projections once, then checks that each refused PUT leaves them whole, that an empty body
// clears them, and that another account finds nothing on this link.
TEST_P(HelloAssoHTTP, LesProjectionsNeVisentQueLesEspacesDeLAnimateur) {
  const std::string liaison = Lier(*nav);
  const std::string salsa = Espace(prof.ID, "Salsa"), bachata = Espace(prof.ID, "Bachata");
  const Compte autre = Creer("autre@exemple.fr");
  const std::string ailleurs = Espace(autre.ID, "Tango");
  const std::string chemin = "/v0/helloasso/liaisons/" + liaison + "/projections";
  auto r = nav->Envoyer(
      "PUT", chemin,
      fmt::format(R"({{"projections":[{{"form_slug":" stage-ete ","tarif":"Pass complet ",)"
                  R"("espace_ids":["{}","{}"]}},{{"form_slug":"atelier","tarif":"Solo","espace_ids":["{}"]}}]}})",
                  salsa, bachata, salsa));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto p = Objet(r)["projections"].as_array();
  // Each pair of entry and space is a projection of its own: two spaces for the first entry and
  // one for the second make three.
  ASSERT_EQ(p.size(), 3u);
  // "atelier" comes first although it was sent second: the answer is sorted, not in request order.
  EXPECT_EQ(json::serialize(p[0]), fmt::format(R"({{"espace_id":"{}","form_slug":"atelier","tarif":"Solo"}})", salsa));
  EXPECT_EQ(p[1].as_object().at("tarif").as_string(), "Pass complet");  // trimmed

  // A space of another account and an id of another kind get the same 404, so the answer does not
  // tell whether the space exists. An entry that is incomplete after trimming gets 400.
  const std::pair<std::string, std::pair<int, std::string>> refus[] = {
      {fmt::format(R"({{"projections":[{{"form_slug":"f","tarif":"t","espace_ids":["{}"]}}]}})", ailleurs),
       {404, "espace introuvable"}},
      {R"({"projections":[{"form_slug":"f","tarif":"t","espace_ids":["vid_00000000-0000-4000-8000-000000000000"]}]})",
       {404, "espace introuvable"}},
      {fmt::format(R"({{"projections":[{{"form_slug":"  ","tarif":"t","espace_ids":["{}"]}}]}})", salsa),
       {400, "chaque projection porte un formulaire, un tarif et au moins un espace"}},
      {R"({"projections":[{"form_slug":"f","tarif":"t","espace_ids":[]}]})",
       {400, "chaque projection porte un formulaire, un tarif et au moins un espace"}},
      {R"({"projections":"non"})", {400, "corps JSON illisible"}},
  };
  for (const auto& [corps, attendu] : refus) {
    auto x = nav->Envoyer("PUT", chemin, corps);
    EXPECT_EQ(x.Statut, attendu.first) << corps;
    EXPECT_EQ(Erreur_(x), attendu.second) << corps;
  }
  EXPECT_EQ(Objet(nav->Envoyer("GET", chemin))["projections"].as_array().size(), 3u);  // unchanged
  // A missing `projections` member counts as an empty list, and PUT replaces the whole set, so
  // "{}" removes all three.
  EXPECT_TRUE(Objet(nav->Envoyer("PUT", chemin, "{}"))["projections"].as_array().empty());

  // Another account's link, or no link: the same 404 on routes 4 to 7.
  Navigateur intrus = ConnecterDirectement(autre.ID);
  // Another account's link, a well-formed id that matches nothing, and the id of a space: the
  // caller must not be able to tell them apart.
  for (const std::string& id : {liaison, std::string("liais_00000000-0000-4000-8000-000000000000"), salsa}) {
    for (auto [m, suite] : {std::pair{"POST", "/delier"}, std::pair{"GET", "/projections"},
                            std::pair{"PUT", "/projections"}, std::pair{"POST", "/relire"}}) {
      // PUT is given a readable body so that its 404 comes from the link and not from the JSON.
      auto x = intrus.Envoyer(m, "/v0/helloasso/liaisons/" + id + suite, std::string(m) == "PUT" ? "{}" : "");
      EXPECT_EQ(x.Statut, 404) << m << suite;
      EXPECT_EQ(Erreur_(x), "liaison introuvable");
    }
  }
}

TEST_P(HelloAssoHTTP, LesBilletsPayesDeviennentDesInvitationsEtLeRemboursementRevoqueLesNonUtilisees) {
  const std::string liaison = Lier(*nav);
  const std::string salsa = Espace(prof.ID, "Salsa"), bachata = Espace(prof.ID, "Bachata");
  ASSERT_EQ(
      nav->Envoyer(
             "PUT", "/v0/helloasso/liaisons/" + liaison + "/projections",
             fmt::format(
                 R"({{"projections":[{{"form_slug":"stage-ete","tarif":"Pass complet",)"
                 R"("espace_ids":["{}","{}"]}},{{"form_slug":"stage-ete","tarif":"Solo","espace_ids":["{}"]}}]}})",
                 salsa, bachata, salsa))
          .Statut,
      200);
  // Two identifiers that one double cannot tell apart, over three pages of two.
  const std::string grand = "9007199254740993", voisin = "9007199254740992";
  // Only the payments of the big order vary. The others cover a paid neighbour, a pending payment,
  // a refund never seen as paid, a tier with no projection and an order without an id.
  auto commandes = [&](std::vector<std::string> paiementsGrand) {
    return std::vector<std::string>{Commande(grand, {"Pass complet", "Pass complet"}, paiementsGrand),
                                    Commande(voisin, {"Solo"}, {"Authorized"}),
                                    Commande("3", {"Solo"}, {"Pending"}),
                                    Commande("4", {"Solo"}, {"Refunded"}),
                                    Commande("5", {"Autre"}, {"Authorized"}),
                                    Commande("", {"Solo"}, {"Authorized"})};
  };
  fake->DefinirCommandes(commandes({"Authorized"}), 2);
  auto bilan = [](std::int64_t lues, std::int64_t deja, std::int64_t emises, std::int64_t revoquees,
                  std::int64_t constates) {
    return json::serialize(json::object{{"commandes_lues", lues},
                                        {"deja_traitees", deja},
                                        {"invitations_emises", emises},
                                        {"invitations_revoquees", revoquees},
                                        {"remboursements_constates", constates}});
  };
  // Two "Pass complet" tickets over two spaces give 4 invitations and the neighbour's "Solo" gives
  // 1, hence 5 from the 6 orders read. Salsa receives 2 + 1 and Bachata 2.
  EXPECT_EQ(json::serialize(Relire(liaison)), bilan(6, 0, 5, 0, 0));
  EXPECT_EQ(fake->AppelsCommandes(), 4);  // three pages and the empty one after them

  auto deSalsa = Invitations(salsa);
  ASSERT_EQ(deSalsa.size(), 3u);
  ASSERT_EQ(Invitations(bachata).size(), 2u);
  const json::object i0 = deSalsa[0].as_object();
  EXPECT_EQ(i0.at("nom").as_string(), "Martin");
  EXPECT_EQ(i0.at("prenom").as_string(), "Léa");
  EXPECT_EQ(i0.at("email").as_string(), "Lea@Exemple.fr");
  EXPECT_TRUE(i0.at("billet_rembourse_le").is_null());

  // The same page again: nothing new.
  EXPECT_EQ(json::serialize(Relire(liaison)), bilan(6, 3, 0, 0, 0));
  // Refunded in part only: still paid.
  fake->DefinirCommandes(commandes({"Refunded", "Authorized"}), 2);
  EXPECT_EQ(json::serialize(Relire(liaison)), bilan(6, 3, 0, 0, 0));

  // One ticket of the big order was used to join; then the whole order is refunded.
  std::string jetonUtilise;
  // Keeps the last token of the list. Which one does not matter: Bachata's invitations all come
  // from the big order, the one refunded below.
  for (const auto& v : Invitations(bachata)) { jetonUtilise = std::string(v.as_object().at("jeton").as_string()); }
  const Compte lea = Creer("lea@exemple.fr", "Léa");
  Navigateur nLea = ConnecterDirectement(lea.ID);
  ASSERT_EQ(nLea.Envoyer("POST", "/v0/espaces/rejoindre", R"({"invitation":")" + jetonUtilise + R"("})").Statut, 201);
  fake->DefinirCommandes(commandes({"Refunded", "Refunded"}), 2);
  // Of the big order's 4 invitations one has been used, so 3 are revoked. It leaves the already
  // handled count, 3 - 1 = 2, and is reported as the one refund.
  EXPECT_EQ(json::serialize(Relire(liaison)), bilan(6, 2, 0, 3, 1));
  std::map<std::string, int> etats;
  int rembourses = 0;
  for (const std::string& e : {salsa, bachata}) {
    for (const auto& v : Invitations(e)) {
      ++etats[std::string(v.as_object().at("etat").as_string())];
      rembourses += v.as_object().at("billet_rembourse_le").is_null() ? 0 : 1;
    }
  }
  // The invitation still "emise" is the neighbour's. Had the two ids been read as doubles they
  // would be equal, and the refund could have reached it too.
  EXPECT_EQ(etats, (std::map<std::string, int>{{"emise", 1}, {"revoquee", 3}, {"utilisee", 1}}));
  EXPECT_EQ(rembourses, 4);  // the big order's four, the used one included
  // The refund is reported once: on the next reading the big order is counted among those already
  // handled again.
  EXPECT_EQ(json::serialize(Relire(liaison)), bilan(6, 3, 0, 0, 0));

  // Unlinking drops the link, never the invitations nor the orders they came from.
  auto d = nav->Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/delier");
  EXPECT_EQ(d.Corps, R"({"etat":"deliee","id":")" + liaison + "\"}\n");
  EXPECT_EQ(Invitations(salsa).size(), 3u);
  int encoreRemboursees = 0;
  for (const auto& v : Invitations(salsa)) {
    encoreRemboursees += v.as_object().at("billet_rembourse_le").is_null() ? 0 : 1;
  }
  EXPECT_EQ(encoreRemboursees, 2);  // the big order's two tickets for this space
}

// Handled orders are remembered apart from the link that read them. A new link to the same
// organisation therefore issues nothing twice and can still act on invitations issued through the
// first.
TEST_P(HelloAssoHTTP, DelierPuisRelierNEmetRienDeuxFoisEtLeRemboursementRevoqueLInvitationDejaEmise) {
  const std::string salsa = Espace(prof.ID, "Salsa");
  auto projeter = [&](const std::string& liaison) { ASSERT_EQ(ProjeterSolo(liaison, salsa), 200); };
  // The tuple is issued, already handled, revoked, refunds noted, in that order.
  auto bilan = [&](const std::string& liaison) {
    auto b = Relire(liaison);
    return std::tuple{b["invitations_emises"].as_int64(), b["deja_traitees"].as_int64(),
                      b["invitations_revoquees"].as_int64(), b["remboursements_constates"].as_int64()};
  };
  const std::string premiere = Lier(*nav);
  projeter(premiere);
  fake->DefinirCommandes({Commande("77", {"Solo"}, {"Authorized"})});
  EXPECT_EQ(bilan(premiere), std::tuple(1, 0, 0, 0));
  ASSERT_EQ(nav->Envoyer("POST", "/v0/helloasso/liaisons/" + premiere + "/delier").Statut, 200);

  const std::string seconde = Lier(*nav);
  ASSERT_FALSE(seconde.empty());
  EXPECT_NE(seconde, premiere);  // a new link, which finds the orders the first one handled
  projeter(seconde);
  // Order 77 is known from the first link, so it counts as handled although this link has never
  // read it.
  EXPECT_EQ(bilan(seconde), std::tuple(0, 1, 0, 0));
  fake->DefinirCommandes({Commande("77", {"Solo"}, {"Refunded"})});
  // The refund is seen through the second link, yet it revokes the invitation issued through the
  // first.
  EXPECT_EQ(bilan(seconde), std::tuple(0, 0, 1, 1));
  EXPECT_EQ(bilan(seconde), std::tuple(0, 1, 0, 0));

  auto invitations = Invitations(salsa);
  ASSERT_EQ(invitations.size(), 1u);  // one invitation ever issued
  EXPECT_EQ(invitations[0].as_object().at("etat").as_string(), "revoquee");
  EXPECT_FALSE(invitations[0].as_object().at("billet_rembourse_le").is_null());
  if (GetParam().nom != "Pg") { return; }
  // Looks at every row without a filter, so a second invitation that the route did not list would
  // still be found.
  auto lignes = poolDuTest->Requete(ctx, "SELECT etat FROM invitation_espace");
  ASSERT_TRUE(lignes);
  ASSERT_EQ(lignes->size(), 1u);
  EXPECT_EQ((*lignes)[0].Texte(0), "revoquee");
}

// A re-read must be bounded in time and in bytes, and must write nothing unless it reached the end
// of the pages.
TEST_P(HelloAssoHTTP, DesPagesSansFinRecoivent502DansLeDelaiOuAuPlafondSansRienEcrire) {
  const std::string liaison = Lier(*nav);
  const std::string salsa = Espace(prof.ID, "Salsa");
  ASSERT_EQ(ProjeterSolo(liaison, salsa), 200);
  struct Cas {
    std::string nom;
    std::chrono::milliseconds delai, attente;
    std::size_t plafond, remplissage;
  };
  // Past the overall delay (40 ms a page, 1,000 pages would take 40 s), then past the byte bound
  // (64 KiB a page against 1 MiB in all).
  const Cas cas[] = {{"délai", 1s, 40ms, 64u << 20, 0}, {"plafond", 60s, 0ms, 1u << 20, 64u << 10}};
  for (const Cas& k : cas) {
    auto c = std::make_shared<ConfigHelloAsso>(*s.helloasso);
    // This delay covers the whole re-read, while the client's 1.5 seconds apply to a single call;
    // quick pages without end would never trip the latter.
    c->DelaiRelecture = k.delai;
    c->PlafondRelecture = k.plafond;
    s.helloasso = c;
    Redemarrer();
    fake->PagesSansFin(Commande("5", {"Solo"}, {"Authorized"}), k.attente, k.remplissage);
    const int avant = fake->AppelsCommandes();
    const auto debut = std::chrono::steady_clock::now();
    auto r = nav->Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/relire");
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_EQ(r.Statut, 502) << k.nom << " " << r.Corps;
    EXPECT_EQ(Erreur_(r), "HelloAsso n'a pas répondu — réessaie dans un instant") << k.nom;
    // The 5 seconds are slack for a slow machine; what matters is that the answer does not wait
    // for the pages to end.
    EXPECT_LT(duree, k.delai + 5s) << k.nom;
    // The page asked just before the deadline may reach the fake's count after the answer.
    std::this_thread::sleep_for(300ms);
    const int aLaReponse = fake->AppelsCommandes();
    EXPECT_GT(aLaReponse - avant, 1) << k.nom;  // it did follow the pages for a while
    EXPECT_LT(aLaReponse - avant, 1000) << k.nom;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fake->AppelsCommandes(), aLaReponse) << k.nom;  // nothing asked once answered
    // The order on those pages is paid and its tier is projected onto this space, so an invitation
    // would be here if pages were recorded as they came in.
    EXPECT_TRUE(Invitations(salsa).empty()) << k.nom;
  }
}

TEST_P(HelloAssoHTTP, UneRelectureSArreteQuandSonClientEstParti) {
  const std::string liaison = Lier(*nav);
  fake->PagesSansFin(Commande("5", {"Solo"}, {"Authorized"}), 30ms);
  // A raw client, because the request has to be sent without waiting for its answer. The session
  // cookie is written by hand for the same reason.
  soutien::ClientHTTP client = http->Client();
  ASSERT_TRUE(client.EnvoyerBrut(fmt::format("POST /v0/helloasso/liaisons/{}/relire HTTP/1.1\r\nHost: x\r\n"
                                             "Cookie: velkor_session={}\r\nContent-Length: 0\r\n\r\n",
                                             liaison, nav->Jeton())));
  // Pages are being read for it; then it hangs up without waiting for the answer.
  for (int i = 0; i < 200 && fake->AppelsCommandes() < 3; ++i) { std::this_thread::sleep_for(10ms); }
  ASSERT_GE(fake->AppelsCommandes(), 3);
  client.Fermer();
  // Within a page or two the reading stops; the 60-second delay would allow some 2,000 more.
  int avant = -1, maintenant = fake->AppelsCommandes();
  // Starting from -1 forces a first pass. The count is steady once two readings 200 ms apart
  // agree; at 30 ms a page, a reading still going would add about six in between. It gives up
  // after 10 seconds.
  for (int i = 0; i < 50 && avant != maintenant; ++i) {
    std::this_thread::sleep_for(200ms);
    avant = maintenant;
    maintenant = fake->AppelsCommandes();
  }
  EXPECT_EQ(avant, maintenant);
  EXPECT_LT(maintenant, 100);
}

// Four re-reads of the same 20 orders start together. Whatever their order, an order must give its
// invitation once, which a check followed by a separate write would not guarantee.
TEST_P(HelloAssoHTTP, DeuxRelecturesSimultaneesNEmettentQuUneFois) {
  const std::string liaison = Lier(*nav);
  const std::string salsa = Espace(prof.ID, "Salsa");
  ASSERT_EQ(ProjeterSolo(liaison, salsa), 200);
  std::vector<std::string> commandes;
  for (int i = 1; i <= 20; ++i) { commandes.push_back(Commande(std::to_string(i), {"Solo"}, {"Authorized"})); }
  fake->DefinirCommandes(commandes, 5);
  std::atomic<bool> partez{false};
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed; the joins make the values visible here.
  std::vector<int> statuts(4);
  std::vector<Navigateur> navs;
  // One browser for each thread, all connected before the start so that only the re-reads compete.
  for (int k = 0; k < 4; ++k) { navs.push_back(ConnecterDirectement(prof.ID)); }
  std::vector<std::thread> fils;
  for (int k = 0; k < 4; ++k) {
    fils.emplace_back([&, k] {
      // Holds the threads at a common gate until all four exist; otherwise the first could finish
      // before the last is created.
      while (!partez.load()) { std::this_thread::yield(); }
      statuts[k] = navs[k].Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/relire").Statut;
    });
  }
  partez = true;
  for (auto& f : fils) { f.join(); }
  // A re-read that loses the race may answer 500; the test requires that the stored result is
  // right, not that every caller succeeds.
  for (int st : statuts) { EXPECT_TRUE(st == 200 || st == 500) << st; }
  EXPECT_EQ(Invitations(salsa).size(), 20u);  // one per ticket, whoever recorded each order
}

// Separates two kinds of failure: a refused token needs the user to link again and says so with
// 409 and a code, while a failing HelloAsso gives 502 and leaves the link as it is.
TEST_P(HelloAssoHTTP, UnJetonRefuseDemandeDeRelierEtUnePanneRepond502) {
  const std::string liaison = Lier(*nav);
  fake->DefinirCommandes({Commande("1", {"Solo"}, {"Authorized"})});
  fake->RevoquerJetons();
  auto r = nav->Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/relire");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(
      r.Corps,
      R"({"code":"liaison_expiree","error":"la liaison HelloAsso a expiré — relie ton association depuis l'écran"})"
      "\n");
  // Linking again refreshes the tokens of the same link.
  EXPECT_EQ(Lier(*nav), liaison);
  // The order is read through the old link id, which shows that the refreshed tokens replaced the
  // revoked ones.
  EXPECT_EQ(Relire(liaison)["commandes_lues"].as_int64(), 1);

  const std::string panne = "HelloAsso n'a pas répondu — réessaie dans un instant";
  for (auto [mode, corps] : {std::pair{HelloAssoDeTest::Mode::Statut, std::string()},
                             std::pair{HelloAssoDeTest::Mode::Redirection, std::string()},
                             std::pair{HelloAssoDeTest::Mode::Bloquer, std::string()},
                             std::pair{HelloAssoDeTest::Mode::CorpsBrut, std::string("[1,2")},
                             std::pair{HelloAssoDeTest::Mode::CorpsBrut, std::string(R"({"data":{"id":1}})")},
                             std::pair{HelloAssoDeTest::Mode::CorpsBrut, std::string(R"({"data":[7]})")}}) {
    fake->RepondreCommandes(mode, 500, corps);
    auto x = nav->Envoyer("POST", "/v0/helloasso/liaisons/" + liaison + "/relire");
    EXPECT_EQ(x.Statut, 502) << corps;
    EXPECT_EQ(Erreur_(x), panne);
    // Back to normal after each case, so that a mood does not leak into the next one.
    fake->RepondreCommandes(HelloAssoDeTest::Mode::Normal);
  }
}

// Every test of the fixture runs on both stores. The names given by `nom` also select the checks
// that read the tables directly.
INSTANTIATE_TEST_SUITE_P(Racines, HelloAssoHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>([](pg::Pool& p) -> std::unique_ptr<Depot> {
                                             // Keeps the address of the pool the root owns; it is
                                             // taken again each time the root builds its store.
                                             poolDuTest = &p;
                                             return std::make_unique<DepotPg>(p,
                                                                              std::make_shared<coffreDesJetons>(kCle));
                                           })),
                         [](const auto& i) { return i.param.nom; });

// ---- Start-up.

TEST(HelloAssoDemarrage, LesRoutesNExistentQueSiLeClientEtLaCleSontLa) {
  // 64 hexadecimal digits, that is 32 bytes.
  const std::string cleHex(64, 'a');
  struct Cas {
    std::map<std::string, std::string> env;
    bool arme;
    // The line to log at start-up; nullopt when nothing is to be said.
    std::optional<std::string> ligne;
  };
  const std::string absente =
      "⚠ HELLOASSO_CLIENT_ID défini mais HELLOASSO_CLE_CHIFFREMENT absente ou invalide (32 octets en hexadécimal ou "
      "base64) — routes /v0/helloasso ABSENTES";
  // A key without a client id is silent, since the link was not asked for. A client id without a
  // usable key warns and leaves the routes out, because tokens could not be stored encrypted.
  const Cas cas[] = {
      {{}, false, std::nullopt},
      {{{"HELLOASSO_CLE_CHIFFREMENT", cleHex}}, false, std::nullopt},
      {{{"HELLOASSO_CLIENT_ID", "c"}}, false, absente},
      {{{"HELLOASSO_CLIENT_ID", "c"}, {"HELLOASSO_CLE_CHIFFREMENT", "trop-courte"}}, false, absente},
      {{{"HELLOASSO_CLIENT_ID", "c"}, {"HELLOASSO_CLE_CHIFFREMENT", cleHex}}, true,
       "liaison HelloAsso (palier A) active"},
  };
  for (const Cas& c : cas) {
    auto env = [&c](std::string_view nom) {
      auto it = c.env.find(std::string(nom));
      // An unset variable reads as an empty string, so the settings cannot tell unset from empty.
      return it == c.env.end() ? std::string() : it->second;
    };
    HelloAssoLu lu = configHelloAssoDepuisEnv(env);
    EXPECT_EQ(lu.config != nullptr, c.arme);
    EXPECT_EQ(lu.ligne, c.ligne);
    // The vault depends on the key alone: in the second case it exists although there is no
    // configuration.
    EXPECT_EQ(lu.coffre != nullptr,
              c.env.contains("HELLOASSO_CLE_CHIFFREMENT") && c.env.at("HELLOASSO_CLE_CHIFFREMENT") == cleHex);
  }

  auto env = [&](std::string_view nom) -> std::string {
    if (nom == "HELLOASSO_CLIENT_ID") { return "c"; }
    if (nom == "HELLOASSO_CLE_CHIFFREMENT") { return cleHex; }
    // Both trailing slashes must go, since paths such as "/authorize" are appended to the base.
    if (nom == "HELLOASSO_BASE_AUTH") { return "https://auth.exemple.fr//"; }
    if (nom == "VELKOR_API_APP_ORIGIN") { return "https://app.exemple.fr"; }
    return "";
  };
  auto lu = configHelloAssoDepuisEnv(env);
  ASSERT_TRUE(lu.config);
  EXPECT_EQ(lu.config->BaseAuth, "https://auth.exemple.fr");
  // The lookup gives an empty string for this base, which selects the default.
  EXPECT_EQ(lu.config->BaseAPI, BaseAPIHelloAssoParDefaut);
  EXPECT_EQ(lu.config->OrigineApp(), "https://app.exemple.fr");
  EXPECT_EQ(lu.config->HTTP.Parametres().DelaiTotal, 15s);
}

TEST(HelloAssoDemarrage, SansReglagesAucuneDesSeptRoutesNEstEnregistree) {
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  Serveur s;
  s.poserDepot(*depot);
  plateforme::Routeur mux;
  enregistrerRoutesHelloAsso(mux, s);
  EXPECT_TRUE(mux.Motifs().empty());
  // Default settings are enough: registration depends on whether the pointer is set, not on what
  // it holds.
  s.helloasso = std::make_shared<ConfigHelloAsso>();
  enregistrerRoutesHelloAsso(mux, s);
  // The first call added nothing to this same table, so all seven come from the second.
  EXPECT_EQ(mux.Motifs().size(), 7u);
}

}  // namespace
