// The analysis routes over real sockets against a fake job service on 127.0.0.1, on both roots:
// exact answers, reuse and quota, every way the service can fail, the checks on the identifiers it
// answers with, and who may call the workers' catch-up.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/core.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "racine/porte_service.hpp"
#include "racine/transverse/analyses_routes.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/facade_analyses.hpp"
#include "tests/support/facade_de_test.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/magasin_inerte.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::FacadeDeTest;
using soutien::Navigateur;
using soutien::ReponseHTTP;
using Mode = soutien::FacadeDeTest::Mode;

constexpr std::string_view kSecretService = "secret-des-ouvriers-de-24-octets";
// What the dancer's routes answer when the service fails; the catch-up route uses a shorter text
// without the invitation to retry.
constexpr std::string_view kFacadeMuette = "le service d'analyse ne répond pas — réessaie dans un moment";

// The message is pasted in without escaping, so a caller whose text holds quotes must pass them
// already escaped, as the unknown-lane case does. The final newline is part of the exact body.
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

// Signs addresses that say what was signed, and fails on demand.
class MagasinQuiSigne final : public soutien::MagasinInerte {
 public:
  // The key, content type and lifetime are echoed in the address, so a test can check what was
  // signed by comparing the request the service received.
  std::expected<std::string, Erreur> URLDepot(const Contexte&, const std::string& cle, const std::string& type,
                                              std::chrono::seconds ttl) override {
    if (echoue || depotEchoue) { return std::unexpected(Erreur("signature impossible")); }
    return fmt::format("http://magasin.test/depot/{}?type={}&ttl={}", cle, type, ttl.count());
  }
  std::expected<std::string, Erreur> URLLecture(const Contexte&, const std::string& cle,
                                                std::chrono::seconds ttl) override {
    if (echoue) { return std::unexpected(Erreur("signature impossible")); }
    // Success with an empty address, a different path from the error above; the routes must refuse
    // both.
    if (vide) { return std::string(); }
    return fmt::format("http://magasin.test/lecture/{}?ttl={}", cle, ttl.count());
  }

  bool echoue = false;
  bool vide = false;
  // Fails upload addresses only, which separates the excerpt's address from the source's.
  bool depotEchoue = false;
};

// Fixture that puts a real server between test browsers and a fake analysis service. SetUp fills
// the configuration, starts the server with both groups of routes, then creates the accounts, the
// sessions and ana's video v. Tests act through HTTP, steer the fake through facade, and look into
// depot to check what was really recorded. No object store is configured at this level, so
// requests carry no addresses.
class AnalysesHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.adminEmails = {"admin@exemple.fr"};
    s.service = std::make_shared<const PorteService>(PorteService{std::string(kSecretService)});
    // The token gate and the service client are in place before Demarrer opens the server to
    // requests.
    armer();
    Demarrer([](Serveur& serveur, plateforme::Routeur& m) {
      enregistrerRoutesAnalyses(m, serveur);
      enregistrerRoutesRattrapageAnalyses(m, serveur);
    });
    ana = Creer("ana@exemple.fr", "Ana");
    bea = Creer("bea@exemple.fr", "Béa");
    admin = Creer("admin@exemple.fr", "Adèle", true);
    navAna = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<Navigateur>(ConnecterDirectement(bea.ID));
    v = video(ana.ID, "salsa");
  }
  // The client's bound is short here, so a stalled service fails the test quickly.
  void armer() {
    plateforme::ParametresHttp p = facadeHTTP::parametresParDefaut();
    p.DelaiTotal = 800ms;
    // The token must match the one the fake is built with below, and it is the one expected in the
    // Authorization header the service receives.
    s.analyses = std::make_unique<facadeHTTP>(facade.Base(), "jeton-de-la-facade", p);
  }
  std::string video(const std::string& compte, std::string danse = "") {
    return depot
        ->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier", .Danse = std::move(danse)})
        .value()
        .ID;
  }
  // Routes speak encoded identifiers while the store and the service use the bare UUID; tests
  // convert only at the HTTP edge.
  static std::string pub(const std::string& uuid) { return EncoderID(Domaine::Video, uuid); }
  ReponseHTTP demander(Navigateur& n, const std::string& videoID, std::string_view corps) {
    return n.Envoyer("POST", "/v0/videos/" + pub(videoID) + "/analyses", corps);
  }
  // Writes a trace straight into the store, with no job behind it in the fake service. That makes
  // it possible to build up quota counts or a newer trace without calling the service. No date is
  // given, so the trace counts as made now.
  void tracer(const std::string& id, const std::string& compte, const std::string& videoID, std::string origine) {
    ASSERT_TRUE(depot->CreerAnalyse(
        ctx,
        {.ID = id, .CompteID = compte, .VideoID = videoID, .Lanes = {"transcript"}, .Origine = std::move(origine)}));
  }

  FacadeDeTest facade{"jeton-de-la-facade"};
  Compte ana{}, bea{}, admin{};
  std::unique_ptr<Navigateur> navAna{}, navBea{};
  std::string v{};
};

