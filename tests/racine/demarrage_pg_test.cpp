// The real binary against PostgreSQL: migrations at start-up, the memory fallback, the owner role,
// and /readyz while the database stalls or hangs up under a running server.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/socle/secrets.hpp"
#include "plateforme/client/http_client.hpp"
#include "plateforme/pg/conninfo.hpp"
#include "racine/transverse/processeurs.hpp"
#include "tests/google/fournisseur_local.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using soutien::ConnecterAuServeur;
using soutien::PortLibre;
using soutien::SansPrefixe;

// These start-up lines are compared in full and in order, so a change of wording in the server
// must be repeated here.
constexpr std::string_view kPorte = "porte de service (vignettes) : fermée (VELKOR_SERVICE_TOKEN absent)";
constexpr std::string_view kGeocodeur =
    "géocodeur des lieux : dormant (VELKOR_GEOCODEUR_URL absente) — les lieux se créent sans coordonnée";
constexpr std::string_view kSansRole =
    "⚠ VELKOR_PG_ROLE absent — les objets créés appartiendront au rôle de connexion. Sans risque sous un rôle stable "
    "(dev local) ; en production, avec des identifiants dynamiques Vault, c'est le défaut du 2026-07-28.";
constexpr std::string_view kCourrier =
    "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes";
// The workers' line: the server runs on the CPUs this process may use.
std::string ligneDesFilsDuServeur() {
  // Computed rather than written out, since the CPU count differs between machines. It matches the
  // child's line because a child process inherits the CPU set of its parent. The empty string is
  // the worker setting left unset.
  const ProcesseursPermis p = processeursDuProcessus();
  return ligneDesFils(filsDeTravail("", p.Nombre()), p);
}
constexpr std::string_view kPrefixeMigration = "migration appliquée : ";
// Followed in the log by the step that failed and then its cause, which is why the tests below
// match the start of the last line.
constexpr std::string_view kPrefixeFatal = "migrations (base joignable ?) : ";
// Planted in every connection string that carries a password: it must never reach a log line.
constexpr std::string_view kSecret = "secretpw";
// Every file applied on an empty database takes seconds; the bound leaves room on a loaded machine.
constexpr auto kDemarrage = 120s;

// Each call gets its own 30 seconds, so a slow statement does not eat into the time of the next
// one.
Contexte ctxCourt() { return Contexte{}.AvecDelai(30s); }

// The migration files as they sit in the source tree, in byte order: read apart from the binary.
std::vector<std::string> fichiersDeMigration(std::string_view avant = "") {
  std::vector<std::string> noms;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VELKOR_SOURCE) + "/migrations")) {
    std::string nom = e.path().filename().string();
    if (e.is_regular_file() && nom.ends_with(".sql")) { noms.push_back(nom); }
  }
  // directory_iterator promises no order, and these names serve as the expected order of
  // application.
  std::sort(noms.begin(), noms.end());
  if (!avant.empty()) {
    // Keeps names strictly below the bound. With "0040", the file 0040_postgis.sql compares
    // greater and goes, while names starting with 0039 stay.
    std::erase_if(noms, [&](const std::string& n) { return n >= avant; });
  }
  return noms;
}

// The file names alone, in the order they were logged; other start-up lines are dropped.
std::vector<std::string> lignesDeMigration(const std::vector<std::string>& lignes) {
  std::vector<std::string> m;
  for (const auto& l : lignes) {
    if (l.starts_with(kPrefixeMigration)) { m.push_back(l.substr(kPrefixeMigration.size())); }
  }
  return m;
}

// Looks at each line whole, since libpq may quote a connection string in the middle of an error
// message.
void aucunSecret(const std::vector<std::string>& lignes) {
  for (const auto& l : lignes) { EXPECT_EQ(l.find(kSecret), std::string::npos) << l; }
}

