// The local gate and the terms through the server's whole route table over real sockets, on both
// roots: sign-up, sign-in, sign-out, the own account, the terms; each refusal's exact text, and
// what each costs in argon2id derivations.
#include "racine/cablage/porte_locale.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/identite/porte_locale_handlers.hpp"
#include "internal/socle/http.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// The exact body of a refusal, with its final newline. The message is inserted without JSON
// escaping, so it must hold no quote, backslash or control character.
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

// The defaults make a body that sign-up accepts, so a test can spoil one field and know that the
// refusal comes from that field.
std::string inscription(std::string_view email, std::string_view mdp = "motdepasse", std::string_view prenom = "Ana",
                        bool attestation = true, std::string_view version = "2026-12") {
  // Going through the serializer escapes what a case puts in a field. An address containing a line
  // break still arrives as valid JSON, and is refused as an address rather than as a broken body.
  json::object o{{"email", email}, {"mot_de_passe", mdp}, {"prenom", prenom}, {"attestation_18", attestation},
                 {"conditions_version", version}};
  return json::serialize(o);
}
std::string connexion(std::string_view email, std::string_view mdp) {
  return json::serialize(json::object{{"email", email}, {"mot_de_passe", mdp}});
}

class PorteLocaleHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    // The real derivation runs behind the counter, so stored forms stay genuine while their cost
    // can be checked. It is put in place before Demarrer, so that the server starts with it.
    s.argon = std::make_shared<identite::Derivations>(
        0, [this](std::string_view mdp, std::string_view sel, const identite::ParametresArgon& p) {
          ++derivations;
          return identite::Argon2id(mdp, sel, p);
        });
    Demarrer();
  }

  // Atomic because the derivation is called while a request is being served, which need not happen
  // on the test's own thread.
  std::atomic<int> derivations{0};
};

TEST_P(PorteLocaleHTTP, UneInscriptionOuvreUneSessionEtStockeLaFormeArgon2id) {
  Navigateur n = NouveauNavigateur();
  // The address has spaces and capitals and the first name has spaces, so the values expected
  // below show that both are trimmed and the address lowered before storage.
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/inscription", inscription("  Ana@Exemple.FR ", "äöüé", "  Ana  "));
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  EXPECT_EQ(derivations, 1);
  // The token differs from one session to the next, so the comparison starts at the first
  // semicolon. The lifetime is 2592000 seconds, that is 30 days. With no semicolon, substr would
  // throw and the test would fail.
  EXPECT_EQ(r.EnTete("Set-Cookie").substr(r.EnTete("Set-Cookie").find(';')),
            "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Lax");
  const json::object v = json::parse(r.Corps).as_object();
  // The exact number of fields makes an addition to the view fail here, so that a new field cannot
  // be exposed without this test being changed.
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v.at("email"), "ana@exemple.fr");
  EXPECT_EQ(v.at("prenom"), "Ana");
  EXPECT_EQ(v.at("initiale_publique"), "Ana");
  EXPECT_EQ(v.at("statut"), "cree");
  EXPECT_EQ(v.at("email_verifie"), false);
  EXPECT_EQ(v.at("attestation_18"), true);
  EXPECT_EQ(v.at("conditions_version"), "2026-12");
  EXPECT_EQ(v.at("conditions_a_jour"), true);
  EXPECT_TRUE(v.at("conditions_acceptees_le").is_string());
  EXPECT_EQ(v.at("zone_prise_choix"), "demander");
  EXPECT_FALSE(v.contains("secret_local"));
  // Searches the raw body as well, since the stored form could leak under another field name than
  // the one checked above.
  EXPECT_EQ(r.Corps.find("argon2id"), std::string::npos);

  // The cookie signs the browser in; the view it reads is the same.
  ReponseHTTP moi = n.Envoyer("GET", "/v0/auth/moi");
  EXPECT_EQ(moi.Statut, 200);
  EXPECT_EQ(moi.Corps, r.Corps);

  const Compte stocke = depot->CompteParEmail(ctx, "ana@exemple.fr").value().value();
  // 30 characters up to the dollar sign after the parameters, 22 for a 16-byte salt in base64
  // without padding, one dollar sign and 43 for a 32-byte key: 96 in all.
  EXPECT_EQ(stocke.SecretLocal.size(), 96u);
  EXPECT_TRUE(stocke.SecretLocal.starts_with("argon2id$v=19$m=65536,t=1,p=4$"));
  // A separate queue for the check, so that verifying the password here does not go through the
  // counted derivation.
  identite::Derivations d(1);
  // Four two-byte characters: 8 bytes, the minimum.
  EXPECT_TRUE(identite::VerifierMdp(d, "äöüé", stocke.SecretLocal));
}