TEST_P(AnalysesHTTP, UneDemandeCreeLeJobEtSaTraceEtLaConsultationLitLeService) {
  // The spaces around the vocabulary are there to show that it is trimmed before being sent on.
  ReponseHTTP r = demander(*navAna, v, R"({"lanes": ["transcript", "beats"], "vocabulaire": "  salsa cubaine "})");
  ASSERT_EQ(r.Statut, 202) << r.Corps;
  json::object vue = json::parse(r.Corps).as_object();
  const std::string job(vue.at("id").as_string());
  EXPECT_EQ(job, "job_00000001");
  // Only cree_le is taken from the answer itself, since it depends on the clock; the rest of the
  // body is compared byte for byte, key order and final newline included.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"cree_le":{},"id":"job_00000001","lanes":["transcript","beats"],)"
                                 R"("maj_le":"2026-12-15T08:00:01.5Z","statut":"pending","video_id":"{}"}})",
                                 json::serialize(vue.at("cree_le")), pub(v)) +
                         "\n");

  // What the service received: the bare UUID, the lanes as sent, the trimmed vocabulary, the
  // token; no addresses without an object store.
  auto appels = facade.Appels();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].Cible, "/v0/jobs");
  EXPECT_EQ(appels[0].Autorisation, "Bearer jeton-de-la-facade");
  EXPECT_EQ(appels[0].TypeContenu, "application/json");
  // Compared as parsed JSON, so the order of the keys sent to the service does not matter here.
  EXPECT_EQ(json::parse(appels[0].Corps),
            json::parse(
                fmt::format(R"({{"video_id":"{}","lanes":["transcript","beats"],"vocabulaire":"salsa cubaine"}})", v)));
  auto trace = depot->AnalyseParID(ctx, job).value();
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->CompteID, ana.ID);
  EXPECT_EQ(trace->Origine, "personne");

  // The list is built from the stored traces alone, which is why it carries neither statut nor
  // maj_le.
  ReponseHTTP liste = navAna->Envoyer("GET", "/v0/videos/" + pub(v) + "/analyses");
  EXPECT_EQ(liste.Statut, 200);
  EXPECT_EQ(liste.Corps, fmt::format(R"({{"analyses":[{{"cree_le":{},"id":"{}","lanes":["transcript","beats"],)"
                                     R"("video_id":"{}"}}]}})",
                                     json::serialize(vue.at("cree_le")), job, pub(v)) +
                             "\n");

  // Results and an error message can come together; the view must pass both on, with the results
  // nested unchanged.
  facade.DefinirJob(job, "done", {"transcript", "beats"}, R"({"mots":["un","deux"],"n":2.5})", "presque");
  ReponseHTTP lu = navAna->Envoyer("GET", "/v0/analyses/" + job);
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(lu.Corps, fmt::format(R"({{"cree_le":{},"erreur":"presque","id":"{}","lanes":["transcript","beats"],)"
                                  R"("maj_le":"2026-12-15T08:00:01.5Z","resultats":{{"mots":["un","deux"],"n":2.5}},)"
                                  R"("statut":"done","video_id":"{}"}})",
                                  json::serialize(vue.at("cree_le")), job, pub(v)) +
                          "\n");
  // The service forgot it: the trace stays, the view invites a new run.
  facade.Oublier(job);
  lu = navAna->Envoyer("GET", "/v0/analyses/" + job);
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(json::parse(lu.Corps).at("statut"), "inconnu");
  EXPECT_EQ(json::parse(lu.Corps).at("erreur"), "la façade ne connaît plus cette analyse — relance-la");
  // The date of the last update comes from the service, so it disappears along with the job.
  EXPECT_FALSE(json::parse(lu.Corps).as_object().contains("maj_le"));
}

