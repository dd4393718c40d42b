// The application routes on both roots, with the request clock set by the test: exact answers,
// the refusals in their order, the 48 hours to the second, who may answer or withdraw what, and
// foreign identifiers answering each route's 404.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/socle/identifiants.hpp"
#include "racine/cablage/annonces.hpp"
#include "racine/cablage/candidatures.hpp"
#include "tests/coeur/coeur_http.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::texte;
using Instant = std::chrono::system_clock::time_point;

// Drives the application routes over HTTP as an organiser and two candidates, comparing whole
// answer bodies as text. The fixture starts the server on a clock frozen at kT0, signs the three
// members in and publishes one announcement that the tests apply to. From there a test moves time
// with Figer, sends requests through the three browsers and now and then reads the store directly,
// to tell what was written from what is worked out on reading. The clock is shared with the
// server's handlers, so a Figer call must come before the request it is meant to affect.
const std::string kUUID = "00000000-0000-4000-8000-000000000000";

// Holds the three members, their browsers and the shared announcement, plus builders for the paths
// and bodies expected. The view builders repeat the server's rules by hand, such as the 48-hour
// deadline, so a change of rule in the server shows up as a text difference.
class CandidaturesHTTP : public coeur_http::RencontresHTTP {
 protected:
  // The order matters: the server must be running and kT0 set before publier, because the
  // announcement's slot is placed at kT0 + 72 h, and the browser, video and zone it passes on must
  // exist too. A fatal failure in the base set-up stops here, before depot is used.
  void SetUp() override {
    CoeurHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    DemarrerAvecHorloge();
    ana = Membre("ana@exemple.fr", "Ana");
    bea = Membre("bea@exemple.fr", "Béa");
    cleo = Membre("cleo@exemple.fr", "Cléo");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<soutien::Navigateur>(ConnecterDirectement(bea.ID));
    navCleo = std::make_unique<soutien::Navigateur>(ConnecterDirectement(cleo.ID));
    video = depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "rueda", .Source = "fichier"}).value().ID;
    zone = depot->CreerZone(ctx, {.Nom = "Presqu'île"}).value().ID;
    annonce = publier();
  }
  // Publishes as the organiser whoever the test is about. Keys in `extra` are added to the default
  // body or replace its values, as `espace_id` does for an announcement kept to a circle.
  std::string publier(const json::object& extra = {}) { return PublierDepuis(*nav, video, zone, extra); }
  static std::string sur(const std::string& annoncePub) { return "/v0/annonces/" + annoncePub + "/candidatures"; }
  static std::string action(const std::string& candPub, const std::string& verbe) {
    return "/v0/candidatures/" + candPub + "/" + verbe;
  }
  // Applies and answers the public identifier of the application.
  std::string candidater(soutien::Navigateur& n, json::object corps = {{"message", "je danse depuis deux ans"}}) {
    // Posts to the fixture's announcement, so one browser can call this once per test unless its
    // application has been withdrawn or has expired. A refusal has no `id`: the status check
    // records the failure, then value_to throws on the null value and ends the test.
    auto r = n.Envoyer("POST", sur(annonce), texte(corps));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return json::value_to<std::string>(Objet(r)["id"]);
  }
  // The application as its candidate sees it, for the fixture's announcement. The deadline is
  // derived from the sending time: sent at kT0 + 2 h, it reads kT0 + 50 h. An absent role or
  // formula is an explicit null, not a missing key. Bodies are compared as text and boost::json
  // keeps insertion order, so the keys are written here alphabetically.
  json::object vueCandidat(const std::string& id, std::string_view statut, Instant envoyee,
                           json::value formule = nullptr, json::value role = nullptr,
                           std::string_view message = "je danse depuis deux ans") const {
    return json::object{{"annonce_id", annonce},
                        {"echeance_sla", TempsRFC3339(envoyee + 48h)},
                        {"envoyee_le", TempsRFC3339(envoyee)},
                        {"formule_reponse", formule},
                        {"id", id},
                        {"message", message},
                        {"role", role},
                        {"statut", statut}};
  }
  static json::object statut(const std::string& id, std::string_view s) { return {{"id", id}, {"statut", s}}; }

  Compte ana{}, bea{}, cleo{};
  std::unique_ptr<soutien::Navigateur> nav{}, navBea{}, navCleo{};
  std::string video{}, zone{}, annonce{};
};