TEST_P(PorteLocaleHTTP, ChaqueRefusDInscriptionADonTexteEtNeCreeRien) {
  struct Cas {
    std::string corps{};
    std::string message{};
  };
  const std::string champs = "email valide, prénom et mot de passe (≥ 8) requis";
  const std::string attestation = "l'attestation de majorité (18 ans) est requise";
  const std::string version = "l'acceptation des conditions de service en version 2026-12 est requise";
  // The order of the checks shows in the cases: the body's shape first, then the address, first
  // name and password under one shared message, then the attestation, then the version. A field of
  // the wrong JSON type counts as an unreadable body, not as a missing field.
  const std::vector<Cas> cas{
      {"", "corps JSON invalide"},
      {"[]", "corps JSON invalide"},
      {R"({"email": 3})", "corps JSON invalide"},
      {R"({"attestation_18": "oui"})", "corps JSON invalide"},
      {inscription("@exemple.fr"), champs},
      {inscription("ana@exemple"), champs},
      {inscription("ana@"), champs},
      {inscription("ana @exemple.fr"), champs},
      {inscription("ana@exemple.fr\r\nBcc: x@y.z"), champs},
      {inscription("ana@exemple.fr", "sept777"), champs},  // 7 bytes
      {inscription("ana@exemple.fr", "motdepasse", " \t "), champs},
      {inscription("ana@exemple.fr", "motdepasse", "Ana", false), attestation},
      // Neither the attestation nor the version: the attestation is asked first.
      {inscription("ana@exemple.fr", "motdepasse", "Ana", false, ""), attestation},
      {inscription("ana@exemple.fr", "motdepasse", "Ana", true, "2025-06"), version},
      {inscription("ana@exemple.fr", "motdepasse", "Ana", true, " 2026-12"), version},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
    EXPECT_FALSE(r.AEnTete("Set-Cookie")) << c.corps;
  }
  // Checked once after the loop, since neither the store nor the counter is reset between cases:
  // one account made or one derivation spent by any refusal would show here.
  EXPECT_TRUE(depot->TousLesComptes(ctx).value().empty());
  EXPECT_EQ(derivations, 0);
}

TEST_P(PorteLocaleHTTP, UneAdresseDejaPriseSansEgardALaCasseRepond409) {
  ASSERT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", inscription("ana@exemple.fr")).Statut, 201);
  // The second sign-up has another password and capitals in other places, so the conflict can come
  // from the address alone, compared once lowered.
  ReponseHTTP r =
      NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", inscription("ANA@exemple.FR", "autremotdepasse"));
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, erreur("un compte existe déjà avec cet email"));
  EXPECT_FALSE(r.AEnTete("Set-Cookie"));
}

TEST_P(PorteLocaleHTTP, LaConnexionAccepteToutesLesCassesEtRefuseToujoursDeLaMemeFacon) {
  ASSERT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", inscription("ana@exemple.fr")).Statut, 201);
  Creer("google@exemple.fr", "Gaby", true);  // an account without a password, as Google opens them
  // The sign-up above has already cost a derivation; the counter restarts so that what follows
  // measures the sign-in.
  derivations = 0;

  Navigateur n = NouveauNavigateur();
  ReponseHTTP ok = n.Envoyer("POST", "/v0/auth/connexion", connexion(" ANA@Exemple.fr ", "motdepasse"));
  ASSERT_EQ(ok.Statut, 200) << ok.Corps;
  EXPECT_EQ(json::parse(ok.Corps).at("email"), "ana@exemple.fr");
  EXPECT_EQ(n.Envoyer("GET", "/v0/auth/moi").Statut, 200);
  // Still one after the own account was read as well: the session cookie is enough there, and no
  // password is derived again.
  EXPECT_EQ(derivations, 1);

  // Wrong password, unknown e-mail, account without a password: the same answer, and each costs
  // exactly one derivation, so the time taken does not tell them apart either.
  for (const std::string& corps :
       {connexion("ana@exemple.fr", "motdepassE"), connexion("personne@exemple.fr", "motdepasse"),
        connexion("google@exemple.fr", "motdepasse"), connexion("", "")}) {
    // Reset for each body, so that the check below holds for every refusal separately and not just
    // for their sum. Empty fields are treated as wrong credentials too: 401, not 400.
    derivations = 0;
    ReponseHTTP r = NouveauNavigateur().Envoyer("POST", "/v0/auth/connexion", corps);
    EXPECT_EQ(r.Statut, 401) << corps;
    EXPECT_EQ(r.Corps, erreur("email ou mot de passe incorrect")) << corps;
    EXPECT_FALSE(r.AEnTete("Set-Cookie")) << corps;
    EXPECT_EQ(derivations, 1) << corps;
  }

  derivations = 0;
  // An address of the wrong type is refused while the body is being read, before any account is
  // looked up or any password derived, so this answer may differ from the 401 above.
  ReponseHTTP illisible = NouveauNavigateur().Envoyer("POST", "/v0/auth/connexion", R"({"email": ["a"]})");
  EXPECT_EQ(illisible.Statut, 400);
  EXPECT_EQ(illisible.Corps, erreur("corps JSON invalide"));
  EXPECT_EQ(derivations, 0);
}