TEST_P(AnalysesHTTP, LesDemandesMalFormeesSontRefuseesAvantLeService) {
  struct Cas {
    const char* corps;
    const char* message;
  };
  // A missing, empty or null lanes gets the message listing the choices, while a wrong type counts
  // as an unreadable body. Lane names are case-sensitive, and the first unknown one is reported:
  // "Transcript", not "zut".
  for (const Cas& c : std::vector<Cas>{
           {"pas du json", "corps illisible"},
           {R"({"lanes": "transcript"})", "corps illisible"},
           {"{}", "lanes est requis (transcript, moments, beats, extrait)"},
           {R"({"lanes": []})", "lanes est requis (transcript, moments, beats, extrait)"},
           {R"({"lanes": null})", "lanes est requis (transcript, moments, beats, extrait)"},
           {R"({"lanes": ["beats", "Transcript", "zut"]})", R"(lane inconnue : \"Transcript\")"},
       }) {
    ReponseHTTP r = demander(*navAna, v, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_EQ(facade.Creations(), 0);
  // Another account's video, a missing one and another domain's identifier: the same 404.
  for (const std::string& id : {pub(video(bea.ID)), pub("00000000-0000-4000-8000-000000000000"),
                                EncoderID(Domaine::Compte, v)}) {
    // The body is valid, so the 404 can only come from the identifier. A single answer for all
    // three keeps a caller from learning that another account's video exists.
    ReponseHTTP r = navAna->Envoyer("POST", "/v0/videos/" + id + "/analyses", R"({"lanes":["beats"]})");
    EXPECT_EQ(r.Statut, 404) << id;
    EXPECT_EQ(r.Corps, erreur("vidéo introuvable"));
  }
  // The same lane twice is two lanes, sent as such.
  ASSERT_EQ(demander(*navAna, v, R"({"lanes": ["transcript", "transcript"]})").Statut, 202);
  EXPECT_EQ(facade.DerniereCreation().at("lanes"), json::parse(R"(["transcript","transcript"])"));
}

TEST_P(AnalysesHTTP, UnJobVivantQuiCouvreLesLanesEstRepris) {
  struct Cas {
    const char* statut;
    std::vector<std::string> lanesDuJob;
    const char* demande;
    bool repris;
  };
  // A job is taken up again when its status is exactly pending, running or done and its lanes
  // include all those asked for. The third case is live but lacks "beats", the fourth covers it
  // but has failed, and "Running" with a capital is not a known live status.
  for (const Cas& c : std::vector<Cas>{
           {"running", {"transcript", "beats"}, R"({"lanes": ["beats"]})", true},
           {"done", {}, R"({"lanes": ["transcript", "beats"]})", true},  // no lanes in the job: the trace's
           {"pending", {"transcript"}, R"({"lanes": ["beats"]})", false},
           {"failed", {"transcript", "beats"}, R"({"lanes": ["beats"]})", false},
           {"Running", {"transcript", "beats"}, R"({"lanes": ["beats"]})", false},
       }) {
    // An account per case, so the hourly quota never steps in.
    const Compte danseuse = Creer(fmt::format("danseuse{}@exemple.fr", facade.Creations()));
    Navigateur nav = ConnecterDirectement(danseuse.ID);
    const std::string w = video(danseuse.ID);
    ReponseHTTP premier = demander(nav, w, R"({"lanes": ["transcript", "beats"]})");
    ASSERT_EQ(premier.Statut, 202);
    const std::string job(json::parse(premier.Corps).at("id").as_string());
    // Set after the first request, so the second one finds the job in the state under test.
    facade.DefinirJob(job, c.statut, c.lanesDuJob);
    const int avant = facade.Creations();
    ReponseHTTP d = demander(nav, w, c.demande);
    ASSERT_EQ(d.Statut, 202) << c.statut << " " << d.Corps;
    EXPECT_EQ(json::parse(d.Corps).at("id") == json::value(job), c.repris) << c.statut;
    // A reused job shows its current status at the service; a new one starts as pending.
    EXPECT_EQ(json::parse(d.Corps).at("statut"), json::value(c.repris ? c.statut : "pending")) << c.statut;
    EXPECT_EQ(facade.Creations() - avant, c.repris ? 0 : 1) << c.statut;
    // Reuse adds no trace, so it uses up none of the quota either.
    EXPECT_EQ(depot->AnalysesDeVideo(ctx, w).value().size(), c.repris ? 1u : 2u) << c.statut;
  }
  // Only the newest trace counts: an older live job covering the lanes is not looked for.
  const std::string w = video(ana.ID);
  ReponseHTTP ancien = demander(*navAna, w, R"({"lanes": ["beats"]})");
  const std::string vieux(json::parse(ancien.Corps).at("id").as_string());
  facade.DefinirJob(vieux, "running", {"beats"});
  // The fake service knows nothing of this job, so the newest trace offers nothing to take up and
  // a new job is created although vieux is still running.
  tracer("job_plus_recent", ana.ID, w, "rattrapage");
  ReponseHTTP d = demander(*navAna, w, R"({"lanes": ["beats"]})");
  ASSERT_EQ(d.Statut, 202);
  EXPECT_NE(json::parse(d.Corps).at("id"), json::value(vieux));
}

TEST_P(AnalysesHTTP, LeQuotaNeCompteQueCeQuUnePersonneADemande) {
  const std::string w = video(ana.ID);
  // Twenty catch-up traces, far above the hourly limit, must count for nothing; the two personal
  // ones leave exactly one place.
  for (int i = 0; i < 20; ++i) { tracer(fmt::format("job_r{}", i), ana.ID, w, "rattrapage"); }
  for (int i = 0; i < 2; ++i) { tracer(fmt::format("job_p{}", i), ana.ID, w, "personne"); }
  ASSERT_EQ(demander(*navAna, v, R"({"lanes": ["moments"]})").Statut, 202);  // the third of the hour
  // A failed job cannot be reused. Left pending, it would cover the same lanes and the next
  // request would be answered from it instead of meeting the quota.
  facade.DefinirJob("job_00000001", "failed");
  ReponseHTTP r = demander(*navAna, v, R"({"lanes": ["moments"]})");
  EXPECT_EQ(r.Statut, 429);
  EXPECT_EQ(r.Corps, R"({"code":"quota_analyses","error":"Beaucoup d'analyses d'un coup — la prochaine sera )"
                     R"(possible d'ici une heure."})" "\n");
  // Ten more traces bring the personal total to 2 + 1 + 10 = 13. Both the hourly and the daily
  // limits are then exceeded, and the daily message has to win, since waiting an hour would not
  // help.
  for (int i = 2; i < 12; ++i) { tracer(fmt::format("job_p{}", i), ana.ID, w, "personne"); }
  r = demander(*navAna, v, R"({"lanes": ["moments"]})");
  EXPECT_EQ(r.Statut, 429);
  EXPECT_EQ(r.Corps, R"({"code":"quota_analyses","error":"Beaucoup d'analyses aujourd'hui — les prochaines seront )"
                     R"(possibles demain."})" "\n");
  // The refused requests never reached the service: only the accepted one was created there.
  EXPECT_EQ(facade.Creations(), 1);
  // Another account's count is its own.
  EXPECT_EQ(demander(*navBea, video(bea.ID), R"({"lanes": ["moments"]})").Statut, 202);
}