TEST_P(CandidaturesHTTP, UneCandidatureAccepteeSeLitDesDeuxCotes) {
  // The spaces around the message and the escaped newline at its end must be gone from the answer:
  // vueCandidat expects the trimmed sentence.
  auto r = navBea->Envoyer("POST", sur(annonce), R"({"message":"  je danse depuis deux ans \n","role":"les_deux"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string id = json::value_to<std::string>(Objet(r)["id"]);
  EXPECT_TRUE(id.starts_with("cand_"));
  EXPECT_EQ(r.Corps, texte(vueCandidat(id, "envoyee", kT0, nullptr, "les_deux")));
  // An hour between the two applications gives them distinct sending times and deadlines, which
  // the organiser's list below must show, earliest first.
  Figer(kT0 + 1h);
  const std::string deCleo = candidater(*navCleo);

  auto liste = nav->Envoyer("GET", sur(annonce));
  EXPECT_EQ(liste.Statut, 200);
  // The organiser's view differs from the candidate's: it names the candidate by public identifier
  // and initial, and carries neither the announcement's identifier nor a formula. The message is
  // the same for both candidates, the first one's having been trimmed.
  auto vueOrga = [&](const Compte& c, const std::string& cid, Instant envoyee, json::value role) {
    return json::object{{"candidat_id", EncoderID(Domaine::Compte, c.ID)},
                        {"candidat_initiale", c.InitialePublique},
                        {"echeance_sla", TempsRFC3339(envoyee + 48h)},
                        {"envoyee_le", TempsRFC3339(envoyee)},
                        {"id", cid},
                        {"message", "je danse depuis deux ans"},
                        {"role", role},
                        {"statut", "envoyee"}};
  };
  // Accounts are read back from the store, so the initial expected is the stored one. The second
  // candidate sent no role and gets null.
  EXPECT_EQ(liste.Corps, texte({{"candidatures", json::array{vueOrga(*depot->CompteParID(ctx, bea.ID).value(), id,
                                                                     kT0, "les_deux"),
                                                             vueOrga(*depot->CompteParID(ctx, cleo.ID).value(),
                                                                     deCleo, kT0 + 1h, nullptr)}}}));

  auto accepte = nav->Envoyer("POST", action(id, "accepter"));
  EXPECT_EQ(accepte.Statut, 200);
  EXPECT_EQ(accepte.Corps, texte(statut(id, "acceptee")));
  // Accepting at kT0 + 1 h changes the status alone: the sending time and the deadline still count
  // from kT0.
  auto miennes = navBea->Envoyer("GET", "/v0/candidatures");
  EXPECT_EQ(miennes.Corps,
            texte({{"candidatures", json::array{vueCandidat(id, "acceptee", kT0, nullptr, "les_deux")}}}));
  // This route lists what the caller has sent, not what she has received, so the organiser gets an
  // empty array, not null or an error.
  EXPECT_EQ(nav->Envoyer("GET", "/v0/candidatures").Corps, texte({{"candidatures", json::array{}}}));
  // Accepted: neither a second answer, a second application nor a withdrawal.
  EXPECT_EQ(nav->Envoyer("POST", action(id, "refuser"), R"({"formule":"session_complete"})").Corps,
            erreur("cette candidature a déjà reçu une réponse"));
  EXPECT_EQ(navBea->Envoyer("POST", sur(annonce), R"({"message":"encore"})").Corps,
            erreur("ta candidature est déjà là"));
  // An accepted application is refused withdrawal with its own message, unlike a refused or
  // expired one, which answers that it is already closed.
  auto retrait = navBea->Envoyer("POST", action(id, "retirer"));
  EXPECT_EQ(retrait.Statut, 409);
  EXPECT_EQ(retrait.Corps, erreur("candidature acceptée — le retrait se fait en se désistant de la session"));
}

TEST_P(CandidaturesHTTP, LesRefusDUneCandidatureDansLeurOrdre) {
  // A circle run by the organiser, which the candidate has not joined. An announcement kept to it
  // must answer her exactly as an unknown one does, so the answer does not reveal that it exists.
  const std::string cercle = EncoderID(
      Domaine::Espace, depot->CreerEspace(ctx, {.AnimateurID = ana.ID, .Type = "cours", .Nom = "Jeudi"}).value().ID);
  const std::string deCercle = publier({{"espace_id", cercle}});
  const std::string annulee = publier();
  ASSERT_EQ(nav->Envoyer("POST", "/v0/annonces/" + annulee + "/annuler").Statut, 200);
  // One "é" in front of these makes 281 characters, one past the limit, while 280 are accepted
  // further down. Together they pin both sides of the boundary.
  const std::string m280(280, 'a');
  struct Cas {
    std::string chemin, corps;
    int statut;
    std::string message;
  } cas[] = {
      {sur(annonce.substr(5)), R"({"message":"m"})", 404, "annonce introuvable"},
      {sur("cand_" + annonce.substr(5)), R"({"message":"m"})", 404, "annonce introuvable"},
      {sur("anno_" + kUUID), R"({"message":"m"})", 404, "annonce introuvable"},
      {sur(deCercle), R"({"message":"m"})", 404, "annonce introuvable"},
      {sur(annulee), R"({"message":"m"})", 404, "annonce introuvable"},
      {sur(annonce), "pas du json", 400, "présente-toi en une phrase (message requis)"},
      {sur(annonce), R"({"message":" \t\n "})", 400, "présente-toi en une phrase (message requis)"},
      {sur(annonce), R"({"message":"é)" + m280 + R"("})", 400, "une phrase suffit — 280 caractères au maximum"},
      {sur(annonce), R"({"message":"m","role":"Leader"})", 400, "role : leader | follower | les_deux (ou rien)"},
      {sur(annonce), R"({"message":"m","role":"indifferent"})", 400,
       "role : leader | follower | les_deux (ou rien)"},
  };
  // None of these requests may create an application. The candidate applies to the same
  // announcement after the loop and expects a 201, which an earlier success would turn into the
  // "already there" refusal.
  for (const Cas& c : cas) {
    auto r = navBea->Envoyer("POST", c.chemin, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.chemin << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.chemin << " " << c.corps;
  }
  EXPECT_EQ(nav->Envoyer("POST", sur(annonce), R"({"message":"m"})").Corps,
            erreur("on ne candidate pas à sa propre annonce"));
  // 280 code points once trimmed, 2 bytes each, and an empty role: accepted, no role stored.
  std::string large;
  // 560 bytes of text plus four spaces: a limit counted in bytes, or applied before trimming (284
  // characters), would refuse it.
  for (int i = 0; i < 280; ++i) { large += "é"; }
  auto r = navBea->Envoyer("POST", sur(annonce), texte({{"message", "  " + large + "  "}, {"role", ""}}));
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  EXPECT_EQ(r.Corps, texte(vueCandidat(json::value_to<std::string>(Objet(r)["id"]), "envoyee", kT0, nullptr,
                                       nullptr, large)));
  EXPECT_TRUE(navBea->Envoyer("GET", "/v0/candidatures").Statut == 200);
}

TEST_P(CandidaturesHTTP, QuaranteHuitHeuresPilePuisUneSecondeDePlus) {
  // Both applications are sent at kT0 and so share the deadline kT0 + 48 h. One is answered on it,
  // the other a second after.
  const std::string aTemps = candidater(*navBea);
  const std::string enRetard = candidater(*navCleo);
  Figer(kT0 + 48h);
  // The deadline is inclusive: an answer at exactly 48 h still counts.
  EXPECT_EQ(nav->Envoyer("POST", action(aTemps, "accepter")).Corps, texte(statut(aTemps, "acceptee")));
  Figer(kT0 + 48h + 1s);
  for (const char* verbe : {"accepter", "refuser"}) {
    // The body is deliberately unreadable. A refusal on a live application would answer 400 for
    // want of a formula, so the 409 shows that expiry is decided before the body matters.
    auto r = nav->Envoyer("POST", action(enRetard, verbe), "pas du json");
    EXPECT_EQ(r.Statut, 409);
    EXPECT_EQ(r.Corps, erreur("cette candidature a expiré (48 h sans réponse)")) << verbe;
  }
  EXPECT_EQ(navCleo->Envoyer("GET", "/v0/candidatures").Corps,
            texte({{"candidatures", json::array{vueCandidat(enRetard, "expiree", kT0)}}}));
  // Expiry is worked out on reading and never written by these requests: the list says `expiree`
  // while the stored status is still `envoyee`. Code that reads the store directly must apply the
  // deadline itself.
  EXPECT_EQ(depot->CandidatureParID(ctx, *DecoderID(Domaine::Candidature, enRetard)).value()->Statut, "envoyee");
  EXPECT_EQ(navCleo->Envoyer("POST", action(enRetard, "retirer")).Corps, erreur("cette candidature est déjà close"));
  // Expired, the candidate may apply again: the same record, a new deadline.
  auto r = navCleo->Envoyer("POST", sur(annonce), R"({"message":"je danse depuis deux ans"})");
  EXPECT_EQ(r.Statut, 201);
  // Same identifier, but the 48 hours start again from the new sending time, so the deadline
  // becomes kT0 + 96 h + 1 s. The announcement's slot, at kT0 + 72 h, is still ahead at this
  // point.
  EXPECT_EQ(r.Corps, texte(vueCandidat(enRetard, "envoyee", kT0 + 48h + 1s)));
}

TEST_P(CandidaturesHTTP, UnRefusDouxNeDitQueSaFormule) {
  const std::string id = candidater(*navBea);
  // An empty body, a missing formula, wrong case and free text all get the same 400. None of them
  // closes the application, since the valid refusal below still succeeds.
  for (const char* corps : {"", "{}", R"({"formule":"Session_complete"})", R"({"formule":"trop tard"})"}) {
    auto r = nav->Envoyer("POST", action(id, "refuser"), corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("formule requise : session_complete | niveau_plus_homogene | creneau_ne_convient_plus"));
  }
  // The extra `raison` is accepted but goes nowhere: neither this answer nor the candidate's list
  // repeats it. She sees the chosen formula and nothing else.
  auto r = nav->Envoyer("POST", action(id, "refuser"), R"({"formule":"niveau_plus_homogene","raison":"x"})");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, texte({{"formule", "niveau_plus_homogene"}, {"id", id}, {"statut", "refusee_douce"}}));
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/candidatures").Corps,
            texte({{"candidatures", json::array{vueCandidat(id, "refusee_douce", kT0, "niveau_plus_homogene")}}}));
  EXPECT_EQ(nav->Envoyer("POST", action(id, "accepter")).Corps, erreur("cette candidature a déjà reçu une réponse"));
  // A soft refusal is final for this announcement. Withdrawn or expired applications can be sent
  // again, this one cannot, and the message differs from the one for an application still in
  // place.
  EXPECT_EQ(navBea->Envoyer("POST", sur(annonce), R"({"message":"encore"})").Corps,
            erreur("l'organisatrice a déjà répondu à ta candidature"));
  EXPECT_EQ(navBea->Envoyer("POST", action(id, "retirer")).Corps, erreur("cette candidature est déjà close"));
}