TEST_P(PorteLocaleHTTP, UnCompteSuspenduSeConnecteMaisLesRoutesAuthLeRefusent) {
  ASSERT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", inscription("ana@exemple.fr")).Statut, 201);
  const std::string id = depot->CompteParEmail(ctx, "ana@exemple.fr").value().value().ID;
  ASSERT_TRUE(depot->SuspendreCompte(ctx, id));
  Navigateur n = NouveauNavigateur();
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/connexion", connexion("ana@exemple.fr", "motdepasse"));
  // The suspension does not stop the sign-in: the browser gets its session and learns the status
  // from the view. The next request then answers 403 with a code, which a client can tell from the
  // 401 of a missing session.
  ASSERT_EQ(r.Statut, 200);
  EXPECT_EQ(json::parse(r.Corps).at("statut"), "suspendu");
  ReponseHTTP moi = n.Envoyer("GET", "/v0/auth/moi");
  EXPECT_EQ(moi.Statut, 403);
  EXPECT_EQ(moi.Corps, R"({"code":"compte_suspendu","error":"compte suspendu"})"
                       "\n");
}

TEST_P(PorteLocaleHTTP, LaDeconnexionOublieLaSessionEtExpireLeCookieMemeSansSession) {
  Navigateur n = NouveauNavigateur();
  ASSERT_EQ(n.Envoyer("POST", "/v0/auth/inscription", inscription("ana@exemple.fr")).Statut, 201);
  // Kept before signing out, because the answer replaces the browser's cookie with an empty one
  // and the old token could no longer be read from it.
  const std::string ancien = n.Jeton();
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/deconnexion");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, R"({"status":"déconnecté"})"
                     "\n");
  // Max-Age=0 makes the browser drop the cookie at once. The path has to match the one set at
  // sign-up, since a browser takes the same name under another path for a different cookie.
  EXPECT_EQ(r.EnTete("Set-Cookie"), "velkor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  // The session is gone from the store, not only from the browser.
  Navigateur rejoue = NouveauNavigateur();
  // A second browser replays the old token. It would still be accepted if signing out had merely
  // cleared the first browser's cookie.
  rejoue.PoserJeton(ancien);
  ReponseHTTP moi = rejoue.Envoyer("GET", "/v0/auth/moi");
  EXPECT_EQ(moi.Statut, 401);
  EXPECT_EQ(moi.Corps, erreur("non connecté"));

  // Signing out without a session is no error and gives the same expiring cookie, so a client may
  // repeat the call or make it with a stale cookie.
  ReponseHTTP sans = NouveauNavigateur().Envoyer("POST", "/v0/auth/deconnexion");
  EXPECT_EQ(sans.Statut, 200);
  EXPECT_EQ(sans.EnTete("Set-Cookie"), "velkor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/auth/moi").Corps, erreur("non connecté"));
}

