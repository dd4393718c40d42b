// The card, training, training-session, import and milestone routes over real sockets, through the
// real router and guards, on both roots: exact answers, refusals, foreign and malformed identifiers.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/entrainements.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

using soutien::kUUIDInconnu;

class EntrainementsHTTP : public soutien::DeuxComptesHTTP {
 protected:
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesEntrainements(m, serveur);
  }
  std::string cartes(const std::string* jeton = nullptr) const { return appeler("GET", "/v0/cartes", {}, jeton).Corps; }
  static std::string carte(std::string_view id, int boite, int difficulte, std::string_view label, int revisions,
                           std::string_view statut, std::string_view t, std::string_view ref) {
    return fmt::format(
        R"({{"boite":{},"difficulte":{},"id":"{}","label":"{}","nb_revisions":{},"statut":"{}","t":{},"video_ref":"{}"}})",
        boite, difficulte, id, label, revisions, statut, t, ref);
  }
  // A lot entry: the card's view with its rank and result between nb_revisions and statut.
  static std::string entree(std::string_view id, int boite, int difficulte, int revisions, int rang,
                            std::string_view resultat, std::string_view statut, std::string_view t) {
    return fmt::format(R"({{"boite":{},"difficulte":{},"id":"{}","label":"","nb_revisions":{},"rang":{},)"
                       R"("resultat":"{}","statut":"{}","t":{},"video_ref":"v"}})",
                       boite, difficulte, id, revisions, rang, resultat, statut, t);
  }
};