std::vector<std::string> environnement(unsigned short port, std::vector<std::string> autres) {
  autres.push_back("VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port));
  return autres;
}

// A server process and its port; started at once.
struct Serveur {
  // The port is chosen first, then written into the child's environment.
  Serveur(std::vector<std::string> env) : port(PortLibre()), p(VELKOR_BINAIRE, environnement(port, std::move(env))) {}
  // Must stay declared before p: members are initialised in declaration order, and the
  // construction of p reads port.
  unsigned short port;
  soutien::Processus p;

  // The answer to GET `cible` on a new connection, with how long it took.
  std::pair<soutien::ReponseHTTP, Horloge::duration> Demander(std::string_view cible) {
    auto client = ConnecterAuServeur(port, 10s);
    auto debut = Horloge::now();
    auto r = client.Envoyer("GET", cible);
    auto duree = Horloge::now() - debut;
    // A failed exchange marks the test as failed but does not stop it; the caller then gets an
    // empty response, whose status will not match either. An ASSERT cannot be used here because
    // the function returns a value.
    EXPECT_TRUE(r) << r.error();
    return {r ? *r : soutien::ReponseHTTP{}, duree};
  }
};

boost::json::value corps(const soutien::ReponseHTTP& r) {
  // With an error code, parse reports bad JSON instead of throwing, so a broken body fails the
  // test with its text shown.
  boost::system::error_code ec;
  auto v = boost::json::parse(r.Corps, ec);
  EXPECT_FALSE(ec) << r.Corps;
  return v;
}

// Bodies are compared as JSON values, so spacing and key order do not matter.
const boost::json::value kPret = boost::json::object{{"status", "ready"}};
boost::json::value erreur(std::string_view message) { return boost::json::object{{"error", message}}; }

class DemarrageAvecBase : public ::testing::Test {
 protected:
  // The ASSERT leaves only this function, not the test that called it. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE, without which they would go on and dereference a null base_.
  void ouvrir(pgtest::Contenu c) {
    auto b = pgtest::NouvelleBase(c);
    ASSERT_TRUE(b) << b.error();
    base_ = std::move(*b);
  }
  std::int64_t versionsNotees() {
    auto l = base_->Pool().UneLigne(ctxCourt(), "SELECT count(*) FROM schema_migrations");
    EXPECT_TRUE(l) << l.error().Message();
    // A failed query gives -1, which no count can equal.
    return l && *l ? (*l)->Entier(0) : -1;
  }
  std::vector<std::string> versions() {
    auto l = base_->Pool().Requete(ctxCourt(), "SELECT version FROM schema_migrations ORDER BY version");
    EXPECT_TRUE(l) << l.error().Message();
    std::vector<std::string> v;
    if (l) {
      // The table stores versions without the extension; adding it back lets the result be
      // compared directly with the file list.
      for (pg::Ligne r : *l) { v.push_back(r.Texte(0) + ".sql"); }
    }
    return v;
  }
  std::string url() { return "DATABASE_URL=" + base_->Conninfo(); }

  // Lives in the fixture, so it is destroyed after the local servers of a test body: no server
  // outlives the database it uses.
  std::unique_ptr<pgtest::BaseDeTest> base_{};
};

TEST_F(DemarrageAvecBase, UneBaseVideRecoitChaqueMigrationUneFoisDansLOrdre) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::VideAvecPostGIS));
  const auto fichiers = fichiersDeMigration();
  // Adding a migration means raising this number, and also the 56 expected at the end of this test
  // and of the two-server test. The fixed count also catches a directory read as empty, which
  // would make the comparisons below pass on nothing.
  ASSERT_EQ(fichiers.size(), 56u);
  {
    Serveur s({url()});
    auto lignes = SansPrefixe(s.p.LignesJusqua("velkor-api sur", kDemarrage));
    // The whole log is expected, not a selection: an extra line, a missing one or a swap fails.
    // Migrations come after the role warning and before the mail line, and the listener's line is
    // last.
    std::vector<std::string> attendues{std::string(kPorte), std::string(kGeocodeur), std::string(kSansRole)};
    for (const auto& f : fichiers) { attendues.push_back(std::string(kPrefixeMigration) + f); }
    attendues.push_back(std::string(kCourrier));
    attendues.push_back(ligneDesFilsDuServeur());
    attendues.push_back("velkor-api sur 127.0.0.1:" + std::to_string(s.port));
    EXPECT_EQ(lignes, attendues);
    auto [r, duree] = s.Demander("/readyz");
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(corps(r), kPret);
  }
  // The log shows what the server claims; the table shows what was recorded, in the same order.
  EXPECT_EQ(versions(), fichiers);

  // A second start finds everything recorded: no migration runs, none is logged.
  Serveur encore({url()});
  auto lignes = SansPrefixe(encore.p.LignesJusqua("velkor-api sur", kDemarrage));
  EXPECT_EQ(lignes, (std::vector<std::string>{std::string(kPorte), std::string(kGeocodeur), std::string(kSansRole),
                                              std::string(kCourrier), ligneDesFilsDuServeur(),
                                              "velkor-api sur 127.0.0.1:" + std::to_string(encore.port)}));
  EXPECT_EQ(versionsNotees(), 56);
}