TEST_P(AnalysesHTTP, UnServiceQuiEchoueCaleOuRedirigeDonne502EtRienNEstTrace) {
  FacadeDeTest ailleurs;  // where a redirect points: it must never be called
  struct Cas {
    const char* quoi;
    Mode mode;
    int statut;
    std::string corps;
    int attendu;
    std::string message;
  };
  const std::string cible = ailleurs.Base();
  // Only a 400 is passed on as the caller's own mistake; a 401 concerns the server's token, so the
  // dancer sees the same 502 as for an outage. The identifier cases matter because the identifier
  // is stored and later used in paths: it needs the job_ prefix, a bounded length and no path
  // characters. A job for another video or an unreadable date also invalidates the whole answer.
  for (const Cas& c : std::vector<Cas>{
           {"500", Mode::Statut, 500, "", 502, std::string(kFacadeMuette)},
           {"401", Mode::Statut, 401, "", 502, std::string(kFacadeMuette)},
           {"400", Mode::Statut, 400, "", 400, "la façade refuse cette demande"},
           {"redirection", Mode::Rediriger, 307, cible, 502, std::string(kFacadeMuette)},
           {"corps illisible", Mode::CorpsBrut, 0, "{pas du json", 502, std::string(kFacadeMuette)},
           {"identifiant sans préfixe", Mode::CorpsBrut, 0, R"({"id":"42","status":"pending"})", 502,
            std::string(kFacadeMuette)},
           {"identifiant vide", Mode::CorpsBrut, 0, R"({"status":"pending"})", 502, std::string(kFacadeMuette)},
           {"identifiant qui sort du chemin", Mode::CorpsBrut, 0, R"({"id":"job_/../../admin","status":"pending"})",
            502, std::string(kFacadeMuette)},
           {"identifiant trop long", Mode::CorpsBrut, 0, R"({"id":"job_)" + std::string(200, 'a') + R"("})", 502,
            std::string(kFacadeMuette)},
           {"job d'une autre vidéo", Mode::CorpsBrut, 0,
            R"({"id":"job_ab","video_id":"00000000-0000-4000-8000-000000000000","status":"pending"})", 502,
            std::string(kFacadeMuette)},
           {"date illisible", Mode::CorpsBrut, 0, R"({"id":"job_ab","updated_at":"hier"})", 502,
            std::string(kFacadeMuette)},
       }) {
    // The fake keeps this behaviour until the next call to Repondre, so the cases do not mix.
    facade.Repondre(c.mode, c.statut, c.corps);
    ReponseHTTP r = demander(*navAna, v, R"({"lanes": ["beats"]})");
    EXPECT_EQ(r.Statut, c.attendu) << c.quoi << " " << r.Corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.quoi;
  }
  // Also what lets the loop run to its end: eleven requests go through under an hourly limit of
  // three, so a failure that left a trace would soon turn the later cases into 429.
  EXPECT_TRUE(depot->AnalysesDeVideo(ctx, v).value().empty());
  // Following the redirect would hand the service token to another host.
  EXPECT_TRUE(ailleurs.Appels().empty()) << "le jeton a suivi la redirection";

  // A service that accepts the connection and never answers: 502 within the client's bound.
  facade.Repondre(Mode::Bloquer);
  // A steady clock, so an adjustment of the system time cannot distort the measured duration.
  const auto debut = std::chrono::steady_clock::now();
  ReponseHTTP r = demander(*navAna, v, R"({"lanes": ["beats"]})");
  EXPECT_EQ(r.Statut, 502);
  EXPECT_EQ(r.Corps, erreur(kFacadeMuette));
  // Much wider than the 800 ms bound, to leave room for a slow machine while still catching a
  // request with no timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 4s);
  // Ends the blocking, so the fake does not stay stuck on the request it is holding.
  facade.Liberer();
}

TEST_P(AnalysesHTTP, LaConsultationEchoueEn502QuandLeServiceEchoue) {
  FacadeDeTest ailleurs;
  // Created while the service still answers normally, so the failures below concern reading alone.
  ReponseHTTP d = demander(*navAna, v, R"({"lanes": ["beats"]})");
  ASSERT_EQ(d.Statut, 202);
  const std::string job(json::parse(d.Corps).at("id").as_string());
  struct Cas {
    const char* quoi;
    Mode mode;
    int statut;
    std::string corps;
  };
  // An answer about a job other than the one asked for is refused, or one job's results could be
  // shown under another's identifier. "[]" is valid JSON but not an object. The blocking case
  // comes last and is released after the loop.
  for (const Cas& c : std::vector<Cas>{{"500", Mode::Statut, 500, ""},
                                       {"redirection", Mode::Rediriger, 302, ailleurs.Base()},
                                       {"un autre job", Mode::CorpsBrut, 0, R"({"id":"job_autre","status":"done"})"},
                                       {"illisible", Mode::CorpsBrut, 0, "[]"},
                                       {"calé", Mode::Bloquer, 0, ""}}) {
    facade.Repondre(c.mode, c.statut, c.corps);
    ReponseHTTP r = navAna->Envoyer("GET", "/v0/analyses/" + job);
    EXPECT_EQ(r.Statut, 502) << c.quoi;
    EXPECT_EQ(r.Corps, erreur(kFacadeMuette)) << c.quoi;
  }
  facade.Liberer();
  EXPECT_TRUE(ailleurs.Appels().empty());
}

