// The import gate through the whole route table over real sockets, on both roots: the proof, the
// account it acts for, each refusal, the catch-alls, and the mounted notebook and storage routes,
// which answer exactly what their ordinary paths answer.
#include "racine/transverse/cli_import.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/solo/stockage.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/places_comptes.hpp"
#include "racine/transverse/porte_import.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/magasin_reglable.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::EnTetesHTTP;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Calls the /v0/import routes with a bearer proof in place of a session, then checks the answer,
// the log line and what was written. The fixture arms the gate for ana alone; tests that need more
// accounts create them, put each in one particular state and widen the list with Lister. Importer
// and ImporterPour send through the plain HTTP client, while navAna holds an ordinary session for
// comparing the gate with the usual routes. Log captures are opened before the requests they
// observe, since several refusals are told apart by their line. A second, smaller suite starts the
// server without arming the gate.
const std::string kSecret = "0123456789abcdef0123456789abcdef-import";
// The multiplexer's own answer to an unknown path. Refusals for a missing or wrong proof are
// compared with it, so the gate does not reveal that it exists.
const std::string kPlain404 = "404 page not found\n";

// By default ana meets every condition of the guard: listed, verified, active, with current terms
// accepted. A test that wants a refusal changes one of these on another account, so the cause
// stays clear.
class PorteImportHTTP : public soutien::RacineHTTP {
 protected:
  // The storage and the gate are placed in s before Demarrer because the import routes are
  // registered at start-up, and just when a gate is present.
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    auto m = std::make_unique<soutien::MagasinReglable>();
    // The raw pointer is taken before ownership moves to s.stockage, so that a test can still
    // place objects in the store.
    magasin = m.get();
    s.stockage = std::move(m);
    // The blanks around the configured secret are deliberate input: requests carry it without them
    // and must still match.
    s.importCLI = construirePorteImport("1", "  " + kSecret + " ", "ana@exemple.fr").first;
    ASSERT_TRUE(s.importCLI);
    Demarrer();
    ana = Creer("ana@exemple.fr", "Ana", true);
    // Without this acceptance the guard would answer 403 "conditions_a_accepter" to each of ana's
    // requests.
    ASSERT_TRUE(depot->AccepterConditions(ctx, ana.ID, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    navAna = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
  }
  // Lists the addresses the gate accepts (the routes stay registered: only the list changes).
  void Lister(std::string comptes) {
    // The shared gate is const, so a copy is changed and then put in its place. Tests call this
    // while no request is in progress.
    PorteImport porte = *s.importCLI;
    // The list goes through the same construction as the real configuration, so a test may write
    // it with commas and spaces.
    porte.comptes = construirePorteImport("1", kSecret, comptes).first->comptes;
    s.importCLI = std::make_shared<const PorteImport>(std::move(porte));
  }

  // Passing entetes replaces the default headers as a whole: a caller that gives its own must
  // include Authorization, and {} sends no proof. A transport failure is recorded, then an empty
  // answer is returned so that the caller's own checks still run.
  ReponseHTTP Importer(std::string_view methode, const std::string& chemin, std::string_view corps = {},
                       EnTetesHTTP entetes = {{"Authorization", "Bearer " + kSecret}}) {
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = http->Envoyer(methode, chemin, entetes, corps);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  // An empty compte still puts the header in the request with an empty value; the header is not
  // left out.
  ReponseHTTP ImporterPour(std::string_view methode, const std::string& chemin, std::string compte) {
    return Importer(methode, chemin, {},
                    {{"Authorization", "Bearer " + kSecret}, {"X-Velkor-Compte", std::move(compte)}});
  }
  // The content type matters as much as the status: the gate also has JSON 404 answers, for
  // example for a listed address without an account.
  static void EstLe404Nu(const ReponseHTTP& r, const std::string& quoi) {
    EXPECT_EQ(r.Statut, 404) << quoi;
    EXPECT_EQ(r.Corps, kPlain404) << quoi;
    EXPECT_EQ(r.EnTete("Content-Type"), "text/plain; charset=utf-8") << quoi;
  }

  // Not owned: the object belongs to s.stockage and is valid as long as that keeps it.
  soutien::MagasinReglable* magasin = nullptr;
  Compte ana{};
  std::unique_ptr<Navigateur> navAna{};
};

TEST_P(PorteImportHTTP, SansLaPreuveLaPorteRessembleAUnCheminInconnu) {
  CaptureJournal journal;
  // The reference answer, from a path outside the gate and without any proof.
  const ReponseHTTP inconnu = Importer("GET", "/v0/nulle-part", {}, {});
  // Eight ways to fail: no header, the scheme alone, extra text after the secret, another scheme,
  // the first character missing, one character too many, the last character changed, and the
  // secret without a scheme. Each is tried on four requests, including a method and a path the
  // gate does not serve.
  for (const auto& autorisation : std::vector<std::string>{
           "", "Bearer", "Bearer " + kSecret + " x", "Basic " + kSecret, "Bearer " + kSecret.substr(1),
           "Bearer " + kSecret + "0", "Bearer " + kSecret.substr(0, kSecret.size() - 1) + "X", kSecret}) {
    EnTetesHTTP entetes;
    if (!autorisation.empty()) { entetes.emplace_back("Authorization", autorisation); }
    for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/v0/import/compte"}, {"POST", "/v0/import/videos"}, {"DELETE", "/v0/import/profs"},
             {"GET", "/v0/import"}}) {
      ReponseHTTP r = Importer(methode, chemin, {}, entetes);
      EstLe404Nu(r, autorisation + " " + chemin);
      // The number of headers is compared too, because an extra or missing one would set the gate
      // apart from an unknown path even with an identical body.
      EXPECT_EQ(r.EnTetes.size(), inconnu.EnTetes.size()) << chemin;
    }
  }
  const auto lignes = journal.Lignes();
  // One line for each of the eight variants on GET /v0/import/compte; the other three requests log
  // a different method or path. The comparison stops after the address because the client port
  // changes.
  EXPECT_EQ(
      std::count_if(lignes.begin(), lignes.end(),
                    [](const std::string& l) {
                      return l.starts_with(
                          "import-cli: GET /v0/import/compte — REFUSÉ (secret absent ou invalide), depuis 127.0.0.1:");
                    }),
      8);
  // Even a rejected value that nearly matches must stay out of the log, so a long piece of the
  // secret is searched for in every captured line.
  for (const std::string& l : lignes) { EXPECT_EQ(l.find(kSecret.substr(0, 16)), std::string::npos) << l; }
}