TEST_F(DemarrageAvecBase, LeDemarragePurgeAussitotLesMesuresRecuesIlYAPlusDeTrenteJours) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::Migree));
  // The account must come first: both measures are inserted by selecting from compte and would add
  // no row without it. One is a minute past the 30-day limit, the other a day inside it, and both
  // were measured now, so only recue_le can decide.
  for (std::string_view sql :
       {"INSERT INTO compte (prenom, initiale_publique, email_principal) VALUES ('Ana', 'A', 'ana@exemple.fr')",
        "INSERT INTO mesures (compte_id, nom, mesuree_le, recue_le) SELECT id, 'vieille', now(), "
        "now() - interval '30 days 1 minute' FROM compte",
        "INSERT INTO mesures (compte_id, nom, mesuree_le, recue_le) SELECT id, 'recente', now(), "
        "now() - interval '29 days' FROM compte"}) {
    auto r = base_->Pool().Executer(ctxCourt(), sql);
    ASSERT_TRUE(r) << sql << " : " << r.error().Message();
  }
  Serveur s({url()});
  // The purge is logged before the listener's line, so once that line is seen the table can be
  // read without waiting.
  auto lignes = SansPrefixe(s.p.LignesJusqua("velkor-api sur", kDemarrage));
  EXPECT_EQ(lignes,
            (std::vector<std::string>{std::string(kPorte), std::string(kGeocodeur), std::string(kSansRole),
                                      "mesures: 1 ligne(s) au-delà de 30 jours retirée(s)", std::string(kCourrier),
                                      ligneDesFilsDuServeur(), "velkor-api sur 127.0.0.1:" + std::to_string(s.port)}));
  auto reste = base_->Pool().Requete(ctxCourt(), "SELECT nom FROM mesures");
  ASSERT_TRUE(reste) << reste.error().Message();
  ASSERT_EQ(reste->size(), 1u);
  EXPECT_EQ((*reste)[0].Texte(0), "recente");
}

TEST_F(DemarrageAvecBase, DeuxServeursLancesEnsembleAppliquentChaqueFichierUneFois) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::VideAvecPostGIS));
  // Both start before either is waited for. Waiting for the first would leave the second nothing
  // to apply, and the race would go untested.
  Serveur a({url()});
  Serveur b({url()});
  auto la = SansPrefixe(a.p.LignesJusqua("velkor-api sur", kDemarrage));
  auto lb = SansPrefixe(b.p.LignesJusqua("velkor-api sur", kDemarrage));
  // -1 means still running. A server that lost the race and died shows its own log as the failure
  // message.
  ASSERT_EQ(a.p.Statut(0ms), -1) << fmt::format("{}", fmt::join(la, "\n"));
  ASSERT_EQ(b.p.Statut(0ms), -1) << fmt::format("{}", fmt::join(lb, "\n"));
  for (Serveur* s : {&a, &b}) {
    auto [r, duree] = s->Demander("/readyz");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
  }
  // Each file logged by exactly one of the two, and each process's own lines in byte order.
  auto ma = lignesDeMigration(la);
  auto mb = lignesDeMigration(lb);
  EXPECT_TRUE(std::is_sorted(ma.begin(), ma.end()));
  EXPECT_TRUE(std::is_sorted(mb.begin(), mb.end()));
  // Joined and sorted, the two lists must equal the directory: a file applied twice would appear
  // twice, a skipped one not at all. How the files are shared between the two is left open.
  std::vector<std::string> toutes = ma;
  toutes.insert(toutes.end(), mb.begin(), mb.end());
  std::sort(toutes.begin(), toutes.end());
  EXPECT_EQ(toutes, fichiersDeMigration());
  EXPECT_EQ(versionsNotees(), 56);
}

