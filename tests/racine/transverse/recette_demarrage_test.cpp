// The real binary with the import gate and the acceptance mode: their start-up lines in their
// place, the routes they open or leave absent, and the personas of two starts over one database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/transverse/processeurs.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::ConnecterAuServeur;
using soutien::PortLibre;
using soutien::SansPrefixe;

// Forty characters, above the minimum of 32 that the second test's warning quotes, so this value
// arms the gate; a shorter one would leave the import routes absent.
const std::string kSecret = "un-secret-d-import-de-quarante-octets-!!";

// The background seeding writes its own lines while start-up goes on: they are left aside here.
std::vector<std::string> SansSemis(std::vector<std::string> lignes) {
  // The vector is taken by value, so a caller's own list keeps its seeding lines and can still be
  // searched for them afterwards.
  std::erase_if(lignes, [](const std::string& l) { return l.starts_with("recette: "); });
  return lignes;
}

// The workers' line: the server runs on the CPUs this process may use.
std::string ligneDesFilsDuServeur() {
  // The expected line is worked out in the test process with the server's own functions, because a
  // child process inherits its parent's CPU mask. A fixed text would pass only on machines with
  // one particular number of CPUs.
  const ProcesseursPermis p = processeursDuProcessus();
  return ligneDesFils(filsDeTravail("", p.Nombre()), p);
}

// One start of the real binary on a free port, with requests sent to it over HTTP. Tests that need
// several starts give each its own block or loop turn, so the process object of one start is
// destroyed before the next is built.
struct Lance {
  explicit Lance(std::vector<std::string> env)
      : port(PortLibre()), p(VELKOR_BINAIRE, avecAdresse(port, std::move(env))) {}
  // Static because it runs while the members are still being initialised: it may use only its
  // arguments. The address is added last, on loopback, with the port that Envoyer will connect to.
  static std::vector<std::string> avecAdresse(unsigned short port, std::vector<std::string> env) {
    env.push_back("VELKOR_API_ADDR=127.0.0.1:" + std::to_string(port));
    return env;
  }
  int Statut(std::string_view methode, std::string_view cible, soutien::EnTetesHTTP entetes = {}) {
    return Envoyer(methode, cible, std::move(entetes)).Statut;
  }
  soutien::ReponseHTTP Envoyer(std::string_view methode, std::string_view cible, soutien::EnTetesHTTP entetes = {},
                               std::string_view corps = {}) {
    // Each request opens its own connection and keeps no cookie from an earlier answer: a session
    // must be passed in the headers each time.
    auto client = ConnecterAuServeur(port, 10s);
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = client.Envoyer(methode, cible, entetes, corps);
    // A transport failure is recorded with EXPECT because gtest's ASSERT macros need a function
    // returning void. The caller then gets a default-built response and goes on to its own checks.
    EXPECT_TRUE(r) << r.error();
    return r ? *r : soutien::ReponseHTTP{};
  }
  // Must stay declared before p: members are initialised in declaration order, and the environment
  // given to p is built from this port.
  unsigned short port;
  soutien::Processus p;
};

TEST(DemarrageRecette, LesDeuxPortesOuvertesAnnonceesAleurPlace) {
  // The secret is set with a space on either side, yet the requests below present it bare and get
  // 200: the program has to strip the spaces when it reads the variable.
  Lance l({"VELKOR_IMPORT_CLI=1", "VELKOR_IMPORT_CLI_SECRET= " + kSecret + " ",
           "VELKOR_IMPORT_CLI_COMPTES=lea@recette.velkor.invalid", "VELKOR_RECETTE=1"});
  const auto lignes = SansSemis(SansPrefixe(l.p.LignesJusqua("velkor-api sur")));
  // The whole list is compared, so a missing line, an extra one or two swapped lines all fail. The
  // gate's line says 1 account because a single address is listed in the variable above.
  const std::vector<std::string> attendues = {
      "porte de service (vignettes) : fermée (VELKOR_SERVICE_TOKEN absent)",
      "géocodeur des lieux : dormant (VELKOR_GEOCODEUR_URL absente) — les lieux se créent sans coordonnée",
      "⚠ PORTE D'IMPORT CLI ACTIVE (armée sur 1 compte(s) visé(s)) — écriture hors navigateur, jeton porteur",
      "⚠ base non configurée (ni DATABASE_URL ni PGHOST) — dépôt MÉMOIRE, /readyz 503 (dev local)",
      "courrier NON configuré — implémentation journal (aucun envoi), routes de vérification absentes",
      "⚠ BACKOFFICE DE RECETTE ACTIF (hors cluster (KUBERNETES_SERVICE_HOST absent) — poste de développement) — "
      "session sans mot de passe (jamais en production)",
      ligneDesFilsDuServeur(),
      "velkor-api sur 127.0.0.1:" + std::to_string(l.port),
  };
  EXPECT_EQ(lignes, attendues);
  for (const std::string& ligne : lignes) { EXPECT_EQ(ligne.find(kSecret), std::string::npos) << ligne; }
  // The persona the gate lists exists from start-up on: the importer may act for it at once.
  EXPECT_EQ(l.Statut("GET", "/v0/import/compte", {{"Authorization", "Bearer " + kSecret}}), 200);
  // One character too many gives 404, the same status as when the gate is not armed at all (next
  // test), so the status alone does not tell a wrong secret from an absent route.
  EXPECT_EQ(l.Statut("GET", "/v0/import/compte", {{"Authorization", "Bearer " + kSecret + "x"}}), 404);
  EXPECT_EQ(l.Statut("GET", "/v0/recette/personas"), 200);
}