// No X-Velkor-Compte header is sent here: with a single address listed, that account is the
// default.
TEST_P(PorteImportHTTP, LaPreuveAccepteLeSchemaEnToutesLettresEtActPourLeCompteListe) {
  CaptureJournal journal;
  // The scheme is read without regard to case, and several spaces or a tab may separate it from
  // the secret.
  for (const std::string& autorisation : {"bearer " + kSecret, "BEARER   " + kSecret, "Bearer\t" + kSecret}) {
    ReponseHTTP r = Importer("GET", "/v0/import/compte", {}, {{"Authorization", autorisation}});
    EXPECT_EQ(r.Statut, 200) << autorisation;
    EXPECT_EQ(r.Corps, R"({"conditions_a_jour":true,"email":"ana@exemple.fr","id":")" +
                           EncoderID(Domaine::Compte, ana.ID) + R"(","prenom":"Ana","statut":"cree"})" + "\n");
  }
  const auto lignes = journal.Lignes();
  ASSERT_FALSE(lignes.empty());
  // The line ends with a duration that varies, so it is checked by its beginning and by its final
  // "s".
  const std::string debut = "import-cli: GET /v0/import/compte compte=ana@exemple.fr (" +
                            EncoderID(Domaine::Compte, ana.ID) + ") → 200 en ";
  EXPECT_TRUE(lignes.back().starts_with(debut)) << lignes.back();
  EXPECT_TRUE(lignes.back().ends_with("s")) << lignes.back();
}