TEST_P(CandidaturesHTTP, UnRetraitDeuxFoisPuisUneNouvelleCandidatureSousLeMemeIdentifiant) {
  const std::string id = candidater(*navBea, {{"message", "m"}, {"role", "leader"}});
  // To anyone but its candidate the application does not exist: 404 wording, not a "forbidden"
  // that would confirm the identifier.
  EXPECT_EQ(navCleo->Envoyer("POST", action(id, "retirer")).Corps, erreur("candidature introuvable"));
  Figer(kT0 + 1h);
  // Withdrawing is idempotent: the repeat gets the same 200 and body, so a client can retry after
  // a lost answer.
  for (int fois = 0; fois < 2; ++fois) {
    auto r = navBea->Envoyer("POST", action(id, "retirer"));
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps, texte(statut(id, "retiree")));
  }
  // A withdrawal fills `RepondueLe` as an answer does, which fits the organiser being told below
  // that the application already has one.
  auto lue = depot->CandidatureParID(ctx, *DecoderID(Domaine::Candidature, id)).value().value();
  ASSERT_TRUE(lue.RepondueLe);
  EXPECT_EQ(*lue.RepondueLe, kT0 + 1h);  // the first withdrawal's, the second wrote nothing
  EXPECT_EQ(nav->Envoyer("POST", action(id, "accepter")).Corps, erreur("cette candidature a déjà reçu une réponse"));
  Figer(kT0 + 2h);
  auto r = navBea->Envoyer("POST", sur(annonce), R"({"message":"je danse depuis deux ans"})");
  EXPECT_EQ(r.Statut, 201);
  // The record is reused but its content is replaced: the first application said "m" and `leader`,
  // and the new one shows the new message and a null role.
  EXPECT_EQ(r.Corps, texte(vueCandidat(id, "envoyee", kT0 + 2h)));
}