TEST_P(EntrainementsHTTP, CartesCreeesEtListees) {
  EXPECT_EQ(cartes(), "{\"cartes\":[]}\n");
  ReponseHTTP r = appeler("POST", "/v0/cartes", R"({"t": 12.5})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string c1(json::parse(r.Corps).at("id").as_string());
  EXPECT_TRUE(c1.starts_with("cart_"));
  EXPECT_EQ(r.Corps, carte(c1, 1, 2, "", 0, "en_cours", "12.5", "") + "\n");
  // Neither the reference nor the time code is checked; box, status and reviews sent are ignored.
  r = appeler(
      "POST", "/v0/cartes",
      R"({"video_ref": "vid_local", "t": -3, "label": "tour", "difficulte": 3, "boite": 4, "statut": "acquise"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string c2(json::parse(r.Corps).at("id").as_string());
  EXPECT_EQ(r.Corps, carte(c2, 1, 3, "tour", 0, "en_cours", "-3", "vid_local") + "\n");
  EXPECT_EQ(cartes(), "{\"cartes\":[" + carte(c1, 1, 2, "", 0, "en_cours", "12.5", "") + "," +
                          carte(c2, 1, 3, "tour", 0, "en_cours", "-3", "vid_local") + "]}\n");
  EXPECT_EQ(cartes(&jetonBea), "{\"cartes\":[]}\n");

  struct Cas {
    std::string corps, message;
  };
  for (const Cas& c : std::vector<Cas>{{"", "corps JSON invalide"},
                                       {"pas du json", "corps JSON invalide"},
                                       {"[]", "corps JSON invalide"},
                                       {R"({"t": "1"})", "corps JSON invalide"},
                                       {R"({"difficulte": 1.5})", "corps JSON invalide"},
                                       {R"({"difficulte": 4})", "difficulté entre 1 et 3"},
                                       {R"({"difficulte": -1})", "difficulté entre 1 et 3"}}) {
    r = appeler("POST", "/v0/cartes", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_EQ(json::parse(cartes()).at("cartes").as_array().size(), 2u);
}

TEST_P(EntrainementsHTTP, EntrainementsCreesEtListes) {
  EXPECT_EQ(appeler("GET", "/v0/entrainements").Corps, "{\"entrainements\":[]}\n");
  const std::string vue = R"({{"id":"{}","nb_seances":0,"nom":"{}","ratio_revision":{},"statut":"actif",)"
                          R"("strategie":"{}","taille_lot":{}}})";
  ReponseHTTP r = appeler("POST", "/v0/entrainements", R"({"nom": "  "})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string e1(json::parse(r.Corps).at("id").as_string());
  EXPECT_TRUE(e1.starts_with("entr_"));
  EXPECT_EQ(r.Corps, fmt::format(fmt::runtime(vue), e1, "  ", 80, "mix", 5) + "\n");
  r = appeler("POST", "/v0/entrainements",
              R"({"nom": "tours", "taille_lot": 50, "strategie": "revision", "ratio_revision": 0})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string e2(json::parse(r.Corps).at("id").as_string());
  EXPECT_EQ(r.Corps, fmt::format(fmt::runtime(vue), e2, "tours", 80, "revision", 50) + "\n");
  EXPECT_EQ(appeler("POST", "/v0/entrainements", R"({"nom": "n", "ratio_revision": 100})").Statut, 201);
  EXPECT_EQ(appeler("POST", "/v0/entrainements", R"({"nom": "n", "taille_lot": 1, "strategie": "nouvelles"})").Statut,
            201);
  const json::array liste = json::parse(appeler("GET", "/v0/entrainements").Corps).at("entrainements").as_array();
  ASSERT_EQ(liste.size(), 4u);
  EXPECT_EQ(EncoderJSON(liste[0]), fmt::format(fmt::runtime(vue), e1, "  ", 80, "mix", 5));
  EXPECT_EQ(EncoderJSON(liste[1]), fmt::format(fmt::runtime(vue), e2, "tours", 80, "revision", 50));
  EXPECT_EQ(appeler("GET", "/v0/entrainements", {}, &jetonBea).Corps, "{\"entrainements\":[]}\n");

  const std::string bornes = "taille_lot 1-50, strategie revision|nouvelles|mix, ratio_revision 0-100";
  struct Cas {
    std::string corps, message;
  };
  for (const Cas& c : std::vector<Cas>{{"", "nom requis"},
                                       {"pas du json", "nom requis"},
                                       {"{}", "nom requis"},
                                       {R"({"nom": 3})", "nom requis"},
                                       {R"({"nom": "n", "taille_lot": "5"})", "nom requis"},
                                       {R"({"nom": "n", "taille_lot": 51})", bornes},
                                       {R"({"nom": "n", "taille_lot": -1})", bornes},
                                       {R"({"nom": "n", "strategie": "Mix"})", bornes},
                                       {R"({"nom": "n", "strategie": "aleatoire"})", bornes},
                                       {R"({"nom": "n", "ratio_revision": 101})", bornes},
                                       {R"({"nom": "n", "ratio_revision": -5})", bornes}}) {
    r = appeler("POST", "/v0/entrainements", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_EQ(json::parse(appeler("GET", "/v0/entrainements").Corps).at("entrainements").as_array().size(), 4u);
}

TEST_P(EntrainementsHTTP, UneSeanceSeJoueSeMetEnPauseSeRelitEtSeTermine) {
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours", "taille_lot": 2, "strategie": "nouvelles"})");
  // No card yet: an empty lot.
  ReponseHTTP r = appeler("POST", "/v0/entrainements/" + entr + "/seances");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  std::string vide(json::parse(r.Corps).at("id").as_string());
  EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"{}","lot":[],"numero":1,"position":0,"statut":"en_cours"}})", vide) + "\n");

  const std::string facile = creer("/v0/cartes", R"({"video_ref": "v", "t": 1, "difficulte": 1})");
  const std::string dure = creer("/v0/cartes", R"({"video_ref": "v", "t": 2, "difficulte": 3})");
  const std::string troisieme = creer("/v0/cartes", R"({"video_ref": "v", "t": 3})");
  r = appeler("POST", "/v0/entrainements/" + entr + "/seances");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string sean(json::parse(r.Corps).at("id").as_string());
  EXPECT_TRUE(sean.starts_with("sean_"));
  const std::string debut = fmt::format(R"({{"id":"{}","lot":[{},{}],"numero":2,"position":0,"statut":"en_cours"}})",
                                        sean, entree(dure, 1, 3, 0, 0, "", "en_cours", "2"),
                                        entree(troisieme, 1, 2, 0, 1, "", "en_cours", "3"));
  EXPECT_EQ(r.Corps, debut + "\n");
  EXPECT_EQ(appeler("GET", "/v0/seances/" + sean).Corps, debut + "\n");

  r = appeler("POST", "/v0/seances/" + sean + "/resultat",
              fmt::format(R"({{"carte_id": "{}", "resultat": "je_lai"}})", dure));
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps,
            fmt::format(R"({{"carte":{},"position":1}})", carte(dure, 2, 3, "", 1, "en_cours", "2", "v")) + "\n");
  // A card of the account outside the lot moves too; the lot does not change.
  r = appeler("POST", "/v0/seances/" + sean + "/resultat",
              fmt::format(R"({{"carte_id": "{}", "resultat": "presque"}})", facile));
  EXPECT_EQ(r.Corps,
            fmt::format(R"({{"carte":{},"position":2}})", carte(facile, 1, 1, "", 1, "en_cours", "1", "v")) + "\n");

  r = appeler("POST", "/v0/seances/" + sean + "/pause");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"{}","position":2,"statut":"en_pause"}})", sean) + "\n");
  // Read back after the pause: the same lot with its results, the same position.
  const std::string enPause = fmt::format(R"({{"id":"{}","lot":[{},{}],"numero":2,"position":2,"statut":"en_pause"}})",
                                          sean, entree(dure, 2, 3, 1, 0, "je_lai", "en_cours", "2"),
                                          entree(troisieme, 1, 2, 0, 1, "", "en_cours", "3"));
  EXPECT_EQ(appeler("GET", "/v0/seances/" + sean).Corps, enPause + "\n");
  // A result resumes the session.
  r = appeler("POST", "/v0/seances/" + sean + "/resultat",
              fmt::format(R"({{"carte_id": "{}", "resultat": "pas_encore"}})", troisieme));
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(json::parse(appeler("GET", "/v0/seances/" + sean).Corps).at("statut"), "en_cours");

  r = appeler("POST", "/v0/seances/" + sean + "/terminer");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"{}","statut":"terminee"}})", sean) + "\n");
  // Finished: 409 before the body is even read.
  for (const char* corps : {"", "{}", R"({"carte_id": "x", "resultat": "je_lai"})"}) {
    r = appeler("POST", "/v0/seances/" + sean + "/resultat", corps);
    EXPECT_EQ(r.Statut, 409) << corps;
    EXPECT_EQ(r.Corps, erreur("séance terminée")) << corps;
  }
  // A pause after the finish takes results again.
  EXPECT_EQ(appeler("POST", "/v0/seances/" + sean + "/pause").Corps,
            fmt::format(R"({{"id":"{}","position":3,"statut":"en_pause"}})", sean) + "\n");
  EXPECT_EQ(appeler("POST", "/v0/seances/" + sean + "/resultat",
                    fmt::format(R"({{"carte_id": "{}", "resultat": "je_lai"}})", troisieme))
                .Statut,
            200);

  EXPECT_EQ(json::parse(appeler("GET", "/v0/entrainements").Corps).at("entrainements").as_array()[0].at("nb_seances"),
            2);
}