TEST_P(PorteImportHTTP, LeCompteViseEtChaqueRefus) {
  const Compte bea = Creer("bea@exemple.fr", "Béa", true);  // terms not accepted
  // Left unverified as well as suspended further down. The expected answer is the suspended one,
  // which shows that the suspension is reported before the unverified address.
  const Compte cle = Creer("cle@exemple.fr", "Clé");
  ASSERT_TRUE(depot->AccepterConditions(ctx, cle.ID, std::string(identite::VersionConditionsCourante), true,
                                        std::chrono::system_clock::now()));
  ASSERT_TRUE(depot->SuspendreCompte(ctx, cle.ID));
  Lister("ana@exemple.fr, bea@exemple.fr, cle@exemple.fr, absent@exemple.fr");
  // The x delimiter is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  const std::string horsListe =
      R"x({"code":"compte_hors_perimetre_import","error":"ce compte n'est pas dans la liste que ce déploiement autorise à l'import (en-tête X-Velkor-Compte)"})x"
      "\n";
  struct Cas {
    std::string compte;
    int statut;
    std::string corps;
  };
  CaptureJournal journal;
  for (
      const Cas& c : {
          Cas{"", 403, horsListe},  // several listed: no default account
          Cas{"autre@exemple.fr", 403, horsListe},
          Cas{"  ANA@Exemple.fr ", 200, ""},
          Cas{"absent@exemple.fr", 404,
              R"({"code":"compte_import_introuvable","error":"aucun compte pour cet email — la liste du déploiement vise un compte qui n'existe pas"})"
              "\n"},
          Cas{"cle@exemple.fr", 403,
              R"({"code":"compte_suspendu","error":"compte suspendu"})"
              "\n"},
          Cas{"bea@exemple.fr", 403,
              R"({"code":"conditions_a_accepter","conditions_version_courante":"2026-12","error":"les conditions de service n'ont pas été acceptées sur ce compte"})"
              "\n"},
      }) {
    ReponseHTTP r = ImporterPour("GET", "/v0/import/compte", c.compte);
    EXPECT_EQ(r.Statut, c.statut) << c.compte;
    // An empty corps means that the body is not compared, as in the accepted row.
    if (!c.corps.empty()) { EXPECT_EQ(r.Corps, c.corps) << c.compte; }
  }
  const auto lignes = journal.Lignes();
  // These lines contain no port or duration, so they are searched for whole. An empty version
  // after "conditions" means that no terms were accepted.
  for (const std::string& attendue : {
           std::string("import-cli: GET /v0/import/compte — REFUSÉ, compte \"\" hors de la liste du déploiement"),
           std::string("import-cli: GET /v0/import/compte — REFUSÉ, compte \"autre@exemple.fr\" hors de la liste du "
                       "déploiement"),
           std::string("import-cli: GET /v0/import/compte — compte \"absent@exemple.fr\" visé par la configuration "
                       "mais ABSENT de la base"),
           std::string("import-cli: GET /v0/import/compte — compte \"cle@exemple.fr\" suspendu"),
           std::string(
               "import-cli: GET /v0/import/compte — compte \"bea@exemple.fr\" : conditions \"\", courante \"2026-12\""),
       }) {
    EXPECT_NE(std::find(lignes.begin(), lignes.end(), attendue), lignes.end()) << attendue;
  }
  // No membership is asked: a listed account whose phone is not verified gets in.
  EXPECT_FALSE(MembreVerifie(ana));
}