// A service that hands out again an identifier it gave another account's job never lets the
// second account reach the first one's job.
TEST_P(AnalysesHTTP, UnIdentifiantReutiliseNOuvrePasLeJobDUnAutreCompte) {
  ReponseHTTP d = demander(*navAna, v, R"({"lanes": ["beats"]})");
  ASSERT_EQ(d.Statut, 202);
  const std::string job(json::parse(d.Corps).at("id").as_string());
  // The results carry a recognisable word, so a leak into bea's answer would show.
  facade.DefinirJob(job, "done", {"beats"}, R"({"secret":"d'Ana"})");

  const std::string w = video(bea.ID);
  // Makes the fake hand out ana's identifier for the next job it creates.
  facade.ProchainID(job);
  CaptureJournal journal;
  ReponseHTTP r = demander(*navBea, w, R"({"lanes": ["beats"]})");
  // The clash is reported like any service failure, which does not reveal that the identifier is
  // already taken.
  EXPECT_EQ(r.Statut, 502);
  EXPECT_EQ(r.Corps, erreur(kFacadeMuette));
  EXPECT_EQ(r.Corps.find("secret"), std::string::npos);
  // The existing trace must keep its owner and its video: the second creation may neither
  // overwrite nor move it.
  auto trace = depot->AnalyseParID(ctx, job).value();
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->CompteID, ana.ID);
  EXPECT_EQ(trace->VideoID, v);
  EXPECT_TRUE(depot->AnalysesDeVideo(ctx, w).value().empty());

  // Reading it: the same 404 as for a job that does not exist, or an identifier of another form.
  for (const std::string& id : {job, std::string("job_inexistant"), std::string("00000001"), std::string("job_"),
                                std::string("tache_00000001")}) {
    ReponseHTTP lu = navBea->Envoyer("GET", "/v0/analyses/" + id);
    EXPECT_EQ(lu.Statut, 404) << id;
    EXPECT_EQ(lu.Corps, erreur("analyse introuvable")) << id;
  }
  // The same identifier for the same account and video is that trace again.
  facade.ProchainID(job);
  // The job was done and covered "beats", so it would have been reused without a creation; marking
  // it failed forces a new one, which receives the same identifier.
  facade.DefinirJob(job, "failed");
  ReponseHTTP encore = demander(*navAna, v, R"({"lanes": ["beats"]})");
  EXPECT_EQ(encore.Statut, 202);
  EXPECT_EQ(json::parse(encore.Corps).at("id"), json::value(job));
  // Recording the same identifier again for the same account and video yields the existing trace,
  // not a second row.
  EXPECT_EQ(depot->AnalysesDeVideo(ctx, v).value().size(), 1u);
}

TEST_P(AnalysesHTTP, SansServiceLesRoutesDisentQuElleNeSontPasConfigurees) {
  // Sent without a session: this route answers anyone, and lists the lanes in alphabetical order.
  ReponseHTTP infos = http->Envoyer("GET", "/v0/analyses").value();
  EXPECT_EQ(infos.Corps, R"({"actif":true,"lanes":["beats","extrait","moments","transcript"]})" "\n");
  tracer("job_0a", ana.ID, v, "personne");
  // Removed while the server is running: the same GET then answers differently, so the routes look
  // at the configuration on each request instead of keeping the value seen at start-up.
  s.analyses.reset();
  infos = http->Envoyer("GET", "/v0/analyses").value();
  EXPECT_EQ(infos.Statut, 200);
  EXPECT_EQ(infos.Corps, R"({"actif":false,"lanes":["beats","extrait","moments","transcript"]})" "\n");
  const std::string non = erreur("analyse non configurée sur ce déploiement");
  // The body is not JSON, yet the answer is about the configuration: that check comes before
  // parsing.
  EXPECT_EQ(demander(*navAna, v, "pas même lu").Corps, non);
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/analyses/job_0a").Corps, non);
  // The owner check comes first: another account's trace is still 404.
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/analyses/job_0a").Statut, 404);
  // Listing needs only the stored traces, so it keeps working without a service.
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/videos/" + pub(v) + "/analyses").Statut, 200);
  soutien::EnTetesHTTP jeton{{"Authorization", "Bearer " + std::string(kSecretService)}};
  ReponseHTTP demande = http->Envoyer("POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander", jeton).value();
  EXPECT_EQ(demande.Statut, 501);
  EXPECT_EQ(demande.Corps, non);
  ReponseHTTP lot = http->Envoyer("GET", "/v0/admin/videos/analyses-a-faire", jeton).value();
  // The queue answers 200 even with no service, with a message and a dormant state a worker can
  // read, while asking for a job gives 501.
  EXPECT_EQ(lot.Statut, 200);
  EXPECT_EQ(lot.Corps, R"({"message":"La voie d'analyse n'est pas configurée : aucun job ne peut partir.",)"
                       R"("restantes":0,"travaux":[],"voie":"dormante"})" "\n");
  EXPECT_EQ(facade.Creations(), 0);
}

