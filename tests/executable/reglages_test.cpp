// Each setting the server reads at start-up, seen from outside: the built binary started with an
// environment and nothing else, then one request (or a few) whose answer differs with and without
// the setting, or the start-up line that says what was armed. The table below holds one row per
// setting (or per setting left off, beside it); one process per row, and a row that touches
// storage runs on both stores. Covered by the start-up tests and left out here: the start-up lines
// in their order, the database fallbacks and migrations, the owner role (VELKOR_PG_ROLE), and what
// a stop serves, cuts and mails (tests/racine/demarrage*_test.cpp, arret_test.cpp and
// transverse/recette_demarrage_test.cpp).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/url.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/identifiants.hpp"
#include "plateforme/pg/pool.hpp"
#include "tests/executable/lancement.hpp"

namespace executable {
namespace {

enum class Magasins { Memoire, LesDeux, Pg };

// What a row's environment and checks may use: the peers, the port the server will listen on, and
// the test database when the row runs on PostgreSQL.
struct Cadre {
  Pairs& pairs;
  unsigned short port;
  pgtest::BaseDeTest* base;  // null in memory mode
  std::vector<std::string> env{};  // the environment the server was started with, once it is
};

struct Rangee {
  std::string nom;
  Magasins magasins;
  std::function<std::vector<std::string>(Cadre&)> env;
  std::function<void(Lancement&, Cadre&)> verifier;
};

constexpr std::string_view kOrigine = "https://app.exemple.fr";
const std::string kSecretService = "un-secret-de-service-de-32-octets";
const std::string kSecretImport = "un-secret-d-import-de-quarante-octets-!!";
const std::string kCleHelloAsso(64, 'f');

std::vector<std::string> avec(std::vector<std::string> env, const std::vector<std::string>& autres) {
  env.insert(env.end(), autres.begin(), autres.end());
  return env;
}

// --- helpers the rows share ---------------------------------------------------------------------

// The port and the path with its query of an absolute address.
std::pair<unsigned short, std::string> Cible(std::string_view adresse) {
  auto u = boost::urls::parse_uri(adresse);
  EXPECT_TRUE(u) << adresse;
  if (!u) { return {0, ""}; }
  return {static_cast<unsigned short>(u->port_number()), std::string(u->encoded_resource())};
}

std::map<std::string, std::string> Parametres(std::string_view adresse) {
  std::map<std::string, std::string> p;
  auto u = boost::urls::parse_uri_reference(adresse);
  if (!u) { return p; }
  for (auto q : u->params()) { p[q.key] = q.value; }
  return p;
}

std::vector<std::string> google(Cadre& c) {
  FournisseurLocal* f = c.pairs.Google();
  if (f == nullptr) { return {}; }
  return {"GOOGLE_CLIENT_ID=client-velkor", "GOOGLE_CLIENT_SECRET=secret",
          fmt::format("GOOGLE_REDIRECT_URL=http://127.0.0.1:{}/v0/auth/google/callback", c.port),
          "GOOGLE_DISCOVERY_URL=" + f->Decouverte(), "VELKOR_API_APP_ORIGIN=" + std::string(kOrigine)};
}

// A sign-in through the local provider, as the browser goes: to the provider and back with a code.
// The session's Cookie header, empty when the flow broke.
EnTetesHTTP connexionGoogle(Lancement& l, Cadre& c, std::string_view sub, std::string_view email) {
  FournisseurLocal* f = c.pairs.Google();
  if (f == nullptr) { return {}; }
  f->Controler("prochain", {{"claims", json::object{{"sub", sub}, {"email", email}, {"email_verified", true},
                                                     {"given_name", "Ana"}}}});
  ReponseHTTP d = l.Envoyer("GET", "/v0/auth/google?retour=%2Fvideos");
  EXPECT_EQ(d.Statut, 302) << d.Corps;
  std::string flux;
  for (const std::string& sc : d.Valeurs("Set-Cookie")) {
    if (sc.starts_with("velkor_oidc=")) { flux = sc.substr(0, sc.find(';')); }
  }
  auto [portFournisseur, chemin] = Cible(d.EnTete("Location"));
  EXPECT_EQ(portFournisseur, f->Port());
  auto chez = soutien::ClientHTTP(portFournisseur, 10s).Envoyer("GET", chemin);
  EXPECT_TRUE(chez) << chez.error();
  if (!chez) { return {}; }
  auto p = Parametres(chez->EnTete("Location"));
  ReponseHTTP r = l.Envoyer("GET", "/v0/auth/google/callback?state=" + p["state"] + "&code=" + p["code"],
                            {{"Cookie", flux}});
  EXPECT_EQ(r.Statut, 302) << r.Corps;
  EXPECT_EQ(r.EnTete("Location"), std::string(kOrigine) + "/videos?connexion=ok&conditions=a_accepter");
  return {{"Cookie", Lancement::CookieDeSession(r)}};
}

std::string nouvelleVideo(Lancement& l, const EnTetesHTTP& session) {
  ReponseHTTP r = l.Envoyer("POST", "/v0/videos", session, R"({"titre":"cours","source":"fichier"})");
  EXPECT_EQ(r.Statut, 201) << r.Corps;
  return r.Statut == 201 ? std::string(Json(r).at("id").as_string()) : std::string();
}

const std::string kOctets = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(20000, 'v');

// A working copy reserved, put at the address the server announced (on `portAttendu`), confirmed,
// then read back from the address the server signs for reading.
void deposerEtRelire(Lancement& l, const EnTetesHTTP& session, const std::string& video, unsigned short portAttendu) {
  ReponseHTTP r = l.Envoyer("POST", "/v0/videos/" + video + "/depot", session,
                            fmt::format(R"({{"type_contenu":"video/mp4","taille_octets":{}}})", kOctets.size()));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto [port, depot] = Cible(Json(r).at("url").as_string());
  ASSERT_EQ(port, portAttendu) << r.Corps;
  const std::string hote = "127.0.0.1:" + std::to_string(port);
  auto envoi =
      soutien::ClientHTTP(port, 10s).Envoyer("PUT", depot, {{"Host", hote}, {"Content-Type", "video/mp4"}}, kOctets);
  ASSERT_TRUE(envoi) << envoi.error();
  ASSERT_EQ(envoi->Statut, 200) << envoi->Corps;
  r = l.Envoyer("POST", "/v0/videos/" + video + "/depot/confirmer", session);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(Json(r).at("stockage").at("etat"), "depose");
  r = l.Envoyer("GET", "/v0/videos/" + video + "/lecture", session);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto [portLecture, lecture] = Cible(Json(r).at("url").as_string());
  auto lu = soutien::ClientHTTP(portLecture, 10s)
                .Envoyer("GET", lecture, {{"Host", "127.0.0.1:" + std::to_string(portLecture)}});
  ASSERT_TRUE(lu) << lu.error();
  EXPECT_EQ(lu->Statut, 200);
  EXPECT_EQ(lu->Corps, kOctets);
}

// The settings of a key=value connection string as the test cluster writes it: single words, each
// value maybe in single quotes.
std::map<std::string, std::string> Cles(std::string_view conninfo) {
  std::map<std::string, std::string> cles;
  for (std::size_t debut = 0; debut < conninfo.size();) {
    const auto fin = std::min(conninfo.find(' ', debut), conninfo.size());
    const std::string_view mot = conninfo.substr(debut, fin - debut);
    debut = fin + 1;
    const auto egal = mot.find('=');
    if (egal == std::string_view::npos) { continue; }
    std::string_view valeur = mot.substr(egal + 1);
    if (valeur.size() >= 2 && valeur.front() == '\'' && valeur.back() == '\'') {
      valeur = valeur.substr(1, valeur.size() - 2);
    }
    cles[std::string(mot.substr(0, egal))] = std::string(valeur);
  }
  return cles;
}

std::int64_t ComptesDeLaBase(pgtest::BaseDeTest& base) {
  auto l = base.Pool().UneLigne(Contexte{}.AvecDelai(30s), "SELECT count(*) FROM compte");
  EXPECT_TRUE(l && *l);
  return l && *l ? (*l)->Entier(0) : -1;
}

// The requests a front end on another origin sends, each with the answer it gets.
struct Echange {
  std::string methode, cible;
  int statut;
};
const std::vector<Echange> kEchangesCORS = {
    {"GET", "/healthz", 200},
    {"GET", "/v0/auth/moi", 401},
    {"GET", "/v0/nulle-part", 404},
    {"DELETE", "/healthz", 405},
};

// --- the table ----------------------------------------------------------------------------------

const std::vector<Rangee>& Table() {
  static const std::vector<Rangee> table = {
      {"OrigineCORSSurChaqueReponse", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_API_CORS_ORIGIN=" + std::string(kOrigine)}; },
       [](Lancement& l, Cadre&) {
         for (const Echange& e : kEchangesCORS) {
           SCOPED_TRACE(e.methode + " " + e.cible);
           ReponseHTTP r = l.Envoyer(e.methode, e.cible, {{"Origin", std::string(kOrigine)}});
           EXPECT_EQ(r.Statut, e.statut) << r.Corps;
           EXPECT_EQ(r.EnTete("Access-Control-Allow-Origin"), kOrigine);
           EXPECT_EQ(r.EnTete("Access-Control-Allow-Credentials"), "true");
           EXPECT_EQ(r.EnTete("Vary"), "Origin");
         }
         // The listener's own refusal, written before any handler, says the same.
         ReponseHTTP trop = l.Envoyer("POST", "/v0/auth/inscription",
                                      {{"Origin", std::string(kOrigine)}, {"Content-Length", "100000000000"}});
         EXPECT_EQ(trop.Statut, 413);
         EXPECT_EQ(trop.EnTete("Access-Control-Allow-Origin"), kOrigine);
       }},
      {"PreflightCORSSurUnCheminConnuOuNon", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_API_CORS_ORIGIN=" + std::string(kOrigine)}; },
       [](Lancement& l, Cadre&) {
         for (std::string cible : {"/v0/auth/inscription", "/v0/nulle-part"}) {
           SCOPED_TRACE(cible);
           ReponseHTTP r = l.Envoyer("OPTIONS", cible,
                                     {{"Origin", std::string(kOrigine)}, {"Access-Control-Request-Method", "POST"},
                                      {"Access-Control-Request-Headers", "content-type"}});
           EXPECT_EQ(r.Statut, 204) << r.Corps;
           EXPECT_EQ(r.EnTete("Access-Control-Allow-Origin"), kOrigine);
           EXPECT_EQ(r.EnTete("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE");
           EXPECT_EQ(r.EnTete("Access-Control-Allow-Headers"), "Authorization, Content-Type");
           EXPECT_EQ(r.EnTete("Access-Control-Max-Age"), "600");
           EXPECT_EQ(r.EnTete("Vary"), "Origin");
         }
       }},
      // Byte for byte: another origin, or the same with a trailing slash, gets no header at all.
      {"UneAutreOrigineNObtientRien", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_API_CORS_ORIGIN=" + std::string(kOrigine)}; },
       [](Lancement& l, Cadre&) {
         EXPECT_EQ(
             l.Envoyer("GET", "/healthz", {{"Origin", std::string(kOrigine)}}).EnTete("Access-Control-Allow-Origin"),
             kOrigine);
         for (const std::string& origine : {std::string("https://autre.exemple.fr"), std::string(kOrigine) + "/"}) {
           SCOPED_TRACE(origine);
           for (const Echange& e : kEchangesCORS) {
             ReponseHTTP r = l.Envoyer(e.methode, e.cible, {{"Origin", origine}});
             if (e.methode == "GET") { EXPECT_EQ(r.Statut, e.statut) << e.cible; }
             EXPECT_FALSE(r.AEnTete("Access-Control-Allow-Origin")) << e.cible;
           }
           ReponseHTTP p = l.Envoyer("OPTIONS", "/v0/auth/inscription",
                                     {{"Origin", origine}, {"Access-Control-Request-Method", "POST"}});
           EXPECT_FALSE(p.AEnTete("Access-Control-Allow-Origin"));
           EXPECT_FALSE(p.AEnTete("Access-Control-Max-Age"));
         }
       }},
      {"SansOrigineCORSAucunEnTeteNiPreflight", Magasins::Memoire, [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre&) {
         for (const Echange& e : kEchangesCORS) {
           ReponseHTTP r = l.Envoyer(e.methode, e.cible, {{"Origin", std::string(kOrigine)}});
           EXPECT_EQ(r.Statut, e.statut) << e.cible;
           for (const auto& [nom, valeur] : r.EnTetes) {
             EXPECT_FALSE(nom.starts_with("Access-Control-")) << e.cible << " " << nom;
           }
         }
         ReponseHTTP p = l.Envoyer("OPTIONS", "/v0/auth/inscription",
                                   {{"Origin", std::string(kOrigine)}, {"Access-Control-Request-Method", "POST"}});
         EXPECT_NE(p.Statut, 204);
         EXPECT_FALSE(p.AEnTete("Access-Control-Allow-Origin"));
       }},
      // Under /v0/ every answer, the multiplexer's 404 included, is kept from caches; the probes are not.
      {"AucunCacheSousV0", Magasins::Memoire, [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre&) {
         for (std::string cible : {"/v0/auth/moi", "/v0/nulle-part", "/v0/stockage"}) {
           EXPECT_EQ(l.Envoyer("GET", cible).EnTete("Cache-Control"), "no-store") << cible;
         }
         EXPECT_FALSE(l.Envoyer("GET", "/healthz").AEnTete("Cache-Control"));
       }},
      {"CookieSecureParDefaut", Magasins::LesDeux, [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre&) {
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         ReponseHTTP r = l.Envoyer("POST", "/v0/auth/connexion", {},
                                   R"({"email":"ana@exemple.fr","mot_de_passe":"un mot de passe"})");
         ASSERT_EQ(r.Statut, 200) << r.Corps;
         EXPECT_NE(Lancement::SetCookieDeSession(r).find("; Secure"), std::string::npos)
             << Lancement::SetCookieDeSession(r);
       }},
      {"CookieSecureEteint", Magasins::LesDeux,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_API_COOKIE_SECURE=false"}; },
       [](Lancement& l, Cadre&) {
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         ReponseHTTP r = l.Envoyer("POST", "/v0/auth/connexion", {},
                                   R"({"email":"ana@exemple.fr","mot_de_passe":"un mot de passe"})");
         ASSERT_EQ(r.Statut, 200) << r.Corps;
         const std::string sc = Lancement::SetCookieDeSession(r);
         ASSERT_FALSE(sc.empty());
         EXPECT_EQ(sc.find("Secure"), std::string::npos) << sc;
         EXPECT_NE(sc.find("HttpOnly"), std::string::npos) << sc;
       }},
      // ":port" listens on every interface, the loopback among them.
      {"AdresseDEcouteSansHote", Magasins::Memoire,
       [](Cadre& c) { return std::vector<std::string>{fmt::format("VELKOR_API_ADDR=:{}", c.port)}; },
       [](Lancement& l, Cadre& c) {
         EXPECT_TRUE(l.AEcrit(fmt::format("velkor-api sur :{}", c.port)));
         EXPECT_EQ(l.Envoyer("GET", "/healthz").Statut, 200);
       }},
      // Listed addresses are compared as normalised e-mails; an account that Google vouches for has
      // its address verified, so it administers at once.
      {"AdministrateursParLeurEmail", Magasins::LesDeux,
       [](Cadre& c) { return avec(google(c), {"VELKOR_ADMIN_EMAILS= Chef@Exemple.fr ,autre@exemple.fr"}); },
       [](Lancement& l, Cadre& c) {
         const EnTetesHTTP chef = connexionGoogle(l, c, "g-chef", "chef@exemple.fr");
         const EnTetesHTTP membre = connexionGoogle(l, c, "g-membre", "membre@exemple.fr");
         EXPECT_EQ(l.Envoyer("GET", "/v0/admin/signalements", chef).Statut, 200);
         EXPECT_EQ(l.Envoyer("GET", "/v0/admin/signalements", membre).Statut, 403);
       }},
      {"ConnexionGoogleArmee", Magasins::LesDeux, [](Cadre& c) { return google(c); },
       [](Lancement& l, Cadre& c) {
         EXPECT_TRUE(l.AEcrit("porte Google (OIDC) active"));
         const EnTetesHTTP session = connexionGoogle(l, c, "g-ana", "ana@exemple.fr");
         ReponseHTTP moi = l.Envoyer("GET", "/v0/auth/moi", session);
         ASSERT_EQ(moi.Statut, 200) << moi.Corps;
         EXPECT_NE(moi.Corps.find("ana@exemple.fr"), std::string::npos) << moi.Corps;
         // Without VELKOR_ADMIN_EMAILS nobody administers.
         EXPECT_EQ(l.Envoyer("GET", "/v0/admin/signalements", session).Statut, 403);
       }},
      {"ConnexionGoogleAbsente", Magasins::Memoire, [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre&) {
         ReponseHTTP r = l.Envoyer("GET", "/v0/auth/google?retour=%2Fvideos");
         EXPECT_NE(r.Statut, 302) << r.Corps;
         EXPECT_FALSE(r.AEnTete("Location"));
       }},
      // The workers' gate opens the catch-up lists to the bearer of the secret, and only to it.
      {"PorteDeServiceArmee", Magasins::LesDeux,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_SERVICE_TOKEN= " + kSecretService + " "}; },
       [](Lancement& l, Cadre&) {
         EXPECT_EQ(
             l.Envoyer("GET", "/v0/admin/videos/vignettes-a-faire", {{"Authorization", "Bearer " + kSecretService}})
                 .Statut,
             200);
         EXPECT_EQ(l.Envoyer("GET", "/v0/admin/videos/vignettes-a-faire",
                             {{"Authorization", "Bearer " + kSecretService + "x"}})
                       .Statut,
                   401);
       }},
      {"PorteDeServiceFermeeSousVingtQuatreOctets", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_SERVICE_TOKEN=" + kSecretService.substr(0, 23)}; },
       [](Lancement& l, Cadre&) {
         EXPECT_TRUE(l.AEcrit("porte de service (vignettes) : fermée (secret trop court)"));
         EXPECT_EQ(l.Envoyer("GET", "/v0/admin/videos/vignettes-a-faire",
                             {{"Authorization", "Bearer " + kSecretService.substr(0, 23)}}).Statut, 401);
       }},
      {"PorteDImportArmee", Magasins::LesDeux,
       [](Cadre&) {
         return std::vector<std::string>{"VELKOR_IMPORT_CLI=1", "VELKOR_IMPORT_CLI_SECRET=" + kSecretImport,
                                         "VELKOR_IMPORT_CLI_COMPTES=lea@exemple.fr"};
       },
       [](Lancement& l, Cadre&) {
         l.Inscrire("lea@exemple.fr");
         ReponseHTTP r = l.Envoyer("GET", "/v0/import/compte", {{"Authorization", "Bearer " + kSecretImport}});
         // The account is there but its address is not verified yet: the gate answers for it.
         EXPECT_EQ(r.Statut, 403) << r.Corps;
         EXPECT_NE(r.Corps.find("compte_import_non_verifie"), std::string::npos) << r.Corps;
       }},
      {"PorteDImportSansLeDrapeau", Magasins::Memoire,
       [](Cadre&) {
         return std::vector<std::string>{"VELKOR_IMPORT_CLI=oui", "VELKOR_IMPORT_CLI_SECRET=" + kSecretImport,
                                         "VELKOR_IMPORT_CLI_COMPTES=lea@exemple.fr"};
       },
       [](Lancement& l, Cadre&) {
         l.Inscrire("lea@exemple.fr");
         EXPECT_EQ(l.Envoyer("GET", "/v0/import/compte", {{"Authorization", "Bearer " + kSecretImport}}).Statut, 404);
       }},
      // Mail through the relay: the verification link arrives, and following it verifies the address.
      {"CourrierParLeRelais", Magasins::LesDeux,
       [](Cadre& c) {
         return std::vector<std::string>{
             "VELKOR_MAIL_HOTE=localhost",
             fmt::format("VELKOR_MAIL_PORT={}", c.pairs.Smtp().Pair ? c.pairs.Smtp().Pair->Port() : 0),
             "VELKOR_MAIL_UTILISATEUR=relais",
             "VELKOR_MAIL_MOTDEPASSE=mdp-du-relais",
             "VELKOR_MAIL_EXPEDITEUR=Velkor <no-reply@velkor.test>",
             fmt::format("VELKOR_API_ORIGINE_PUBLIQUE=http://127.0.0.1:{}", c.port),
             "VELKOR_API_APP_ORIGIN=" + std::string(kOrigine)};
       },
       [](Lancement& l, Cadre& c) {
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         ReponseHTTP r = l.Envoyer("POST", "/v0/auth/moi/verification-email", session);
         ASSERT_EQ(r.Statut, 202) << r.Corps;
         const std::string message = c.pairs.DernierMessage();
         EXPECT_EQ(c.pairs.Destinataires(), std::vector<std::string>{"ana@exemple.fr"});
         const auto de = message.find("/v0/auth/verification-email?jeton=");
         ASSERT_NE(de, std::string::npos) << message;
         r = l.Envoyer("GET", message.substr(de, message.find("\r\n", de) - de));
         EXPECT_EQ(r.Statut, 302) << r.Corps;
         ReponseHTTP moi = l.Envoyer("GET", "/v0/auth/moi", session);
         EXPECT_EQ(Json(moi).at("email_verifie"), true) << moi.Corps;
       }},
      {"CourrierJournalSeulement", Magasins::LesDeux,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_MAIL_HOTE=localhost"}; },
       [](Lancement& l, Cadre&) {
         EXPECT_TRUE(l.AEcrit(
             "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes"));
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         EXPECT_EQ(l.Envoyer("POST", "/v0/auth/moi/verification-email", session).Statut, 404);
       }},
      {"HelloAssoArme", Magasins::LesDeux,
       [](Cadre&) {
         return std::vector<std::string>{"HELLOASSO_CLIENT_ID=client", "HELLOASSO_CLE_CHIFFREMENT=" + kCleHelloAsso};
       },
       [](Lancement& l, Cadre&) {
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         ReponseHTTP r = l.Envoyer("GET", "/v0/helloasso/liaisons", session);
         EXPECT_EQ(r.Statut, 200) << r.Corps;
       }},
      {"HelloAssoAbsentSansSaCle", Magasins::LesDeux,
       [](Cadre&) {
         return std::vector<std::string>{"HELLOASSO_CLIENT_ID=client", "HELLOASSO_CLE_CHIFFREMENT=court"};
       },
       [](Lancement& l, Cadre&) {
         EXPECT_TRUE(
             l.AEcrit("⚠ HELLOASSO_CLIENT_ID défini mais HELLOASSO_CLE_CHIFFREMENT absente ou invalide (32 octets "
                      "en hexadécimal ou base64) — routes /v0/helloasso ABSENTES"));
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         EXPECT_EQ(l.Envoyer("GET", "/v0/helloasso/liaisons", session).Statut, 404);
       }},
      {"MagasinEnMemoire", Magasins::LesDeux,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_MAGASIN_MEMOIRE=True"}; },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(Json(l.Envoyer("GET", "/v0/stockage")).at("actif"), true);
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         deposerEtRelire(l, session, nouvelleVideo(l, session), c.port);
       }},
      {"SansMagasin", Magasins::Memoire, [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre&) {
         EXPECT_EQ(Json(l.Envoyer("GET", "/v0/stockage")).at("actif"), false);
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         const std::string video = nouvelleVideo(l, session);
         ReponseHTTP r = l.Envoyer("POST", "/v0/videos/" + video + "/depot", session,
                                   R"({"type_contenu":"video/mp4","taille_octets":1000})");
         EXPECT_EQ(r.Statut, 501) << r.Corps;
       }},
      // S3 through the peer that checks every presigned signature: a PUT whose type differs from the
      // signed one is refused there.
      {"MagasinS3", Magasins::LesDeux,
       [](Cadre& c) {
         return std::vector<std::string>{fmt::format("MINIO_ENDPOINT=http://127.0.0.1:{}", c.pairs.S3()),
                                         "MINIO_ACCESS_KEY=S3RVER", "MINIO_SECRET_KEY=S3RVER"};
       },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(Json(l.Envoyer("GET", "/v0/stockage")).at("actif"), true);
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         const std::string video = nouvelleVideo(l, session);
         ReponseHTTP r = l.Envoyer("POST", "/v0/videos/" + video + "/depot", session,
                                   fmt::format(R"({{"type_contenu":"video/mp4","taille_octets":{}}})", kOctets.size()));
         ASSERT_EQ(r.Statut, 200) << r.Corps;
         auto [port, depot] = Cible(Json(r).at("url").as_string());
         auto faux = soutien::ClientHTTP(port, 10s).Envoyer(
             "PUT", depot, {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Content-Type", "video/webm"}}, kOctets);
         ASSERT_TRUE(faux) << faux.error();
         EXPECT_EQ(faux->Statut, 403) << faux->Corps;
         deposerEtRelire(l, session, video, c.pairs.S3());
       }},
      {"ServiceDeJobsArme", Magasins::LesDeux,
       [](Cadre& c) {
         return std::vector<std::string>{"VELKOR_MAGASIN_MEMOIRE=1", "VELKOR_JOBS_URL=" + c.pairs.Facade().Base(),
                                         "VELKOR_JOBS_TOKEN=" + std::string(Pairs::kJetonJobs)};
       },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(Json(l.Envoyer("GET", "/v0/analyses")).at("actif"), true);
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         const std::string video = nouvelleVideo(l, session);
         ASSERT_NO_FATAL_FAILURE(deposerEtRelire(l, session, video, c.port));
         ReponseHTTP r = l.Envoyer("POST", "/v0/videos/" + video + "/analyses", session, R"({"lanes":["transcript"]})");
         EXPECT_EQ(r.Statut, 202) << r.Corps;
         ASSERT_EQ(c.pairs.Facade().Creations(), 1);
         EXPECT_EQ(c.pairs.Facade().Appels().front().Autorisation, "Bearer " + std::string(Pairs::kJetonJobs));
       }},
      {"ServiceDeJobsDormant", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_MAGASIN_MEMOIRE=1"}; },
       [](Lancement& l, Cadre&) {
         EXPECT_EQ(Json(l.Envoyer("GET", "/v0/analyses")).at("actif"), false);
         const EnTetesHTTP session = l.Inscrire("ana@exemple.fr");
         const std::string video = nouvelleVideo(l, session);
         EXPECT_EQ(
             l.Envoyer("POST", "/v0/videos/" + video + "/analyses", session, R"({"lanes":["transcript"]})").Statut,
             501);
       }},
      // The place catch-up of the workers: dormant it answers 501 before looking at the place.
      {"GeocodeurArme", Magasins::LesDeux,
       [](Cadre& c) {
         return std::vector<std::string>{"VELKOR_SERVICE_TOKEN=" + kSecretService,
                                         "VELKOR_GEOCODEUR_URL=" + c.pairs.Geocodeur().Base() + "/"};
       },
       [](Lancement& l, Cadre& c) {
         EXPECT_TRUE(l.AEcrit("géocodeur des lieux : armé (" + c.pairs.Geocodeur().Base() + ")"));
         const std::string lieu = EncoderID(Domaine::Lieu, "00000000-0000-4000-8000-000000000001");
         ReponseHTTP r = l.Envoyer("POST", "/v0/admin/lieux/" + lieu + "/geocoder",
                                   {{"Authorization", "Bearer " + kSecretService}});
         EXPECT_EQ(r.Statut, 404) << r.Corps;
       }},
      {"GeocodeurDormant", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_SERVICE_TOKEN=" + kSecretService}; },
       [](Lancement& l, Cadre&) {
         const std::string lieu = EncoderID(Domaine::Lieu, "00000000-0000-4000-8000-000000000001");
         ReponseHTTP r = l.Envoyer("POST", "/v0/admin/lieux/" + lieu + "/geocoder",
                                   {{"Authorization", "Bearer " + kSecretService}});
         EXPECT_EQ(r.Statut, 501) << r.Corps;
       }},
      // In a cluster, the acceptance mode runs only on a node of the operator's list.
      {"ModeRecetteSurUnNoeudListe", Magasins::LesDeux,
       [](Cadre&) {
         return std::vector<std::string>{"VELKOR_RECETTE=1", "KUBERNETES_SERVICE_HOST=10.0.0.1", "VELKOR_NOEUD=salle-3",
                                         "VELKOR_NOEUDS_RECETTE=salle-2, salle-3"};
       },
       [](Lancement& l, Cadre&) {
         ReponseHTTP r = l.Envoyer("POST", "/v0/recette/session/marco");
         ASSERT_EQ(r.Statut, 200) << r.Corps;
         EXPECT_EQ(l.Envoyer("GET", "/v0/auth/moi", {{"Cookie", Lancement::CookieDeSession(r)}}).Statut, 200);
       }},
      {"ModeRecetteHorsDeLaListe", Magasins::Memoire,
       [](Cadre&) {
         return std::vector<std::string>{"VELKOR_RECETTE=1", "KUBERNETES_SERVICE_HOST=10.0.0.1",
                                         "VELKOR_NOEUD=homelab-1", "VELKOR_NOEUDS_RECETTE=salle-3"};
       },
       [](Lancement& l, Cadre&) {
         EXPECT_TRUE(
             l.AEcrit("⚠ VELKOR_RECETTE=1 mais environnement NON confirmé (nœud \"homelab-1\" — hors du homelab) — "
                      "routes /v0/recette ABSENTES"));
         EXPECT_EQ(l.Envoyer("POST", "/v0/recette/session/marco").Statut, 404);
       }},
      // Two connections in the middle of their request fill a bound of two: the next one is refused
      // at once, and the two are then served. A connection closed by the client just before (the
      // start-up probe's) may still be counted by the server for a moment, and one of the two then
      // gets the 503 itself: such a round proves nothing, and is tried again.
      {"BorneDesConnexions", Magasins::Memoire,
       [](Cadre&) { return std::vector<std::string>{"VELKOR_API_CONNEXIONS_MAX=2"}; },
       [](Lancement& l, Cadre&) {
         const std::string debut = "POST /v0/auth/connexion HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 2\r\n\r\n{";
         std::string tours;
         bool borne = false;
         for (int tour = 0; tour < 10 && !borne; ++tour) {
           std::vector<soutien::ClientHTTP> occupees;
           for (int i = 0; i < 2; ++i) {
             occupees.push_back(soutien::ConnecterAuServeur(l.Port(), 10s));
             ASSERT_TRUE(occupees.back().EnvoyerBrut(debut));
           }
           std::this_thread::sleep_for(100ms);
           ReponseHTTP r = l.Envoyer("GET", "/healthz");
           borne = r.Statut == 503 && r.EnTete("Retry-After") == "1";
           tours += std::to_string(r.Statut);
           for (auto& o : occupees) {
             ASSERT_TRUE(o.EnvoyerBrut("}"));
             auto fin = o.Lire();
             ASSERT_TRUE(fin) << fin.error();
             borne = borne && fin->Statut != 503;
             tours += "/" + std::to_string(fin->Statut);
           }
           tours += " ";
           std::this_thread::sleep_for(100ms);
         }
         EXPECT_TRUE(borne) << "the third's status / the two busy ones', each round: " << tours;
       }},
      // Requests read whole beyond the handlers' slots wait in a queue of the bound given: with the
      // database holding every byte, the handlers stay busy and a request past one waiting gets its
      // 503 at once, where the default queue would keep it waiting.
      {"BorneDeLaFileDAttente", Magasins::Pg,
       [](Cadre& c) {
         auto port = c.base->Pool().UneLigne(Contexte{}.AvecDelai(30s), "SELECT current_setting('port')::int");
         EXPECT_TRUE(port && *port);
         if (!port || !*port) { return std::vector<std::string>{}; }
         soutien::Relais& relais = c.pairs.RelaisPg(static_cast<unsigned short>((*port)->Entier(0)));
         // The cluster listens on 127.0.0.1 too.
         return std::vector<std::string>{
             fmt::format("DATABASE_URL=host=127.0.0.1 port={} user=postgres dbname={}", relais.Port(), c.base->Nom()),
             "VELKOR_API_REQUETES_EN_ATTENTE_MAX=1"};
       },
       [](Lancement& l, Cadre& c) {
         // Five accounts: one account's own bound on its requests in progress (16) answers 429
         // without holding a slot, so no single account could fill the slots.
         std::vector<EnTetesHTTP> sessions;
         for (int i = 0; i < 5; ++i) {
           sessions.push_back(l.Inscrire(fmt::format("compte{}@exemple.fr", i)));
           ASSERT_EQ(l.Envoyer("GET", "/v0/auth/moi", sessions.back()).Statut, 200);
         }
         c.pairs.RelaisPg(0).Suspendre();
         // More than the slots can hold (4 per core, 64 at most) and the one waiting. Which of them
         // are refused depends on the order the loops read them in: the last ones are looked at
         // first, and a request still held costs its second.
         std::vector<soutien::ClientHTTP> tenues;
         for (int i = 0; i < 70; ++i) {
           tenues.push_back(soutien::ConnecterAuServeur(l.Port(), 1s));
           ASSERT_TRUE(tenues.back().EnvoyerBrut("GET /v0/auth/moi HTTP/1.1\r\nHost: x\r\nCookie: " +
                                                 sessions[i % sessions.size()][0].second + "\r\n\r\n"));
         }
         std::optional<ReponseHTTP> refus;
         const auto fin = std::chrono::steady_clock::now() + 10s;
         for (auto t = tenues.rbegin(); t != tenues.rend() && !refus && std::chrono::steady_clock::now() < fin; ++t) {
           auto r = t->Lire();
           if (r && r->Statut == 503) { refus = *r; }
         }
         ASSERT_TRUE(refus) << "no request refused";
         EXPECT_EQ(refus->EnTete("Retry-After"), "1");
         EXPECT_EQ(refus->Corps, "{\"error\":\"serveur saturé, réessaie dans un moment\"}\n");
         c.pairs.RelaisPg(0).Retablir();
       }},
      // SIGTERM: the lead time and the bound the operator gave, in the line the stop starts with.
      {"DelaisDArret", Magasins::Memoire,
       [](Cadre&) {
         return std::vector<std::string>{"VELKOR_API_ARRET_PREAVIS_S=0.25", "VELKOR_API_ARRET_DELAI_S=1.5"};
       },
       [](Lancement& l, Cadre&) {
         l.Processus().Signaler(SIGTERM);
         EXPECT_EQ(l.Processus().Statut(10s), 0);
         const auto lignes = soutien::SansPrefixe(l.Processus().ToutesLesLignes(2s));
         EXPECT_NE(
             std::find(lignes.begin(), lignes.end(),
                       "SIGTERM reçu : arrêt en cours — /readyz 503, écoute ouverte encore 250 ms, délai 1500 ms"),
             lignes.end())
             << fmt::format("{}", fmt::join(lignes, "\n"));
       }},

      // Memory mode forgets with the process; PostgreSQL (the DATABASE_URL the harness gives) keeps.
      {"UnCompteSurvitAuRedemarrageSurLaBaseSeulement", Magasins::LesDeux,
       [](Cadre&) { return std::vector<std::string>{}; },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(l.Envoyer("GET", "/readyz").Statut, c.base ? 200 : 503);
         l.Inscrire("ana@exemple.fr");
         Lancement ensuite(c.env);
         ASSERT_TRUE(ensuite.Ecoute());
         ReponseHTTP r = ensuite.Envoyer("POST", "/v0/auth/connexion", {},
                                         R"({"email":"ana@exemple.fr","mot_de_passe":"un mot de passe"})");
         EXPECT_EQ(r.Statut, c.base ? 200 : 401) << r.Corps;
       }},
      // Without DATABASE_URL, libpq's own variables name the database.
      {"PGHOSTEtLesVariablesDeLibpq", Magasins::Pg,
       [](Cadre& c) {
         std::vector<std::string> env;
         const std::map<std::string, std::string> noms = {{"host", "PGHOST"},
                                                          {"port", "PGPORT"},
                                                          {"user", "PGUSER"},
                                                          {"dbname", "PGDATABASE"},
                                                          {"password", "PGPASSWORD"}};
         for (const auto& [cle, valeur] : Cles(c.base->Conninfo())) {
           if (auto n = noms.find(cle); n != noms.end()) { env.push_back(n->second + "=" + valeur); }
         }
         return env;
       },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(l.Envoyer("GET", "/readyz").Statut, 200);
         l.Inscrire("ana@exemple.fr");
         EXPECT_EQ(ComptesDeLaBase(*c.base), 1);
       }},
      // DATABASE_URL written as a URL rather than key=value pairs.
      {"DatabaseURLEnFormeDURL", Magasins::Pg,
       [](Cadre& c) {
         std::map<std::string, std::string> cles = Cles(c.base->Conninfo());
         const std::string hote = boost::urls::encode(cles["host"], boost::urls::unreserved_chars);
         return std::vector<std::string>{fmt::format("DATABASE_URL=postgresql://{}@/{}?host={}&port={}", cles["user"],
                                                     cles["dbname"], hote, cles["port"])};
       },
       [](Lancement& l, Cadre& c) {
         EXPECT_EQ(l.Envoyer("GET", "/readyz").Statut, 200);
         l.Inscrire("ana@exemple.fr");
         EXPECT_EQ(ComptesDeLaBase(*c.base), 1);
       }},
  };
  return table;
}