// Someone who signs up first with a listed address must not receive the importer's writes: the gate
// acts only once the address is proved, and a refusal writes nothing on any route.
TEST_P(PorteImportHTTP, SeulUnCompteListeVerifieEtActifRecoitLesEcritures) {
  const auto maintenant = std::chrono::system_clock::now();
  const std::string conditions(identite::VersionConditionsCourante);
  // Nina has accepted the terms and is active, so the unproved address is the one reason left to
  // refuse her.
  const Compte nina = Creer("nina@exemple.fr", "Nina");
  ASSERT_TRUE(depot->AccepterConditions(ctx, nina.ID, conditions, true, maintenant));
  // Clé is verified and has accepted the terms, so the suspension alone explains the refusal.
  const Compte cle = Creer("cle@exemple.fr", "Clé", true);
  ASSERT_TRUE(depot->AccepterConditions(ctx, cle.ID, conditions, true, maintenant));
  ASSERT_TRUE(depot->SuspendreCompte(ctx, cle.ID));
  Lister("ana@exemple.fr, nina@exemple.fr, cle@exemple.fr");
  struct Cas {
    // etat is used in failure messages alone; refus decides both whether a log line is expected
    // and how many records must exist afterwards.
    std::string etat;
    const Compte* compte;
    int statut;  // of every write
    std::string refus;  // the body of a refusal; empty when the writes go through
    std::string ligne;  // the log line of a refusal
  };
  const std::string nonVerifie =
      R"({"code":"compte_import_non_verifie","error":"l'email de ce compte n'est pas vérifié — la porte d'import n'agit que pour un compte dont l'email est confirmé"})"
      "\n";
  const std::string suspendu = R"({"code":"compte_suspendu","error":"compte suspendu"})" "\n";
  for (const Cas& c : {
           Cas{"non vérifié", &nina, 403, nonVerifie, "compte \"nina@exemple.fr\" : email non vérifié"},
           Cas{"vérifié", &ana, 201, "", ""},
           Cas{"suspendu", &cle, 403, suspendu, "compte \"cle@exemple.fr\" suspendu"},
       }) {
    // A new capture for each account, so that a line logged for one cannot satisfy the check for
    // another.
    CaptureJournal journal;
    const EnTetesHTTP entetes = {{"Authorization", "Bearer " + kSecret},
                                 {"X-Velkor-Compte", c.compte->EmailPrincipal}};
    // Four creations, one for each kind of record read back below. Each body is valid, as ana's
    // 201 answers show, so the refusals do not come from validation.
    for (const auto& [chemin, corps] : std::vector<std::pair<std::string, std::string>>{
             {"/v0/import/profs", R"({"nom": "Marco"})"},
             {"/v0/import/lieux-perso", R"({"alias": "Studio"})"},
             {"/v0/import/evenements", R"({"nom": "Festival"})"},
             {"/v0/import/videos", R"({"titre": "Cours", "source": "fichier", "duree_s": 60})"}}) {
      ReponseHTTP r = Importer("POST", chemin, corps, entetes);
      EXPECT_EQ(r.Statut, c.statut) << c.etat << " " << chemin << " " << r.Corps;
      if (!c.refus.empty()) {
        EXPECT_EQ(r.Corps, c.refus) << c.etat << " " << chemin;
        // The capture grows over the four requests, but the expected line contains the path, so
        // each refusal is looked for separately.
        const auto lignes = journal.Lignes();
        EXPECT_NE(std::find(lignes.begin(), lignes.end(), "import-cli: POST " + chemin + " — " + c.ligne),
                  lignes.end())
            << c.etat << " " << chemin;
      }
    }
    // Each route is posted once per account: exactly one record of each kind when accepted, none
    // when refused.
    const std::size_t attendu = c.refus.empty() ? 1 : 0;
    EXPECT_EQ(depot->ProfsDuCompte(ctx, c.compte->ID).value().size(), attendu) << c.etat;
    EXPECT_EQ(depot->LieuxPersoDuCompte(ctx, c.compte->ID).value().size(), attendu) << c.etat;
    EXPECT_EQ(depot->EvenementsDuCompte(ctx, c.compte->ID).value().size(), attendu) << c.etat;
    EXPECT_EQ(depot->VideosDuCompte(ctx, c.compte->ID).value().size(), attendu) << c.etat;
  }
  // Once the owner confirms the address, the same request goes through.
  ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, nina.ID));
  // Neither the list nor the server changed in between: the guard sees the newly confirmed address
  // on the next request.
  EXPECT_EQ(ImporterPour("GET", "/v0/import/compte", "nina@exemple.fr").Statut, 200);
}