TEST_P(CandidaturesHTTP, LesIdentifiantsEtrangersEtLesAutresComptesTrouventLe404DeLaRoute) {
  const std::string id = candidater(*navBea);
  // Drops the five characters of `cand_` to leave the bare identifier, which is then tried alone
  // and under the wrong prefix.
  const std::string nu = id.substr(5);
  for (const std::string& faux : {nu, "anno_" + nu, "cand_" + kUUID, std::string("cand_pas-un-uuid")}) {
    for (const char* verbe : {"accepter", "refuser", "retirer"}) {
      // Each action is sent by the member entitled to it on the real application, so only the
      // identifier can explain the 404. The refusal carries no formula and still gets 404, not
      // 400: the lookup comes first.
      auto r = (std::string_view(verbe) == "retirer" ? *navBea : *nav).Envoyer("POST", action(faux, verbe));
      EXPECT_EQ(r.Statut, 404) << faux << " " << verbe;
      EXPECT_EQ(r.Corps, erreur("candidature introuvable")) << faux << " " << verbe;
    }
  }
  for (const std::string& faux : {annonce.substr(5), "cand_" + annonce.substr(5), "anno_" + kUUID}) {
    EXPECT_EQ(nav->Envoyer("GET", sur(faux)).Corps, erreur("annonce introuvable")) << faux;
  }
  // Someone else's announcement or application.
  EXPECT_EQ(navCleo->Envoyer("GET", sur(annonce)).Corps, erreur("annonce introuvable"));
  // Having applied does not open the list: this candidate gets the same answer as for an unknown
  // announcement.
  EXPECT_EQ(navBea->Envoyer("GET", sur(annonce)).Corps, erreur("annonce introuvable"));
  for (const char* verbe : {"accepter", "refuser"}) {
    // The formula is valid on purpose, so that a 400 for a bad body cannot stand in for the
    // ownership check.
    EXPECT_EQ(navCleo->Envoyer("POST", action(id, verbe), R"({"formule":"session_complete"})").Corps,
              erreur("candidature introuvable"));
    EXPECT_EQ(navBea->Envoyer("POST", action(id, verbe), R"({"formule":"session_complete"})").Corps,
              erreur("candidature introuvable"));
  }
  EXPECT_EQ(nav->Envoyer("POST", action(id, "retirer")).Corps, erreur("candidature introuvable"));
  // The organiser still reads the applications of a cancelled announcement.
  ASSERT_EQ(nav->Envoyer("POST", "/v0/annonces/" + annonce + "/annuler").Statut, 200);
  // `auto` copies the array. The object returned by Objet is a temporary, and a reference into it
  // would dangle after this statement.
  auto liste = Objet(nav->Envoyer("GET", sur(annonce)))["candidatures"].as_array();
  ASSERT_EQ(liste.size(), 1u);
  // The clock is still at kT0, well within the 48 hours: cancelling the announcement is enough to
  // make a waiting application read as expired.
  EXPECT_EQ(liste[0].as_object().at("statut"), "expiree");
}