// Two processes behind one load balancer: a sign-in flow started on one completes on the other,
// since both sign flow cookies with the one key the first of them stored.
TEST_F(DemarrageAvecBase, DeuxServeursSurUneBaseAcceptentLesCookiesDeFluxLUnDeLAutre) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::Migree));
  auto fournisseur = FournisseurLocal::Demarrer();
  ASSERT_TRUE(fournisseur) << fournisseur.error();
  FournisseurLocal& f = **fournisseur;
  const std::string app = "https://app.exemple.fr";
  // Both servers get the same settings. The callback address is never dialled: the test takes the
  // state and code out of the provider's redirect and calls whichever server it wants.
  const std::vector<std::string> env{url(), "GOOGLE_CLIENT_ID=client-velkor", "GOOGLE_CLIENT_SECRET=secret",
                                     "GOOGLE_REDIRECT_URL=http://127.0.0.1:9/v0/auth/google/callback",
                                     "GOOGLE_DISCOVERY_URL=" + f.Decouverte(), "VELKOR_API_APP_ORIGIN=" + app};
  Serveur a(env);  // started together: both draw a key, one is stored
  Serveur b(env);
  auto la = SansPrefixe(a.p.LignesJusqua("velkor-api sur", kDemarrage));
  auto lb = SansPrefixe(b.p.LignesJusqua("velkor-api sur", kDemarrage));
  ASSERT_EQ(a.p.Statut(0ms), -1) << fmt::format("{}", fmt::join(la, "\n"));
  ASSERT_EQ(b.p.Statut(0ms), -1) << fmt::format("{}", fmt::join(lb, "\n"));

  const plateforme::ClientHttp chezLeFournisseur({.DelaiConnexion = 2s, .DelaiTotal = 5s});
  auto valeurCookie = [](const soutien::ReponseHTTP& r) {
    for (const std::string& c : r.Valeurs("Set-Cookie")) {
      // 12 is the length of "velkor_oidc=". For "velkor_oidc=abc; Path=/" the semicolon is at 15,
      // so 3 characters are taken. With no semicolon the length is huge and substr stops at the
      // end of the string.
      if (c.starts_with("velkor_oidc=")) { return c.substr(12, c.find(';') - 12); }
    }
    return std::string();
  };
  int n = 0;
  // Both directions, so each server signs a cookie once and checks the other's once.
  for (auto [debut, fin] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    ++n;
    // The claims are set before the flow begins. The number gives each turn its own subject and
    // address, g-1 with ana1 then g-2 with ana2, so the second turn does not sign in the first
    // one's account.
    f.Controler("prochain", {{"claims", boost::json::object{{"sub", fmt::format("g-{}", n)},
                                                            {"email", fmt::format("ana{}@exemple.fr", n)},
                                                            {"email_verified", true},
                                                            {"given_name", "Ana"}}}});
    auto d = ConnecterAuServeur(debut->port, 10s).Envoyer("GET", "/v0/auth/google?retour=/videos");
    ASSERT_TRUE(d && d->Statut == 302) << (d ? d->Corps : d.error());
    // The cookie is carried by hand from one server to the other, as a browser would through a
    // load balancer.
    const std::string cookie = valeurCookie(*d);
    auto chez = chezLeFournisseur.Get(ctxCourt(), d->EnTete("Location"));
    ASSERT_TRUE(chez) << chez.error().Message();
    auto retour = boost::urls::parse_uri_reference(chez->EnTete("Location"));
    ASSERT_TRUE(retour);
    std::string code, etat;
    // Only these two parameters are needed to play the browser's return; the rest of the redirect
    // is ignored.
    for (auto p : retour->params()) {
      if (p.key == "code") { code = p.value; }
      if (p.key == "state") { etat = p.value; }
    }
    auto r = ConnecterAuServeur(fin->port, 10s)
                 .Envoyer("GET", "/v0/auth/google/callback?state=" + etat + "&code=" + code,
                          {{"Cookie", "velkor_oidc=" + cookie}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->EnTete("Location"), app + "/videos?connexion=ok&conditions=a_accepter") << n;
  }
  // Two servers started, yet one key is stored: the one that came second must have adopted the
  // first's.
  auto cles = base_->Pool().UneLigne(ctxCourt(), "SELECT count(*) FROM cle_serveur");
  ASSERT_TRUE(cles && *cles);
  EXPECT_EQ((**cles).Entier(0), 1);

  // A cookie signed by no server of the deployment is refused there before the state is spent.
  auto consommes = [&] {
    auto l = base_->Pool().UneLigne(ctxCourt(), "SELECT count(*) FROM etat_connexion_consomme");
    return l && *l ? (**l).Entier(0) : -1;
  };
  const auto avant = consommes();
  // The cookie has the right shape, a payload, a dot and 32 bytes of signature, and its state "e"
  // matches the one in the query. Only the signature is wrong, so the refusal can come from
  // nothing else.
  const std::string faux = EncoderBase64(R"({"etat":"e","nonce":"n","retour":"/"})", Base64::URLSansRemplissage) + "." +
                           EncoderBase64(std::string(32, 'm'), Base64::URLSansRemplissage);
  auto r = ConnecterAuServeur(b.port, 10s)
               .Envoyer("GET", "/v0/auth/google/callback?state=e&code=c", {{"Cookie", "velkor_oidc=" + faux}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->EnTete("Location"), app + "/?connexion_erreur=etat_invalide");
  // Compared with the count taken just before, because the completed sign-ins above may have left
  // rows of their own.
  EXPECT_EQ(consommes(), avant);
}

TEST_F(DemarrageAvecBase, SansPostGISLeDemarrageSArreteA0040) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::VideSansPostGIS));
  Serveur s({url()});
  // Waits for the process to end before reading its log, so the last line is really the fatal one.
  EXPECT_EQ(s.p.Statut(kDemarrage), 1);
  auto lignes = SansPrefixe(s.p.ToutesLesLignes());
  ASSERT_FALSE(lignes.empty());
  EXPECT_TRUE(lignes.back().starts_with(std::string(kPrefixeFatal) +
                                        "migration 0040_postgis.sql : PostGIS est absente de cette base"))
      << lignes.back();
  // The files before it stay applied; the listener never opened.
  EXPECT_EQ(lignesDeMigration(lignes), fichiersDeMigration("0040"));
  // Log and table must agree: the failure at 0040 does not undo the record of the files before it.
  EXPECT_EQ(versions(), fichiersDeMigration("0040"));
  for (const auto& l : lignes) { EXPECT_FALSE(l.starts_with("velkor-api sur")) << l; }
}