// Every refusal of the guard, byte for byte, with the line it logs: the proof, then the account the
// request names, then that account's state, in this order.
TEST_P(PorteImportHTTP, LaTableDeLaGarde) {
  const auto maintenant = std::chrono::system_clock::now();
  const std::string conditions(identite::VersionConditionsCourante);
  const Compte nina = Creer("nina@exemple.fr", "Nina");  // address not proved
  ASSERT_TRUE(depot->AccepterConditions(ctx, nina.ID, conditions, true, maintenant));
  const Compte cle = Creer("cle@exemple.fr", "Clé", true);
  ASSERT_TRUE(depot->AccepterConditions(ctx, cle.ID, conditions, true, maintenant));
  ASSERT_TRUE(depot->SuspendreCompte(ctx, cle.ID));
  Creer("bea@exemple.fr", "Béa", true);  // terms never accepted
  Lister("ana@exemple.fr, nina@exemple.fr, cle@exemple.fr, bea@exemple.fr, absent@exemple.fr");
  // Within this test the name hides the json namespace alias, so it means this content type string
  // and not Boost.JSON.
  const std::string json = "application/json; charset=utf-8";
  struct Cas {
    std::string nom, autorisation, compte;
    int statut;
    std::string type, corps, ligne;  // the line is a prefix of the one logged
  };
  const std::string refuse =
      "import-cli: GET /v0/import/compte — REFUSÉ (secret absent ou invalide), depuis 127.0.0.1:";
  const std::string preuve = "Bearer " + kSecret;
  for (
      const Cas& c : std::vector<Cas>{
          {"sans porteur", "", "ana@exemple.fr", 404, "text/plain; charset=utf-8", kPlain404, refuse},
          {"secret faux", "Bearer " + kSecret.substr(0, kSecret.size() - 1) + "!", "ana@exemple.fr", 404,
           "text/plain; charset=utf-8", kPlain404, refuse},
          {"secret court", "Bearer " + kSecret.substr(0, kSecret.size() - 1), "ana@exemple.fr", 404,
           "text/plain; charset=utf-8", kPlain404, refuse},
          {"hors liste", preuve, "zoe@exemple.fr", 403, json,
           R"x({"code":"compte_hors_perimetre_import","error":"ce compte n'est pas dans la liste que ce déploiement autorise à l'import (en-tête X-Velkor-Compte)"})x"
           "\n",
           "import-cli: GET /v0/import/compte — REFUSÉ, compte \"zoe@exemple.fr\" hors de la liste du déploiement"},
          {"compte inconnu", preuve, "absent@exemple.fr", 404, json,
           R"({"code":"compte_import_introuvable","error":"aucun compte pour cet email — la liste du déploiement vise un compte qui n'existe pas"})"
           "\n",
           "import-cli: GET /v0/import/compte — compte \"absent@exemple.fr\" visé par la configuration mais ABSENT de "
           "la base"},
          {"non vérifié", preuve, "nina@exemple.fr", 403, json,
           R"({"code":"compte_import_non_verifie","error":"l'email de ce compte n'est pas vérifié — la porte d'import n'agit que pour un compte dont l'email est confirmé"})"
           "\n",
           "import-cli: GET /v0/import/compte — compte \"nina@exemple.fr\" : email non vérifié"},
          {"suspendu", preuve, "cle@exemple.fr", 403, json,
           R"({"code":"compte_suspendu","error":"compte suspendu"})"
           "\n",
           "import-cli: GET /v0/import/compte — compte \"cle@exemple.fr\" suspendu"},
          {"conditions", preuve, "bea@exemple.fr", 403, json,
           R"({"code":"conditions_a_accepter","conditions_version_courante":"2026-12","error":"les conditions de service n'ont pas été acceptées sur ce compte"})"
           "\n",
           "import-cli: GET /v0/import/compte — compte \"bea@exemple.fr\" : conditions \"\", courante \"2026-12\""},
          {"admis", preuve, "ana@exemple.fr", 200, json,
           R"({"conditions_a_jour":true,"email":"ana@exemple.fr","id":")" + EncoderID(Domaine::Compte, ana.ID) +
               R"(","prenom":"Ana","statut":"cree"})"
               "\n",
           "import-cli: GET /v0/import/compte compte=ana@exemple.fr (" + EncoderID(Domaine::Compte, ana.ID) +
               ") → 200 en "},
      }) {
    // The account header is present even in the rows without a valid proof, so naming a listed
    // account does not soften the plain 404.
    EnTetesHTTP entetes{{"X-Velkor-Compte", c.compte}};
    if (!c.autorisation.empty()) { entetes.emplace_back("Authorization", c.autorisation); }
    CaptureJournal journal;
    const ReponseHTTP r = Importer("GET", "/v0/import/compte", {}, entetes);
    EXPECT_EQ(r.Statut, c.statut) << c.nom;
    EXPECT_EQ(r.EnTete("Content-Type"), c.type) << c.nom;
    EXPECT_EQ(r.Corps, c.corps) << c.nom;
    // None of these answers invites a retry; the header appears with the 429 of the next test.
    EXPECT_EQ(r.EnTete("Retry-After"), "") << c.nom;
    const auto lignes = journal.Lignes();
    // Exactly one gate line per request, so a refusal is not followed by a second line of the
    // accepted kind.
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                            [](const std::string& l) { return l.starts_with("import-cli: "); }),
              1)
        << c.nom;
    // Compared as a prefix because some of the lines end with a client port or a duration.
    EXPECT_NE(std::find_if(lignes.begin(), lignes.end(), [&](const std::string& l) { return l.starts_with(c.ligne); }),
              lignes.end())
        << c.nom << " : " << c.ligne;
  }
}