TEST_P(AnalysesHTTP, LeRattrapageRefuseQuiNApporteNiLeJetonNiUneSessionDAdministrateur) {
  struct Appelant {
    const char* quoi;
    soutien::EnTetesHTTP entetes;
    int statut;
    std::string corps;
  };
  const std::string jetonAna = navAna->Jeton(), jetonAdmin = ConnecterDirectement(admin.ID).Jeton();
  const std::string secret(kSecretService);
  std::string presque = secret;
  // Flips the lowest bit of the last character: the length and everything before it still match,
  // so a comparison that stops early or checks only a prefix would accept it.
  presque.back() ^= 1;
  // 401 means nobody was recognised, 403 that a session was recognised but is not an
  // administrator's. In the last case the wrong token does not end the check: the cookie is still
  // examined, which gives 403 rather than 401.
  for (const Appelant& a : std::vector<Appelant>{
           {"personne", {}, 401, erreur("non connecté")},
           {"jeton faux", {{"Authorization", "Bearer " + presque}}, 401, erreur("non connecté")},
           {"jeton en trois morceaux", {{"Authorization", "Bearer " + secret + " x"}}, 401, erreur("non connecté")},
           {"autre schéma", {{"Authorization", "Basic " + secret}}, 401, erreur("non connecté")},
           {"session d'une danseuse", {{"Cookie", "velkor_session=" + jetonAna}}, 403,
            erreur("accès réservé à l'administration")},
           {"jeton faux et session d'une danseuse",
            {{"Authorization", "Bearer " + presque}, {"Cookie", "velkor_session=" + jetonAna}}, 403,
            erreur("accès réservé à l'administration")},
       }) {
    // Both routes are tried with every caller, so neither can be left outside the gate.
    for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/v0/admin/videos/analyses-a-faire"},
             {"POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander"}}) {
      ReponseHTTP r = http->Envoyer(methode, chemin, a.entetes).value();
      EXPECT_EQ(r.Statut, a.statut) << a.quoi << " " << chemin;
      EXPECT_EQ(r.Corps, a.corps) << a.quoi << " " << chemin;
    }
  }
  EXPECT_EQ(facade.Creations(), 0);
  // Either proof is enough on its own. The scheme is read without regard to case and extra spaces
  // are tolerated, while the token itself must match exactly.
  for (const soutien::EnTetesHTTP& e : std::vector<soutien::EnTetesHTTP>{
           {{"Authorization", "bearer  " + secret}}, {{"Cookie", "velkor_session=" + jetonAdmin}}}) {
    EXPECT_EQ(http->Envoyer("GET", "/v0/admin/videos/analyses-a-faire", e).value().Statut, 200);
    EXPECT_EQ(http->Envoyer("POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander", e).value().Statut, 202);
  }
}

TEST_P(AnalysesHTTP, UneDemandeDeRattrapageTraceLeJobAuNomDuProprietaire) {
  soutien::EnTetesHTTP jeton{{"Authorization", "Bearer " + std::string(kSecretService)}};
  ReponseHTTP r = http->Envoyer("POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander", jeton).value();
  ASSERT_EQ(r.Statut, 202) << r.Corps;
  // The caller sends no lanes: the route sets them itself and marks the job's origin as catch-up.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"job_00000001","lanes":["transcript","beats"],"origine":"rattrapage",)"
                                 R"("statut":"pending","video_id":"{}"}})",
                                 pub(v)) +
                         "\n");
  // The video's dance is the vocabulary; no source without an object store.
  EXPECT_EQ(json::serialize(facade.DerniereCreation()),
            fmt::format(R"({{"video_id":"{}","lanes":["transcript","beats"],"vocabulaire":"salsa"}})", v));
  auto trace = depot->AnalyseParID(ctx, "job_00000001").value();
  ASSERT_TRUE(trace);
  // The trace is filed under the video's owner although a worker made the request; otherwise ana
  // could not read the job below.
  EXPECT_EQ(trace->CompteID, ana.ID);
  EXPECT_EQ(trace->Origine, "rattrapage");
  // The owner still sees it among the video's analyses, and it costs nothing of her quota.
  EXPECT_EQ(depot->AnalysesDuCompteDepuis(ctx, ana.ID, {}).value(), 0);
  ReponseHTTP lu = navAna->Envoyer("GET", "/v0/analyses/job_00000001");
  EXPECT_EQ(lu.Statut, 200);

  // An unknown video, an identifier that cannot be decoded and one from another domain give the
  // same 404.
  for (const std::string& id : {pub("00000000-0000-4000-8000-000000000000"), std::string("vid_pasunuuid"),
                                EncoderID(Domaine::Compte, v)}) {
    ReponseHTTP inconnue = http->Envoyer("POST", "/v0/admin/videos/" + id + "/analyse/demander", jeton).value();
    EXPECT_EQ(inconnue.Statut, 404) << id;
    EXPECT_EQ(inconnue.Corps, erreur("vidéo inconnue")) << id;
  }
  // The service refusing is a 502 here, whatever its reason.
  facade.Repondre(Mode::Statut, 400);
  ReponseHTTP refus = http->Envoyer("POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander", jeton).value();
  EXPECT_EQ(refus.Statut, 502);
  EXPECT_EQ(refus.Corps, erreur("le service d'analyse ne répond pas"));
}