TEST(DemarrageRecette, DrapeauxLevesSansPorteNiEnvironnement) {
  // Each flag is raised with its condition unmet: the secret has 5 characters where 32 are needed,
  // and the cluster variable is set together with a node name the program does not accept.
  // Start-up must still reach its listening line, with a warning for each.
  Lance l({"VELKOR_IMPORT_CLI=1", "VELKOR_IMPORT_CLI_SECRET=court", "VELKOR_RECETTE=1",
           "KUBERNETES_SERVICE_HOST=10.0.0.1", "VELKOR_NOEUD=prod-7"});
  const auto lignes = SansPrefixe(l.p.LignesJusqua("velkor-api sur"));
  for (const std::string& attendue : {
           std::string("⚠ VELKOR_IMPORT_CLI=1 mais porte NON armée (secret trop court (5 caractères, minimum 32) — un "
                       "secret de dépannage n'est pas un secret) — routes /v0/import ABSENTES"),
           std::string("⚠ VELKOR_RECETTE=1 mais environnement NON confirmé (nœud \"prod-7\" — hors du homelab) — "
                       "routes /v0/recette ABSENTES"),
       }) {
    // Each warning is searched for anywhere in the output, so this test does not depend on their
    // order or on the other lines, which the previous test pins.
    EXPECT_NE(std::find(lignes.begin(), lignes.end(), attendue), lignes.end()) << attendue;
  }
  // The value presented is exactly the configured one, so the 404 cannot come from a mismatch
  // between the two.
  EXPECT_EQ(l.Statut("GET", "/v0/import/compte", {{"Authorization", "Bearer court"}}), 404);
  EXPECT_EQ(l.Statut("GET", "/v0/recette/personas"), 404);
}

TEST(DemarrageRecette, DeuxDemarragesSurUneBaseUnSeulJeuDePersonas) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  const std::vector<std::string> env = {"DATABASE_URL=" + (*base)->Conninfo(), "VELKOR_RECETTE=1"};
  // All nine counts come from one statement, hence from one snapshot of the database. If the query
  // fails, the vector stays empty and the comparison with the nine expected numbers fails too.
  auto compter = [&] {
    auto l = (*base)->Pool().UneLigne(Contexte{}.AvecDelai(30s),
                                     "SELECT (SELECT count(*) FROM compte), (SELECT count(*) FROM video), "
                                     "(SELECT count(*) FROM profil), (SELECT count(*) FROM espace), "
                                     "(SELECT count(*) FROM adhesion), (SELECT count(*) FROM invitation_espace), "
                                     "(SELECT count(*) FROM zone), (SELECT count(*) FROM annonce), "
                                     "(SELECT count(*) FROM creneau_annonce)");
    EXPECT_TRUE(l && *l);
    std::vector<std::int64_t> n;
    for (int i = 0; l && *l && i < 9; ++i) { n.push_back(static_cast<std::int64_t>((*l)->Entier(i))); }
    return n;
  };
  for (int demarrage = 1; demarrage <= 2; ++demarrage) {
    Lance l(env);
    const auto lignes = SansPrefixe(l.p.LignesJusqua("velkor-api sur", 120s));
    // Needed before back() below, which is undefined on an empty vector.
    ASSERT_FALSE(SansSemis(lignes).empty());
    EXPECT_TRUE(SansSemis(lignes).back().starts_with("velkor-api sur")) << SansSemis(lignes).back();
    // This loop reads the unfiltered lines: SansSemis would have removed the very prefix it looks
    // for.
    for (const std::string& ligne : lignes) { EXPECT_FALSE(ligne.starts_with("recette: persona")) << ligne; }
    // The same nine numbers are expected after both starts: 8 accounts and 17 videos after the
    // first, and still 8 and 17 after the second, not 16 and 34. They are read while the process
    // runs, just after its listening line, so these rows must be written before that line.
    EXPECT_EQ(compter(), (std::vector<std::int64_t>{8, 17, 8, 3, 5, 2, 1, 1, 1})) << "démarrage " << demarrage;
  }
}