TEST_P(EntrainementsHTTP, LesRefusDesRoutesDeSeance) {
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours"})");
  const std::string carteAna = creer("/v0/cartes", R"({"t": 1})");
  const std::string carteBea = creer("/v0/cartes", R"({"t": 1})", &jetonBea);
  const std::string entrBea = creer("/v0/entrainements", R"({"nom": "b"})", &jetonBea);
  const std::string sean(
      json::parse(appeler("POST", "/v0/entrainements/" + entr + "/seances").Corps).at("id").as_string());
  const std::string seanBea(
      json::parse(appeler("POST", "/v0/entrainements/" + entrBea + "/seances", {}, &jetonBea).Corps)
          .at("id")
          .as_string());
  const std::string uuidEntr = entr.substr(5), uuidSean = sean.substr(5);

  // Malformed, bare, another domain's, unknown and another account's: one 404 for each route.
  for (const std::string& id :
       {uuidEntr, "sean_" + uuidEntr, "entr_" + std::string(kUUIDInconnu), entrBea, std::string("entr_x")}) {
    for (const char* suite : {"/seances", "/jalons"}) {
      ReponseHTTP r = appeler(suite == std::string("/seances") ? "POST" : "GET", "/v0/entrainements/" + id + suite);
      EXPECT_EQ(r.Statut, 404) << id << suite;
      EXPECT_EQ(r.Corps, erreur("entraînement introuvable")) << id << suite;
    }
  }
  for (const std::string& id : {uuidSean, "entr_" + uuidSean, "sean_" + std::string(kUUIDInconnu), seanBea}) {
    for (const auto& [methode, suite] : std::vector<std::pair<std::string, std::string>>{
             {"GET", ""}, {"POST", "/resultat"}, {"POST", "/pause"}, {"POST", "/terminer"}}) {
      ReponseHTTP r = appeler(methode, "/v0/seances/" + id + suite,
                              fmt::format(R"({{"carte_id": "{}", "resultat": "je_lai"}})", carteAna));
      EXPECT_EQ(r.Statut, 404) << id << suite;
      EXPECT_EQ(r.Corps, erreur("séance introuvable")) << id << suite;
    }
  }
  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  const std::string requis = "carte_id et resultat (je_lai|presque|pas_encore) requis";
  for (const Cas& c : std::vector<Cas>{
           {"", 400, requis},
           {"[]", 400, requis},
           {R"({"resultat": "je_lai"})", 400, requis},
           {fmt::format(R"({{"carte_id": "{}"}})", carteAna), 400, requis},
           {fmt::format(R"({{"carte_id": "{}", "resultat": "Je_lai"}})", carteAna), 400, requis},
           {fmt::format(R"({{"carte_id": "{}", "resultat": 1}})", carteAna), 400, requis},
           {fmt::format(R"({{"carte_id": "{}", "resultat": "je_lai"}})", carteAna.substr(5)), 404, "carte introuvable"},
           {fmt::format(R"({{"carte_id": "entr_{}", "resultat": "je_lai"}})", carteAna.substr(5)), 404,
            "carte introuvable"},
           {fmt::format(R"({{"carte_id": "cart_{}", "resultat": "je_lai"}})", kUUIDInconnu), 404, "carte introuvable"},
           {fmt::format(R"({{"carte_id": "{}", "resultat": "je_lai"}})", carteBea), 404, "carte introuvable"},
       }) {
    ReponseHTTP r = appeler("POST", "/v0/seances/" + sean + "/resultat", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // Nothing moved: no review, no step of the position, and the other account's session untouched.
  EXPECT_EQ(cartes(), "{\"cartes\":[" + carte(carteAna, 1, 2, "", 0, "en_cours", "1", "") + "]}\n");
  EXPECT_EQ(json::parse(appeler("GET", "/v0/seances/" + sean).Corps).at("position"), 0);
  EXPECT_EQ(json::parse(appeler("GET", "/v0/seances/" + seanBea, {}, &jetonBea).Corps).at("statut"), "en_cours");
}

TEST_P(EntrainementsHTTP, LesGardesPassentAvantToutHandler) {
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours"})");
  const std::string sean(
      json::parse(appeler("POST", "/v0/entrainements/" + entr + "/seances").Corps).at("id").as_string());
  const std::vector<std::pair<std::string, std::string>> routes{
      {"POST", "/v0/cartes"},
      {"GET", "/v0/cartes"},
      {"POST", "/v0/cartes/import"},
      {"POST", "/v0/entrainements"},
      {"GET", "/v0/entrainements"},
      {"POST", "/v0/entrainements/" + entr + "/seances"},
      {"GET", "/v0/entrainements/" + entr + "/jalons"},
      {"GET", "/v0/seances/" + sean},
      {"POST", "/v0/seances/" + sean + "/resultat"},
      {"POST", "/v0/seances/" + sean + "/pause"},
      {"POST", "/v0/seances/" + sean + "/terminer"},
  };
  const std::string sans;
  for (const auto& [methode, chemin] : routes) {
    ReponseHTTP r = appeler(methode, chemin, R"({"nom": "x", "t": 1})", &sans);
    EXPECT_EQ(r.Statut, 401) << methode << " " << chemin;
    EXPECT_EQ(r.Corps, erreur("non connecté")) << methode << " " << chemin;
  }
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana));
  for (const auto& [methode, chemin] : routes) {
    ReponseHTTP r = appeler(methode, chemin, R"({"nom": "x", "t": 1})");
    EXPECT_EQ(r.Statut, 403) << methode << " " << chemin;
    EXPECT_EQ(r.Corps, "{\"code\":\"compte_suspendu\",\"error\":\"compte suspendu\"}\n") << methode << " " << chemin;
  }
  EXPECT_EQ(json::parse(appeler("GET", "/v0/seances/" + sean, {}, &jetonAna).Corps).at("error"), "compte suspendu");
  EXPECT_TRUE(depot->CartesDuCompte(ctx, ana).value().empty());
  EXPECT_EQ(depot->EntrainementsDuCompte(ctx, ana).value().size(), 1u);
}