// One row on one store.
struct Cas {
  const Rangee* rangee;
  bool pg;
};
void PrintTo(const Cas& c, std::ostream* os) { *os << c.rangee->nom << (c.pg ? " sur PostgreSQL" : " en mémoire"); }

std::vector<Cas> LesCas() {
  std::vector<Cas> cas;
  for (const Rangee& r : Table()) {
    if (r.magasins != Magasins::Pg) { cas.push_back({&r, false}); }
    if (r.magasins != Magasins::Memoire) { cas.push_back({&r, true}); }
  }
  return cas;
}

class Reglages : public ::testing::TestWithParam<Cas> {};

TEST_P(Reglages, LeReglageSeVoitDeDehors) {
  const Rangee& r = *GetParam().rangee;
  Pairs pairs;
  std::unique_ptr<pgtest::BaseDeTest> base;
  if (GetParam().pg) {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
  }
  Cadre cadre{.pairs = pairs, .port = soutien::PortLibre(), .base = base.get()};
  std::vector<std::string> env = r.env(cadre);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const bool baseNommee = std::any_of(env.begin(), env.end(), [](const std::string& e) {
    return e.starts_with("DATABASE_URL=") || e.starts_with("PGHOST=");
  });
  if (base && !baseNommee) { env.push_back("DATABASE_URL=" + base->Conninfo()); }
  cadre.env = env;
  Lancement l(std::move(env), cadre.port);
  ASSERT_TRUE(l.Ecoute());
  r.verifier(l, cadre);
}

INSTANTIATE_TEST_SUITE_P(Executable, Reglages, ::testing::ValuesIn(LesCas()),
                         [](const ::testing::TestParamInfo<Cas>& c) {
                           return c.param.rangee->nom + (c.param.pg ? "_Pg" : "_Memoire");
                         });

}  // namespace
}  // namespace executable