// Two processes started together over one database whose circle lost its announcement: both find the
// feed empty unless the seeding is one process's at a time. The test holds the announcements'
// table against writes until both processes wait on a lock, the furthest a process goes before it
// writes: a second announcement then needs no lucky timing.
TEST(DemarrageRecette, DeuxProcessusLancesEnsembleNAnnoncentQuUneFois) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  const std::vector<std::string> env = {"DATABASE_URL=" + (*base)->Conninfo(), "VELKOR_RECETTE=1"};
  const Contexte ctx = Contexte{}.AvecDelai(120s);
  pg::Pool& pool = (*base)->Pool();
  {
    // This first start seeds everything, so the two that follow find only the announcement missing
    // and have just that to write.
    Lance l(env);
    ASSERT_FALSE(l.p.LignesJusqua("velkor-api sur", 120s).empty());
  }
  ASSERT_TRUE(pool.Executer(ctx, "DELETE FROM annonce"));
  auto verrou = pool.Commencer(ctx);
  ASSERT_TRUE(verrou) << verrou.error().Message();
  // In PostgreSQL this mode blocks INSERT but lets a plain SELECT through, so a process can still
  // read the feed, find it empty and stop only when it writes. The lock lasts until the
  // transaction ends, which is why it is taken inside one.
  ASSERT_TRUE(verrou->Executer("LOCK TABLE annonce IN EXCLUSIVE MODE"));
  // Both are started only once the lock is held; started earlier, one could have announced before
  // the other had looked at the feed.
  Lance a(env), b(env);
  // The processes waiting on a lock, and those of them waiting on the table.
  auto enAttente = [&] {
    // Only lock requests not yet granted count, and only in this test's database, as other tests
    // may share the server. Two processes both stopped at the insert would give {2, 2}; one at the
    // insert and one held back before it give {2, 1}.
    auto n = pool.UneLigne(ctx,
                           "SELECT count(DISTINCT l.pid), count(*) FILTER (WHERE l.relation = 'annonce'::regclass) "
                           "FROM pg_locks l JOIN pg_stat_activity s ON s.pid = l.pid "
                           "WHERE NOT l.granted AND s.datname = current_database()");
    // A failed query gives {-1, -1}, which can never equal the awaited pair, so the loop tries
    // again until its deadline.
    return n && *n ? std::pair{(*n)->Entier(0), (*n)->Entier(1)} : std::pair<std::int64_t, std::int64_t>{-1, -1};
  };
  const auto fin = std::chrono::steady_clock::now() + 60s;
  while (enAttente() != std::pair<std::int64_t, std::int64_t>{2, 1} && std::chrono::steady_clock::now() < fin) {
    std::this_thread::sleep_for(20ms);
  }
  // The state is read again after a pause: {2, 1} must last, not be a passing moment before the
  // second process reaches the table as well.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(enAttente(), (std::pair<std::int64_t, std::int64_t>{2, 1}))
      << "one process waits on the table, the other behind it";
  // Ends the transaction and so frees the table. It has to come before the wait for the listening
  // lines, as the processes are held up until then.
  ASSERT_TRUE(verrou->Valider());
  for (Lance* l : {&a, &b}) {
    const auto lignes = SansSemis(SansPrefixe(l->p.LignesJusqua("velkor-api sur", 120s)));
    ASSERT_FALSE(lignes.empty());
    EXPECT_TRUE(lignes.back().starts_with("velkor-api sur")) << lignes.back();
  }
  auto n = pool.UneLigne(ctx, "SELECT (SELECT count(*) FROM annonce), (SELECT count(*) FROM creneau_annonce), "
                              "(SELECT count(*) FROM invitation_espace), (SELECT count(*) FROM adhesion)");
  ASSERT_TRUE(n && *n);
  // One announcement and one slot, whichever process wrote them. The 2 invitations and 5
  // memberships match the counts of the previous test, so the repair of the feed duplicated
  // neither.
  EXPECT_EQ((*n)->Entier(0), 1);
  EXPECT_EQ((*n)->Entier(1), 1);
  EXPECT_EQ((*n)->Entier(2), 2);
  EXPECT_EQ((*n)->Entier(3), 5);
}