TEST_P(CandidaturesHTTP, DesReponsesLacheesEnsembleNeDonnentQuUneReponse) {
  // The organiser accepts and refuses while the candidate withdraws: one 200, the others the
  // refusal the winning answer gives them.
  const std::string id = candidater(*navBea);
  constexpr int kFils = 6;
  std::vector<std::unique_ptr<soutien::Navigateur>> navs;
  // One browser per thread, so no connection is shared. Indices 0 and 3 accept, 1 and 4 refuse,
  // both as the organiser; 2 and 5 withdraw as the candidate.
  for (int i = 0; i < kFils; ++i) {
    navs.push_back(std::make_unique<soutien::Navigateur>(ConnecterDirectement(i % 3 == 2 ? bea.ID : ana.ID)));
  }
  std::atomic<bool> go{false};
  // Sized before the threads start: each writes only its own element, so no lock is needed as long
  // as the vector is not resized.
  std::vector<soutien::ReponseHTTP> reponses(kFils);
  std::vector<std::thread> fils;
  for (int i = 0; i < kFils; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. They spin on
    // `go` so that the requests leave together and not in order of creation.
    fils.emplace_back([&, i] {
      while (!go.load()) { std::this_thread::yield(); }
      const char* verbe = i % 3 == 0 ? "accepter" : i % 3 == 1 ? "refuser" : "retirer";
      reponses[i] = navs[i]->Envoyer("POST", action(id, verbe), R"({"formule":"session_complete"})");
    });
  }
  go = true;
  // Joining comes before any reading of `reponses`: it is what makes the threads' writes visible
  // here.
  for (auto& f : fils) { f.join(); }
  // The stored status settles who won, since the outcome varies from run to run.
  const std::string stocke =
      depot->CandidatureParID(ctx, *DecoderID(Domaine::Candidature, id)).value().value().Statut;
  int gagnants = 0;
  for (int i = 0; i < kFils; ++i) {
    // The status this thread's action would have stored. If thread 0 wins, `acceptee` is stored,
    // thread 3 gets 409 and the count is 1; if a withdrawal wins, threads 2 and 5 may both get 200
    // and the count reaches 2.
    const std::string verbe = i % 3 == 0 ? "acceptee" : i % 3 == 1 ? "refusee_douce" : "retiree";
    if (reponses[i].Statut == 200) {
      // Withdrawing an already withdrawn application answers 200 too, without a write.
      if (verbe != "retiree" || stocke == "retiree") { EXPECT_EQ(verbe, stocke); }
      gagnants += verbe == stocke ? 1 : 0;
      continue;
    }
    EXPECT_EQ(reponses[i].Statut, 409) << reponses[i].Corps;
  }
  EXPECT_GE(gagnants, 1);
  // Accepting and refusing are not idempotent, so for those outcomes exactly one request may have
  // succeeded.
  if (stocke != "retiree") { EXPECT_EQ(gagnants, 1); }
}

// Runs each test once on the in-memory store and once on PostgreSQL, with the root's `nom` as
// suffix.
INSTANTIATE_TEST_SUITE_P(Racines, CandidaturesHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