TEST_P(PorteLocaleHTTP, LesConditionsSeLisentSansSessionEtSAcceptentUneFoisConnecte) {
  ReponseHTTP c = NouveauNavigateur().Envoyer("GET", "/v0/conditions");
  EXPECT_EQ(c.Statut, 200);
  EXPECT_EQ(c.Corps, R"({"conditions_version_courante":"2026-12"})"
                     "\n");
  // The body names the current version, so the missing session is what gets this request refused.
  EXPECT_EQ(NouveauNavigateur().Envoyer("POST", "/v0/auth/conditions", R"({"conditions_version":"2026-12"})").Statut,
            401);

  // Opened elsewhere (Google): no terms, no attestation yet.
  const Compte g = Creer("gaby@exemple.fr", "Gaby");
  // The account was not opened with a password, so its session is set up directly instead of
  // through the sign-in route.
  Navigateur n = ConnecterDirectement(g.ID);
  const std::string version = "l'acceptation des conditions de service en version 2026-12 est requise";
  const std::string attestation = "l'attestation de majorité (18 ans) est requise";
  struct Cas {
    std::string corps{}, attendu{};
  };
  // The order is the reverse of sign-up, where the attestation comes before the version. The empty
  // object lacks both and gets the version's message, which fixes that order.
  for (const Cas& cas : {Cas{"", erreur("corps JSON invalide")},
                         Cas{R"({"conditions_version": 2026})", erreur("corps JSON invalide")},
                         // Neither: the version is asked first.
                         Cas{R"({})", erreur(version)},
                         Cas{R"({"conditions_version": "2025-06", "attestation_18": true})", erreur(version)},
                         Cas{R"({"conditions_version": "2026-12", "attestation_18": false})", erreur(attestation)}}) {
    ReponseHTTP r = n.Envoyer("POST", "/v0/auth/conditions", cas.corps);
    EXPECT_EQ(r.Statut, 400) << cas.corps;
    EXPECT_EQ(r.Corps, cas.attendu) << cas.corps;
  }
  // Read after all the refusals: even the last one, whose version was right but whose attestation
  // was false, must not have stored half an acceptance.
  EXPECT_EQ(depot->CompteParID(ctx, g.ID).value()->ConditionsVersion, "");

  ReponseHTTP ok =
      n.Envoyer("POST", "/v0/auth/conditions", R"({"conditions_version": "2026-12", "attestation_18": true})");
  ASSERT_EQ(ok.Statut, 200) << ok.Corps;
  json::object v = json::parse(ok.Corps).as_object();
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v.at("conditions_a_jour"), true);
  EXPECT_EQ(v.at("attestation_18"), true);
  // Copied into a string of its own, because v is assigned again below and a view into it would
  // then point at released memory.
  const std::string premiere(v.at("conditions_acceptees_le").as_string());

  // Attested once: accepting again needs no new attestation, keeps it, and stamps a new time.
  ReponseHTTP encore = n.Envoyer("POST", "/v0/auth/conditions", R"({"conditions_version": "2026-12"})");
  ASSERT_EQ(encore.Statut, 200) << encore.Corps;
  v = json::parse(encore.Corps).as_object();
  EXPECT_EQ(v.at("attestation_18"), true);
  // The two acceptances follow one another closely, so this also requires the time in the view to
  // be fine enough to tell them apart.
  EXPECT_NE(v.at("conditions_acceptees_le").as_string(), premiere);
  EXPECT_EQ(n.Envoyer("GET", "/v0/auth/moi").Corps, encore.Corps);
}