TEST_P(EntrainementsHTTP, UnImportFusionneParPassageEtCompteChaqueEntree) {
  for (const char* corps : {"{}", R"({"cartes": []})", R"({"cartes": null})"}) {
    ReponseHTTP r = appeler("POST", "/v0/cartes/import", corps);
    EXPECT_EQ(r.Statut, 200) << corps;
    EXPECT_EQ(r.Corps, "{\"importees\":0,\"inchangees\":0,\"mises_a_jour\":0}\n") << corps;
  }
  const std::string connue = creer("/v0/cartes", R"({"video_ref": "v", "t": 7, "difficulte": 3})");
  ASSERT_TRUE(depot->MettreAJourCarte(ctx, [&] {
    auto c = depot->CarteParID(ctx, connue.substr(5)).value().value();
    c.Boite = 2;
    c.NbRevisions = 3;
    return c;
  }()));
  // A known passage at 7.0001 merges into the card at 7; the new passage named twice is one card.
  const std::string corps = R"({"cartes": [
      {"video_ref": "v", "t": 7.0001, "boite": 1, "statut": "en_cours", "nb_revisions": 5},
      {"video_ref": "n", "t": 2, "boite": 3, "statut": "en_pause", "nb_revisions": 2},
      {"video_ref": "n", "t": 2, "boite": 3, "statut": "en_pause", "nb_revisions": 2, "label": "tour"},
      {"video_ref": "v", "t": 7, "boite": 4, "statut": "acquise", "difficulte": 1},
      {"video_ref": "v", "t": 7, "boite": 2, "statut": "en_cours"}]})";
  ReponseHTTP r = appeler("POST", "/v0/cartes/import", corps);
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, "{\"importees\":1,\"inchangees\":1,\"mises_a_jour\":3}\n");
  const json::array liste = json::parse(cartes()).at("cartes").as_array();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(EncoderJSON(liste[0]), carte(connue, 4, 3, "", 5, "acquise", "7", "v"));
  const std::string neuve(liste[1].at("id").as_string());
  EXPECT_EQ(EncoderJSON(liste[1]), carte(neuve, 3, 2, "tour", 2, "en_pause", "2", "n"));
  // The same progress again: every entry unchanged.
  r = appeler("POST", "/v0/cartes/import", corps);
  EXPECT_EQ(r.Corps, "{\"importees\":0,\"inchangees\":5,\"mises_a_jour\":0}\n");
  EXPECT_EQ(json::parse(cartes()).at("cartes").as_array(), liste);
}