// The gate's requests take the account's handler places as every guarded route does: past sixteen
// in progress the next is refused at once, its handler never run, and logged with its status.
TEST_P(PorteImportHTTP, LaDixSeptiemeRequeteEnCoursDuCompteRecoit429) {
  std::vector<PlacesParCompte::Place> tenues;
  // Takes every place of the account directly, without sixteen real requests in progress. A Place
  // gives its slot back when destroyed, so tenues must stay alive as long as the account has to
  // look full.
  for (int i = 0; i < kPlacesParCompte; ++i) { tenues.push_back(s.places->Prendre(ana.ID).value()); }
  CaptureJournal journal;
  // One read and one write, to show that both count against the same limit.
  for (const auto& [methode, chemin, corps] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", "/v0/import/compte", ""}, {"POST", "/v0/import/profs", R"({"nom": "Marco"})"}}) {
    const ReponseHTTP r = Importer(methode, chemin, corps);
    EXPECT_EQ(r.Statut, 429) << chemin;
    EXPECT_EQ(r.EnTete("Retry-After"), "1") << chemin;
    EXPECT_EQ(r.Corps, R"({"error":"trop de requêtes en cours pour ce compte — réessaie dans un instant"})" "\n")
        << chemin;
  }
  // The refused POST created nothing, which shows that its handler did not run.
  EXPECT_TRUE(depot->ProfsDuCompte(ctx, ana.ID).value().empty());
  const auto lignes = journal.Lignes();
  // The line names the account, unlike those of the guard's own refusals: the account was already
  // resolved when the place was refused.
  EXPECT_NE(std::find_if(lignes.begin(), lignes.end(),
                         [](const std::string& l) {
                           return l.starts_with("import-cli: POST /v0/import/profs compte=ana@exemple.fr (") &&
                                  l.find(") → 429 en ") != std::string::npos;
                         }),
            lignes.end());
  // Frees one place, leaving 15 held. The next request takes the sixteenth and succeeds.
  tenues.pop_back();
  EXPECT_EQ(Importer("POST", "/v0/import/profs", R"({"nom": "Marco"})").Statut, 201);
  // Back to 15 after the answer. A request that kept its place would leave 16, and the account
  // would be blocked again.
  EXPECT_EQ(s.places->Tenues(ana.ID), kPlacesParCompte - 1);  // the request gave its place back
}