// Without a usable DATABASE_URL the server runs in memory and says why, without the password.
TEST(DemarrageSansBase, ReglagesAbsentsOuIllisiblesDonnentLaMemoire) {
  struct Cas {
    std::vector<std::string> env{};
    std::string raison{};
  };
  // These strings fail while libpq parses them, before any connection is tried. In the last case
  // the expected text has "velkor@" where the input has "velkor:secretpw@": the password is cut
  // out of libpq's own message.
  const std::vector<Cas> cas{
      {{}, "ni DATABASE_URL ni PGHOST"},
      {{"DATABASE_URL=postgres://u:secretpw@h:notaport/db"},
       "invalid integer value \"notaport\" for connection option \"port\""},
      {{"DATABASE_URL=host=h password=secretpw dbname='velkor"},
       "unterminated quoted string in connection info string"},
      {{"DATABASE_URL=password='secretpw host=h"}, "unterminated quoted string in connection info string"},
      // libpq quotes the whole URL in this one.
      {{"DATABASE_URL=postgresql://velkor:secretpw@[::1/velkor"},
       "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
       "\"postgresql://velkor@[::1/velkor\""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.env.empty() ? "rien" : c.env[0]);
    Serveur s(c.env);
    auto lignes = SansPrefixe(s.p.LignesJusqua("velkor-api sur"));
    // No role warning is expected here, unlike the starts with a database, and the reason for
    // running in memory takes its place.
    EXPECT_EQ(lignes, (std::vector<std::string>{
                          std::string(kPorte), std::string(kGeocodeur),
                          fmt::format("⚠ base non configurée ({}) — dépôt MÉMOIRE, /readyz 503 (dev local)", c.raison),
                          std::string(kCourrier), ligneDesFilsDuServeur(),
                          "velkor-api sur 127.0.0.1:" + std::to_string(s.port)}));
    aucunSecret(lignes);
    auto [r, duree] = s.Demander("/readyz");
    EXPECT_EQ(r.Statut, 503);
    // Not the message of a configured database that fails to answer, which is "base injoignable".
    EXPECT_EQ(corps(r), erreur("base non connectée"));
  }
}