TEST_P(EntrainementsHTTP, UneEntreeFautiveRefuseToutLImportSansRienEcrire) {
  const std::string connue = creer("/v0/cartes", R"({"video_ref": "v", "t": 7})");
  const std::string avant = cartes();
  const std::string bonne = R"({"video_ref": "n", "t": 1, "boite": 2, "statut": "en_cours"})";
  const std::string fusion = R"({"video_ref": "v", "t": 7, "boite": 3, "statut": "acquise"})";
  struct Cas {
    std::string entree, message;
  };
  for (const Cas& c : std::vector<Cas>{
           {R"({"t": 1, "statut": "en_cours"})", "boîte entre 1 et 4"},
           {R"({"t": 1, "boite": 0, "statut": "en_cours"})", "boîte entre 1 et 4"},
           {R"({"t": 1, "boite": 5, "statut": "en_cours"})", "boîte entre 1 et 4"},
           {R"({"t": 1, "boite": 1})", "statut de carte inconnu"},
           {R"({"t": 1, "boite": 1, "statut": "Acquise"})", "statut de carte inconnu"},
           {R"({"t": 1, "boite": 1, "statut": "en_cours", "difficulte": 4})", "difficulté entre 1 et 3"},
           // The box is checked first.
           {R"({"t": 1, "boite": 9, "statut": "x", "difficulte": 9})", "boîte entre 1 et 4"},
       }) {
    // First, in the middle, last: the same refusal, and not even the good entries are written.
    for (const std::string& liste : {c.entree + "," + bonne + "," + fusion, bonne + "," + c.entree + "," + fusion,
                                     bonne + "," + fusion + "," + c.entree}) {
      ReponseHTTP r = appeler("POST", "/v0/cartes/import", "{\"cartes\": [" + liste + "]}");
      EXPECT_EQ(r.Statut, 400) << liste;
      EXPECT_EQ(r.Corps, erreur(c.message)) << liste;
      EXPECT_EQ(cartes(), avant) << liste;
    }
  }
  for (const char* corps : {"", "[]", R"({"cartes": {}})", R"({"cartes": [{"boite": "2"}]})", R"({"cartes": [1]})"}) {
    ReponseHTTP r = appeler("POST", "/v0/cartes/import", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("corps JSON invalide")) << corps;
  }
  EXPECT_EQ(cartes(), avant);
}