// With an object store: the signed addresses the service receives, the copies that have not
// arrived, a store that cannot sign, and the catch-up queue.
class AnalysesAvecMagasin : public AnalysesHTTP {
 protected:
  void SetUp() override {
    auto m = std::make_unique<MagasinQuiSigne>();
    // Kept before ownership moves to the configuration, so tests can still switch the failures on
    // and off.
    magasin = m.get();
    s.stockage = std::move(m);
    // Called last: the base starts the server, and the object store has to be in place by then.
    AnalysesHTTP::SetUp();
  }
  // The working copy arrived `age` ago, or is only reserved.
  void deposer(const std::string& id, std::chrono::seconds age, bool arrivee = true) {
    // The key is built from the owner and the video, so the video must already exist. The
    // excerpt's upload address is expected in the same folder.
    video::ObjetVideo o{.Cle = "u/" + depot->VideoParID(ctx, id).value()->CompteID + "/" + id + "/travail.mp4",
                        .TypeContenu = "video/mp4",
                        .TailleOctets = 10};
    // Left unset, the record only reserves the place, and the routes treat the video as having no
    // bytes.
    if (arrivee) { o.DeposeLe = std::chrono::system_clock::now() - age; }
    ASSERT_TRUE(depot->MajObjetVideo(ctx, id, o));
  }
  // Calls as a worker, with the service token and no session.
  ReponseHTTP ouvrier(std::string_view methode, const std::string& chemin) {
    return http->Envoyer(methode, chemin, {{"Authorization", "Bearer " + std::string(kSecretService)}}).value();
  }
  // Not owned: it points into the configuration's object store and is valid only as long as that
  // one is not replaced.
  MagasinQuiSigne* magasin = nullptr;
};

TEST_P(AnalysesAvecMagasin, LeServiceRecoitLaSourceEtLAdresseDeLExtrait) {
  // Without an arrived copy the request would stop at 409 and the service would receive nothing.
  deposer(v, 1h);
  ASSERT_EQ(demander(*navAna, v, R"({"lanes": ["beats", "extrait"]})").Statut, 202);
  json::object corps = facade.DerniereCreation();
  const std::string dossier = "u/" + ana.ID + "/" + v;
  // 43200 seconds is twelve hours, for the source and the upload address alike.
  EXPECT_EQ(corps.at("source_url"), json::value("http://magasin.test/lecture/" + dossier + "/travail.mp4?ttl=43200"));
  EXPECT_EQ(corps.at("depot_url"),
            json::value("http://magasin.test/depot/" + dossier + "/extrait.mp4?type=video/mp4&ttl=43200"));
  // Without "extrait", no upload address is sent at all.
  facade.DefinirJob("job_00000001", "failed");
  ASSERT_EQ(demander(*navAna, v, R"({"lanes": ["moments"]})").Statut, 202);
  EXPECT_FALSE(facade.DerniereCreation().contains("depot_url"));
  EXPECT_TRUE(facade.DerniereCreation().contains("source_url"));
}

TEST_P(AnalysesAvecMagasin, SansOctetsArrivesOuSansSignatureRienNePart) {
  // One video has a reserved copy, the other no record at all; both must stop at the same 409, the
  // dancer's message telling her what to do and the worker's stating the fact.
  const std::string reservee = video(ana.ID), absente = video(ana.ID);
  deposer(reservee, 0s, false);
  for (const std::string& id : {reservee, absente}) {
    ReponseHTTP r = demander(*navAna, id, R"({"lanes": ["beats"]})");
    EXPECT_EQ(r.Statut, 409);
    EXPECT_EQ(r.Corps, erreur("cette vidéo n'est pas encore sauvegardée en ligne — elle part dès que tu as du réseau, "
                              "réessaie ensuite"));
    ReponseHTTP rattrapage = ouvrier("POST", "/v0/admin/videos/" + pub(id) + "/analyse/demander");
    EXPECT_EQ(rattrapage.Statut, 409);
    EXPECT_EQ(rattrapage.Corps, erreur("cette vidéo n'a pas d'octets dans le magasin — rien à analyser"));
  }
  deposer(v, 1h);
  // The first pass makes signing fail (echoue true, vide false), the second makes it succeed with
  // an empty address; the answers must be the same.
  for (bool vide : {false, true}) {
    magasin->echoue = !vide;
    magasin->vide = vide;
    EXPECT_EQ(demander(*navAna, v, R"({"lanes": ["beats"]})").Corps,
              erreur("le stockage ne répond pas — réessaie dans un moment"));
    EXPECT_EQ(ouvrier("POST", "/v0/admin/videos/" + pub(v) + "/analyse/demander").Corps,
              erreur("le stockage ne répond pas"));
  }
  // The excerpt's address failing stops the request too; without "extrait" it is not asked for.
  magasin->vide = false;
  magasin->echoue = false;
  // Reading can be signed again and only the upload address fails, so the error can come from
  // nothing but the excerpt.
  magasin->depotEchoue = true;
  EXPECT_EQ(demander(*navAna, v, R"({"lanes": ["extrait"]})").Corps,
            erreur("le stockage ne répond pas — réessaie dans un moment"));
  // Counted before the last request: none of the refusals above reached the service.
  EXPECT_EQ(facade.Creations(), 0);
  // Upload signing is still broken here, which shows that it is not attempted when "extrait" is
  // not asked for.
  EXPECT_EQ(demander(*navAna, v, R"({"lanes": ["beats"]})").Statut, 202);
}