// A readable URL to nowhere is no memory mode: the first statement fails, and start-up with it.
TEST(DemarrageSansBase, UneBaseInjoignableEstFatale) {
  // The string parses, and the port is a free one, so nothing answers there.
  Serveur s({fmt::format("DATABASE_URL=postgres://u:{}@127.0.0.1:{}/velkor", kSecret, PortLibre())});
  EXPECT_EQ(s.p.Statut(30s), 1);
  auto lignes = SansPrefixe(s.p.ToutesLesLignes());
  ASSERT_FALSE(lignes.empty());
  EXPECT_TRUE(lignes.back().starts_with(std::string(kPrefixeFatal) +
                                        "table schema_migrations : connexion PostgreSQL : "))
      << lignes.back();
  aucunSecret(lignes);
}

TEST_F(DemarrageAvecBase, ReadyzSuitLaBaseSansRedemarrer) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::Migree));
  // The relay needs the cluster's TCP port, so the database itself is asked for it.
  auto port = base_->Pool().UneLigne(ctxCourt(), "SELECT current_setting('port')::int");
  ASSERT_TRUE(port) << port.error().Message();
  // Only the server under test goes through the relay. The fixture's own pool connects directly
  // and is not disturbed by the cuts.
  soutien::Relais relais(static_cast<unsigned short>((*port)->Entier(0)));
  // The cluster listens on 127.0.0.1 too; trust lets the password through unread.
  Serveur s({fmt::format("DATABASE_URL=host=127.0.0.1 port={} user=postgres dbname={} password={}", relais.Port(),
                         base_->Nom(), kSecret)});
  auto lignes = SansPrefixe(s.p.LignesJusqua("velkor-api sur", kDemarrage));
  ASSERT_FALSE(lignes.empty());
  ASSERT_TRUE(lignes.back().starts_with("velkor-api sur")) << lignes.back();

  auto pret = [&](std::string_view quand) {
    SCOPED_TRACE(quand);
    auto [r, duree] = s.Demander("/readyz");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    EXPECT_EQ(corps(r), kPret);
  };
  // Returns the duration so that a caller can add a lower bound. The upper bound of 4 seconds
  // stays well under the client's 10, so it is the server that gave up.
  auto injoignable = [&](std::string_view quand) {
    SCOPED_TRACE(quand);
    auto [r, duree] = s.Demander("/readyz");
    EXPECT_EQ(r.Statut, 503) << r.Corps;
    EXPECT_EQ(corps(r), erreur("base injoignable"));
    EXPECT_LT(duree, 4s);
    return duree;
  };
  pret("au départ");

  relais.Suspendre();
  // The idle connection of the pool first, then a new connection whose handshake gets no answer:
  // both end at the probe's deadline, not at the client's.
  EXPECT_GE(injoignable("base muette, connexion du pool"), 1900ms);
  // At least 1900 ms shows that the probe waited for an answer; a quicker 503 would mean it failed
  // for another reason.
  EXPECT_GE(injoignable("base muette, nouvelle connexion"), 1900ms);
  // The server must recover on its own, whatever state the silent period left its connections in.
  relais.Retablir();
  pret("base revenue");

  // A hang-up is seen at once, so no minimum duration is asked. The second call checks that a
  // first failure does not change the answer.
  relais.Refuser();
  injoignable("base qui raccroche");
  injoignable("base qui raccroche encore");
  relais.Retablir();
  pret("base revenue encore");

  EXPECT_EQ(s.p.Statut(0ms), -1);  // the same process all along
  // Read last, so that what was logged during the outages is checked too. The process is still
  // running, hence a short wait instead of its end.
  aucunSecret(s.p.ToutesLesLignes(200ms));
}