// The first name and the address are counted in characters once trimmed and lowered: at the bound
// the account is made, one character over nothing is.
TEST_P(PorteLocaleHTTP, LePrenomEtLAdresseOntLeurBorne) {
  auto n = NouveauNavigateur();
  // Repeats a pattern k times, so k counts characters when the pattern is a single one: 200 times
  // "é" is 200 characters but 400 bytes, which a bound counted in bytes would treat differently.
  auto fois = [](std::string_view motif, int k) {
    std::string t;
    for (int i = 0; i < k; ++i) { t += motif; }
    return t;
  };
  // The ending "@exemple.fr" takes 11 characters, so 289 of "ß" bring the address to exactly 300
  // characters, in 589 bytes. Both patterns are lower case already, so the address can be looked
  // up below as it was written.
  const std::string prenom = fois("é", 200), email = fois("ß", 300 - 11) + "@exemple.fr";
  // With the added spaces the raw fields are over their bounds, 302 and 201 characters. They are
  // accepted because the count is made after trimming.
  ReponseHTTP r = n.Envoyer("POST", "/v0/auth/inscription", inscription(" " + email + " ", "motdepasse", prenom + " "));
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const Compte stocke = depot->CompteParEmail(ctx, email).value().value();
  EXPECT_EQ(stocke.Prenom, prenom);
  struct Cas {
    std::string email, prenom, message;
  };
  // Each case passes one bound by a single character, 201 for the first name or 301 for the
  // address, and keeps the other field within its own, so the message must name the right field.
  for (const Cas& c : {Cas{"b@exemple.fr", prenom + "é", "prenom : 200 caractères au plus"},
                       Cas{"ß" + email, "Béa", "email : 300 caractères au plus"}}) {
    r = NouveauNavigateur().Envoyer("POST", "/v0/auth/inscription", inscription(c.email, "motdepasse", c.prenom));
    EXPECT_EQ(r.Statut, 400) << c.message;
    EXPECT_EQ(r.Corps, erreur(c.message));
    EXPECT_FALSE(depot->CompteParEmail(ctx, c.email).value()) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, PorteLocaleHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// A store whose sessions cannot be written: the account is still created, and only the answer says so.
struct SessionsEnPanne final : identite::DepotSessions {
  // Refuses every write, whatever the session. The two reads below answer that nothing was found
  // instead of failing, so the error can come from opening a session alone.
  std::expected<void, Erreur> CreerSession(const Contexte&, const identite::Session&) override {
    return std::unexpected(Erreur("sessions en panne"));
  }
  std::expected<std::optional<identite::Session>, Erreur> SessionParJeton(const Contexte&,
                                                                          const std::string&) override {
    return std::nullopt;
  }
  std::expected<std::optional<identite::CompteEnSession>, Erreur> CompteDeSession(const Contexte&,
                                                                                 const std::string&) override {
    return std::nullopt;
  }
};

TEST(PorteLocaleSansSession, LeCompteResteCreeEtLaConnexionMarcheEnsuite) {
  auto depot = NewDepotMemoire();
  Serveur s;
  s.poserDepot(*depot);
  s.cookieSecure = false;
  s.argon = std::make_shared<identite::Derivations>(1);
  // Both routers work on this one store: what sign-up writes through the failing one must be
  // visible through the ordinary one.
  depotPorteLocale porte(*depot);
  SessionsEnPanne panne;
  // Accounts go to the real store and sessions to the failing one, so a sign-up gets past the
  // account's creation and breaks at the step after it.
  identite::HandlersPorteLocale enPanne{porte, identite::Sessions{panne, false}, compteVue, *s.argon};
  plateforme::Routeur muxEnPanne;
  identite::EnregistrerRoutesPorteLocale(muxEnPanne, enPanne, s);
  plateforme::Routeur mux;
  enregistrerRoutesAuth(mux, s);
  // Hands a request straight to a router, without sockets. The three path fields get the same
  // text, as the paths used here need no decoding and carry no query.
  auto envoyer = [](const plateforme::Routeur& m, std::string chemin, std::string corps) {
    Requete r;
    r.Methode = "POST";
    r.Cible = r.Chemin = r.CheminBrut = std::move(chemin);
    r.Corps = std::move(corps);
    Reponse w;
    m.Servir(w, r);
    return w;
  };

  Reponse r = envoyer(muxEnPanne, "/v0/auth/inscription", inscription("ana@exemple.fr"));
  EXPECT_EQ(r.Statut(), 500);
  EXPECT_EQ(r.Corps(), erreur("session impossible"));
  EXPECT_EQ(r.EnTete("Set-Cookie"), "");
  // With the right password the answer is 500, not 401: the account and its stored form are
  // already there, and the session is again what fails.
  Reponse c = envoyer(muxEnPanne, "/v0/auth/connexion", connexion("ana@exemple.fr", "motdepasse"));
  EXPECT_EQ(c.Statut(), 500);
  EXPECT_EQ(c.Corps(), erreur("session impossible"));

  // A client that simply retries the sign-up meets a conflict, because the failed session did not
  // undo the account. Signing in, as below, is the way on.
  Reponse doublon = envoyer(mux, "/v0/auth/inscription", inscription("ana@exemple.fr"));
  EXPECT_EQ(doublon.Statut(), 409);
  Reponse ok = envoyer(mux, "/v0/auth/connexion", connexion("ana@exemple.fr", "motdepasse"));
  EXPECT_EQ(ok.Statut(), 200) << ok.Corps();
  EXPECT_NE(ok.EnTete("Set-Cookie"), "");
}

}  // namespace