// Two starts over one database, the mode on then off: a persona's cookie, a teacher's fixed code and
// a sign-up at the personas' domain, in each.
TEST(DemarrageRecette, LeModeEteintUnPersonaNOuvrePlusRien) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  const std::string url = "DATABASE_URL=" + (*base)->Conninfo();
  // Apart from the address, the body is the same for each sign-up. Since it earns a 201 for an
  // ordinary address, the 400s below can only come from the reserved domain.
  const auto inscription = [](std::string email) {
    return R"({"email":")" + email +
           R"(","mot_de_passe":"un mot de passe","prenom":"Zoé","attestation_18":true,"conditions_version":"2026-12"})";
  };
  const std::string reservee =
      R"({"error":"cette adresse email appartient à un domaine réservé aux personas de démonstration : inscris-toi avec une autre adresse"})"
      "\n";
  const auto rejoindre = [](std::string code) { return R"({"code":")" + code + "\"}"; };
  const auto cookie = [](const std::string& jeton) {
    return soutien::EnTetesHTTP{{"Cookie", "velkor_session=" + jeton}};
  };
  // Declared outside both blocks so that cookies handed out by the first process can be presented
  // to the second, which knows them only through the shared database.
  std::string marco, zoe;
  {
    Lance l({url, "VELKOR_RECETTE=1"});
    ASSERT_FALSE(l.p.LignesJusqua("velkor-api sur", 120s).empty());
    soutien::ReponseHTTP session = l.Envoyer("POST", "/v0/recette/session/marco");
    ASSERT_EQ(session.Statut, 200) << session.Corps;
    marco = soutien::CookieSession(session).value_or("");
    ASSERT_FALSE(marco.empty());
    // Shows the cookie works while the mode is on; without this, the 401 after the second start
    // could just mean a bad cookie.
    EXPECT_EQ(l.Statut("GET", "/v0/auth/moi", cookie(marco)), 200);
    soutien::ReponseHTTP refus =
        l.Envoyer("POST", "/v0/auth/inscription", {}, inscription("lea@recette.velkor.invalid"));
    EXPECT_EQ(refus.Statut, 400);
    EXPECT_EQ(refus.Corps, reservee);
    soutien::ReponseHTTP inscrite = l.Envoyer("POST", "/v0/auth/inscription", {}, inscription("zoe@exemple.fr"));
    ASSERT_EQ(inscrite.Statut, 201) << inscrite.Corps;
    zoe = soutien::CookieSession(inscrite).value_or("");
    // Zoé confirms her address and phone (the mail and SMS are outside this test).
    ASSERT_TRUE((*base)->Pool().Executer(Contexte{}.AvecDelai(30s),
                                         "UPDATE compte SET email_verifie = true, telephone_verifie = true "
                                         "WHERE email_principal = $1",
                                         std::string("zoe@exemple.fr")));
    EXPECT_EQ(l.Envoyer("POST", "/v0/espaces/rejoindre", cookie(zoe), rejoindre("RECETTE-ines")).Statut, 201);
  }
  {
    Lance l({url});
    const auto lignes = SansPrefixe(l.p.LignesJusqua("velkor-api sur", 120s));
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(l.Statut("GET", "/v0/auth/moi", cookie(marco)), 401);
    // Zoé joined the space of ines during the first start, so another teacher's code is tried
    // here: the 404 cannot be due to a membership she already has.
    soutien::ReponseHTTP code = l.Envoyer("POST", "/v0/espaces/rejoindre", cookie(zoe), rejoindre("RECETTE-marco"));
    EXPECT_EQ(code.Statut, 404);
    EXPECT_EQ(code.Corps, R"({"error":"code d'invitation invalide"})" "\n");
    soutien::ReponseHTTP refus =
        l.Envoyer("POST", "/v0/auth/inscription", {}, inscription("lea@recette.velkor.invalid"));
    EXPECT_EQ(refus.Statut, 400);
    EXPECT_EQ(refus.Corps, reservee);
    // An ordinary member's session outlives the mode.
    EXPECT_EQ(l.Statut("GET", "/v0/auth/moi", cookie(zoe)), 200);
  }
  auto n = (*base)->Pool().UneLigne(Contexte{}.AvecDelai(30s),
                                   "SELECT count(*) FROM compte WHERE email_principal LIKE '%@recette.velkor.invalid'");
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((*n)->Entier(0), 8);  // the personas only: neither sign-up made one
}

}  // namespace