// A role of the cluster, for one test: dropped after the test's database (which holds grants to it).
class DemarrageAvecRole : public DemarrageAvecBase {
 protected:
  void TearDown() override {
    // Must come before DROP ROLE: PostgreSQL refuses to drop a role that still owns objects or
    // holds grants, and here both live in the test's database.
    base_.reset();
    if (role_.empty()) { return; }
    auto cluster = pgtest::ConninfoDuCluster();
    if (!cluster) { return; }
    // The test's database is gone by now, so the drop goes through the "postgres" one.
    auto admin = pg::AvecBase(*cluster, "postgres");
    if (!admin) { return; }
    if (auto p = pg::Pool::Ouvrir({.Conninfo = *admin, .Taille = 1})) {
      (void)(*p)->Executer(ctxCourt(), fmt::format("DROP ROLE IF EXISTS \"{}\"", role_));
    }
  }
  // Stays empty in a test that creates no role, and TearDown then has nothing to drop. It is set
  // before CREATE ROLE runs, hence the IF EXISTS.
  std::string role_{};
};

TEST_F(DemarrageAvecRole, ChaqueObjetAppartientAuRoleProprietaire) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::VideAvecPostGIS));
  // Roles belong to the whole cluster, not to one database, so the process id keeps test processes
  // running side by side from colliding.
  role_ = fmt::format("velkor_proprio_{}", ::getpid());
  // Not a superuser: only what the migrations need on this database.
  for (const std::string& sql : {fmt::format("CREATE ROLE \"{}\" NOLOGIN", role_),
                                 fmt::format("GRANT CREATE ON DATABASE {} TO \"{}\"", base_->Nom(), role_),
                                 fmt::format("GRANT CREATE, USAGE ON SCHEMA public TO \"{}\"", role_)}) {
    auto r = base_->Pool().Executer(ctxCourt(), sql);
    ASSERT_TRUE(r) << sql << " : " << r.error().Message();
  }
  // The space and tab around the name are deliberate: the log line below must show it without
  // them.
  Serveur s({url(), "VELKOR_PG_ROLE= " + role_ + "\t"});
  auto lignes = SansPrefixe(s.p.LignesJusqua("velkor-api sur", kDemarrage));
  // Fatal, because the next checks index the second and third lines.
  ASSERT_GE(lignes.size(), 3u);
  EXPECT_EQ(lignes[1], kGeocodeur);
  EXPECT_EQ(lignes[2], fmt::format("rôle propriétaire PostgreSQL : {} (SET ROLE à chaque connexion)", role_));
  // The full list must pass under the restricted role, so a migration needing more rights than
  // those granted above fails here.
  EXPECT_EQ(lignesDeMigration(lignes), fichiersDeMigration());
  ASSERT_TRUE(lignes.back().starts_with("velkor-api sur")) << lignes.back();
  auto [r, duree] = s.Demander("/readyz");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  auto proprietaires = base_->Pool().Requete(
      ctxCourt(),
      "SELECT c.relname, pg_get_userbyid(c.relowner) FROM pg_class c "
      "WHERE c.relname = ANY($1::text[]) AND c.relnamespace = 'public'::regnamespace ORDER BY c.relname",
      std::vector<std::string>{"compte", "mesures", "schema_migrations"});
  ASSERT_TRUE(proprietaires) << proprietaires.error().Message();
  // Without this count, a missing table would simply be skipped by the loop and its owner never
  // checked.
  ASSERT_EQ(proprietaires->size(), 3u);
  for (pg::Ligne l : *proprietaires) { EXPECT_EQ(l.Texte(1), role_) << l.Texte(0); }
}

TEST_F(DemarrageAvecRole, UnRoleAbsentArreteLeDemarrage) {
  ASSERT_NO_FATAL_FAILURE(ouvrir(pgtest::Contenu::Migree));
  // A name that no statement creates. It is not put in role_, as there is nothing to drop.
  const std::string absent = fmt::format("velkor_absent_{}", ::getpid());
  Serveur s({url(), "VELKOR_PG_ROLE=" + absent});
  EXPECT_EQ(s.p.Statut(30s), 1);
  auto lignes = SansPrefixe(s.p.ToutesLesLignes());
  ASSERT_FALSE(lignes.empty());
  // The role is taken on when a connection opens, so the very first step, on schema_migrations,
  // already fails. The line ends with PostgreSQL's own message.
  EXPECT_EQ(lignes.back(),
            fmt::format("{}table schema_migrations : impossible d'endosser le rôle propriétaire \"{}\" (le rôle "
                        "existe-t-il, et ce compte en est-il membre ?) : role \"{}\" does not exist",
                        kPrefixeFatal, absent, absent));
  EXPECT_TRUE(lignesDeMigration(lignes).empty());
}

}  // namespace