TEST_P(AnalysesAvecMagasin, LaFileDuRattrapageSuitLesArriveesEtSeVideParLesTraces) {
  auto avecDuree = [&](const std::string& compte, double duree) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "t", .Source = "fichier", .DureeS = duree}).value().ID;
  };
  const std::string w = avecDuree(bea.ID, 12.5), x = avecDuree(ana.ID, 30), y = video(ana.ID), reservee = video(ana.ID);
  deposer(v, 1h);
  deposer(w, 3h);
  deposer(x, 2h);
  // The oldest arrival, which would head the list if the trace on "beats" below did not remove it.
  deposer(y, 4h);
  deposer(reservee, 0s, false);
  // A trace sharing one lane takes the video out; one on other lanes does not.
  ASSERT_TRUE(
      depot->CreerAnalyse(ctx, {.ID = "job_y", .CompteID = ana.ID, .VideoID = y, .Lanes = {"moments", "beats"}}));
  ASSERT_TRUE(depot->CreerAnalyse(ctx, {.ID = "job_x", .CompteID = ana.ID, .VideoID = x, .Lanes = {"extrait"}}));
  auto ids = [&](std::string_view requete) {
    ReponseHTTP r = ouvrier("GET", "/v0/admin/videos/analyses-a-faire" + std::string(requete));
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    std::vector<std::string> lus;
    // Held in a local because the loop walks an array inside it; a temporary could be destroyed
    // before the loop ends.
    const json::value lu = json::parse(r.Corps);
    for (const auto& t : lu.at("travaux").as_array()) { lus.push_back(std::string(t.at("video_id").as_string())); }
    return lus;
  };
  // The arrivals left are 3 h, 2 h and 1 h old, hence w, x, v: y has its trace and reservee has no
  // bytes.
  EXPECT_EQ(ids(""), (std::vector<std::string>{pub(w), pub(x), pub(v)}));
  EXPECT_EQ(ids("?limite=2"), (std::vector<std::string>{pub(w), pub(x)}));
  // A limit above the number of waiting videos is accepted and simply returns them all.
  EXPECT_EQ(ids("?limite=500").size(), 3u);
  // Zero is refused here, although the store itself accepts it and returns an empty list.
  for (const char* mauvaise : {"?limite=0", "?limite=-1", "?limite=dix"}) {
    EXPECT_EQ(ouvrier("GET", std::string("/v0/admin/videos/analyses-a-faire") + mauvaise).Corps,
              erreur("limite doit être un entier positif"));
  }
  ReponseHTTP lot = ouvrier("GET", "/v0/admin/videos/analyses-a-faire?limite=2");
  // The total is the sum of the listed durations, 12.5 + 30 = 42.5, and a whole number is written
  // without decimals.
  EXPECT_EQ(lot.Corps, fmt::format(R"({{"duree_totale_s":42.5,"lanes":["transcript","beats"],"travaux":[)"
                                   R"({{"duree_s":12.5,"lanes":["transcript","beats"],"video_id":"{}"}},)"
                                   R"({{"duree_s":30,"lanes":["transcript","beats"],"video_id":"{}"}}]}})",
                                   pub(w), pub(x)) +
                           "\n");
  // Each catch-up job takes its video out of the next list.
  ASSERT_EQ(ouvrier("POST", "/v0/admin/videos/" + pub(w) + "/analyse/demander").Statut, 202);
  EXPECT_EQ(ids(""), (std::vector<std::string>{pub(x), pub(v)}));
  // The job belongs to bea, owner of w, not to the worker who asked for it.
  EXPECT_EQ(depot->AnalyseParID(ctx, "job_00000001").value()->CompteID, bea.ID);
  s.analyses.reset();
  // Two videos, x and v, are still waiting, yet the count is 1: restantes is cut to the requested
  // limit.
  EXPECT_EQ(json::parse(ouvrier("GET", "/v0/admin/videos/analyses-a-faire?limite=1").Corps).at("restantes"), 1);
}

// A derived fixture does not inherit the base suite's tests, so each suite needs its own
// instantiation; the tests of AnalysesHTTP are not run again with an object store.
INSTANTIATE_TEST_SUITE_P(Racines, AnalysesAvecMagasin,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// The suffix comes from the root's name, so a failure shows which store it happened on.
INSTANTIATE_TEST_SUITE_P(Racines, AnalysesHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