TEST_P(PorteImportHTTP, LesCheminsHorsDesQuatorzeRoutesRepondentLe404NuJournalise) {
  CaptureJournal journal;
  // Known paths with a method they do not serve, and unknown paths under the prefix, all sent with
  // a valid proof. The caller still gets the plain 404.
  for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
           {"DELETE", "/v0/import/profs"}, {"PATCH", "/v0/import/profs"}, {"GET", "/v0/import"},
           {"POST", "/v0/import/"}, {"GET", "/v0/import/videos/x/marqueurs"}, {"PUT", "/v0/import/compte"}}) {
    EstLe404Nu(Importer(methode, chemin), methode + " " + chemin);
  }
  const auto lignes = journal.Lignes();
  // One line per request, six in all. Here the log gives the 404 status and a duration, not the
  // refusal text used when the proof is missing.
  EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                          [](const std::string& l) { return l.find(" → 404 en ") != std::string::npos; }),
            6);
}

// The same request on the ordinary path with a session and under the gate: the same answer.
TEST_P(PorteImportHTTP, LesRoutesMonteesRepondentCommeSousAuth) {
  // Sends the request first on the ordinary path, then through the gate, and returns the gate's
  // answer so that the caller can check the status as well; equality alone would also hold if both
  // failed. Both calls really run, so a successful creation would happen twice: use it for
  // refusals and reads.
  auto jumeaux = [&](std::string_view methode, const std::string& suffixe, std::string_view corps = {}) {
    ReponseHTTP ordinaire = navAna->Envoyer(methode, "/v0" + suffixe, corps);
    ReponseHTTP importee = Importer(methode, "/v0/import" + suffixe, corps);
    EXPECT_EQ(importee.Statut, ordinaire.Statut) << methode << " " << suffixe;
    EXPECT_EQ(importee.Corps, ordinaire.Corps) << methode << " " << suffixe;
    EXPECT_EQ(importee.EnTete("Content-Type"), ordinaire.EnTete("Content-Type")) << suffixe;
    return importee;
  };
  // A well-formed identifier made from a new UUID, so the refusals below come from the missing
  // video and not from an unreadable identifier.
  const std::string absente = "/videos/" + EncoderID(Domaine::Video, NouvelUUID());
  // Refusals first: they write nothing, so both paths meet the same store.
  jumeaux("POST", "/profs", R"({"nom": "  "})");
  jumeaux("POST", "/lieux-perso", R"({"alias": ""})");
  jumeaux("POST", "/evenements", R"({"nom": ""})");
  jumeaux("POST", "/videos", R"({"titre": "x", "source": "cassette"})");
  jumeaux("PATCH", absente, R"({"titre": "x"})");
  jumeaux("GET", absente + "/qualification");
  jumeaux("PUT", absente + "/qualification", R"({"niveau": "avance"})");
  jumeaux("POST", absente + "/depot", R"({"type_contenu":"video/mp4","taille_octets":10})");
  jumeaux("POST", absente + "/depot/confirmer");
  jumeaux("GET", "/videos?tri=inconnu");

  // The importer's whole way, each write through the gate.
  CaptureJournal journal;
  // These steps use fatal assertions because the later ones depend on them: the video must exist
  // before it is changed, and its upload must be reserved before it is confirmed.
  ASSERT_EQ(Importer("POST", "/v0/import/profs", R"({"nom": "Marco"})").Statut, 201);
  ASSERT_EQ(Importer("POST", "/v0/import/lieux-perso", R"({"alias": "Studio"})").Statut, 201);
  ASSERT_EQ(Importer("POST", "/v0/import/evenements", R"({"nom": "Festival"})").Statut, 201);
  ReponseHTTP creee =
      Importer("POST", "/v0/import/videos", R"({"titre": "Cours", "source": "fichier", "duree_s": 60})");
  ASSERT_EQ(creee.Statut, 201) << creee.Corps;
  // Copied into a string of its own, since the parsed document is gone after this statement.
  const std::string v = std::string(json::parse(creee.Corps).at("id").as_string());
  ASSERT_EQ(Importer("PATCH", "/v0/import/videos/" + v, R"({"titre": "Cours du mardi"})").Statut, 200);
  ASSERT_EQ(Importer("PUT", "/v0/import/videos/" + v + "/qualification", R"({"niveau": "avance"})").Statut, 200);
  ReponseHTTP reserve = Importer("POST", "/v0/import/videos/" + v + "/depot",
                               R"({"type_contenu":"video/mp4","taille_octets":10})");
  ASSERT_EQ(reserve.Statut, 200) << reserve.Corps;
  // Stands in for the upload, which does not pass through the gate. The key is built from the raw
  // account and video identifiers, hence the decoding, and the size and type repeat those reserved
  // just above (10 bytes, video/mp4).
  magasin->Poser(solo::CleObjet(ana.ID, DecoderID(Domaine::Video, v).value(), "video/mp4").value(), 10, "video/mp4");
  ReponseHTTP confirme = Importer("POST", "/v0/import/videos/" + v + "/depot/confirmer");
  ASSERT_EQ(confirme.Statut, 200) << confirme.Corps;
  const auto lignes = journal.Lignes();
  EXPECT_NE(std::find_if(lignes.begin(), lignes.end(),
                         [](const std::string& l) {
                           // The encoded identifier and the duration vary, so the parts around
                           // them are matched: the account at the start, the status further on.
                           return l.starts_with("import-cli: POST /v0/import/profs compte=ana@exemple.fr (") &&
                                  l.find(") → 201 en ") != std::string::npos;
                         }),
            lignes.end());

  // Every read through the gate shows what the ordinary routes show.
  for (const std::string lecture : {"/profs", "/lieux-perso", "/evenements", "/videos"}) {
    // Each list now holds the record created above, so the two paths are compared on real content
    // and not on empty lists.
    EXPECT_EQ(jumeaux("GET", lecture).Statut, 200) << lecture;
  }
  EXPECT_EQ(jumeaux("GET", "/videos/" + v + "/qualification").Statut, 200);
  // Another account's video is as absent through the gate as on its path.
  const Compte bea = Creer("bea@exemple.fr", "Béa");
  // The gate acts for ana, the single listed account, so a video owned by Béa must look missing.
  // The explicit 404 rules out both paths wrongly accepting the change.
  auto autre = depot->CreerVideo(ctx, {.CompteID = bea.ID, .Titre = "à Béa", .Source = "fichier", .DureeS = 5});
  ASSERT_TRUE(autre);
  EXPECT_EQ(jumeaux("PATCH", "/videos/" + EncoderID(Domaine::Video, autre->ID), R"({"titre": "x"})").Statut, 404);
}

// Both depots must give the same bodies and log lines, as the expected texts are shared between
// them.
INSTANTIATE_TEST_SUITE_P(Racines, PorteImportHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// A closed gate registers nothing: the paths are the multiplexer's own unknown paths.
class PorteFermeeHTTP : public soutien::RacineHTTP {};

// s.importCLI is left unset here, since this class does not go through the SetUp that arms the
// gate.
TEST_P(PorteFermeeHTTP, AucuneRouteSousImport) {
  Demarrer();
  // Read after Demarrer, once the routes are registered; searching for the bare prefix also
  // catches a catch-all pattern.
  for (const std::string& motif : mux.Motifs()) { EXPECT_EQ(motif.find("/v0/import"), std::string::npos) << motif; }
  // A well-formed bearer header changes nothing when the gate is closed. The client is called
  // directly because the Importer helper belongs to the other fixture.
  auto r = http->Envoyer("GET", "/v0/import/compte", {{"Authorization", "Bearer " + kSecret}}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Statut, 404);
  EXPECT_EQ(r->Corps, kPlain404);
}

// A separate fixture needs its own instantiation: gtest does not run a TEST_P that has none.
INSTANTIATE_TEST_SUITE_P(Racines, PorteFermeeHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); })),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