TEST_P(EntrainementsHTTP, LesJalonsComptentToutesLesCartesDuCompte) {
  const std::string entr = creer("/v0/entrainements", R"({"nom": "tours"})");
  const std::string autre = creer("/v0/entrainements", R"({"nom": "autre"})");
  const std::string vue = R"({{"entrainement":"{}","passages_acquis":{},"passages_en_cours":{},)"
                          R"("passages_travailles":{},"seances_realisees":{}}})";
  EXPECT_EQ(appeler("GET", "/v0/entrainements/" + entr + "/jalons").Corps,
            fmt::format(fmt::runtime(vue), "tours", 0, 0, 0, 0) + "\n");
  ASSERT_EQ(appeler("POST", "/v0/cartes/import", R"({"cartes": [
      {"t": 1, "boite": 4, "statut": "acquise", "nb_revisions": 3},
      {"t": 2, "boite": 4, "statut": "acquise"},
      {"t": 3, "boite": 1, "statut": "en_pause", "nb_revisions": 1},
      {"t": 4, "boite": 1, "statut": "en_cours"}]})").Statut,
            200);
  creer("/v0/cartes", R"({"t": 1})", &jetonBea);
  ASSERT_EQ(appeler("POST", "/v0/entrainements/" + entr + "/seances").Statut, 201);
  ASSERT_EQ(appeler("POST", "/v0/entrainements/" + entr + "/seances").Statut, 201);
  EXPECT_EQ(appeler("GET", "/v0/entrainements/" + entr + "/jalons").Corps,
            fmt::format(fmt::runtime(vue), "tours", 2, 1, 2, 2) + "\n");
  EXPECT_EQ(appeler("GET", "/v0/entrainements/" + autre + "/jalons").Corps,
            fmt::format(fmt::runtime(vue), "autre", 2, 1, 2, 0) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Racines, EntrainementsHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

// The bound on cards lowered to three, through the routes: the write past it answers 507 with the
// bound's name, and an import that would pass it is refused whole.
class EntrainementsHTTPAuPlafond : public EntrainementsHTTP {
 protected:
  EntrainementsHTTPAuPlafond() { plafonds.Cartes.Limite = 3; }
};

TEST_P(EntrainementsHTTPAuPlafond, LaCarteDeTropEtLImportQuiDepasseraitRepondent507SansRienGarder) {
  const std::string pleine = R"({"code":"plafond_atteint","error":"3 cartes par compte au plus"})"
                             "\n";
  creer("/v0/cartes", R"({"video_ref": "v", "t": 1})");
  creer("/v0/cartes", R"({"video_ref": "v", "t": 2})");
  const std::string deux = cartes();
  ReponseHTTP r = appeler("POST", "/v0/cartes/import", R"({"cartes": [
      {"video_ref": "v", "t": 1, "boite": 4, "statut": "acquise"},
      {"video_ref": "n", "t": 1, "boite": 1, "statut": "en_cours"},
      {"video_ref": "n", "t": 2, "boite": 1, "statut": "en_cours"}]})");
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps, pleine);
  EXPECT_EQ(cartes(), deux) << "neither the creations nor the update of a refused import";
  creer("/v0/cartes", R"({"video_ref": "v", "t": 3})");
  r = appeler("POST", "/v0/cartes", R"({"video_ref": "v", "t": 4})");
  EXPECT_EQ(r.Statut, 507);
  EXPECT_EQ(r.Corps, pleine);
  EXPECT_EQ(json::parse(cartes()).at("cartes").as_array().size(), 3u);
  // Another account is under its own count.
  EXPECT_EQ(appeler("POST", "/v0/cartes", R"({"t": 1})", &jetonBea).Statut, 201);
}

INSTANTIATE_TEST_SUITE_P(Racines, EntrainementsHTTPAuPlafond, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
