// The places, events and tag cloud routes over real sockets, through the real router and guards,
// on both roots: exact answers, every refusal, the merge proposal, and simultaneous creations.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/serveur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// Plays an account's notebook over HTTP on a server that carries the notebook routes, then
// compares statuses and whole response bodies. Calls go out as Ana unless a token is passed, so
// Béa's token serves to show that the two notebooks stay apart. Tests seed entries through creer,
// take the generated id and creation time from the answer, and format them into the exact text
// expected, so key order, escaping and the final newline count too. Every test runs once on the
// memory root and once on PostgreSQL, and only the tag cloud test does less on the first.
class CarnetsPersoHTTP : public soutien::DeuxComptesHTTP {
 protected:
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override { enregistrerRoutesCarnetsPerso(m, serveur); }

  // The answer of a creation that must succeed (201, or 200 when already there).
  json::object creer(const std::string& collection, std::string_view corps, const std::string* jeton = nullptr) {
    // A null jeton leaves the call to the default account, Ana.
    ReponseHTTP r = appeler("POST", "/v0/" + collection, corps, jeton);
    EXPECT_TRUE(r.Statut == 201 || r.Statut == 200) << r.Statut << " " << r.Corps;
    // Integer division keeps any 2xx: 201 / 100 is 2, 409 / 100 is 4. The check above does not
    // stop the test, so a refused creation yields an empty object, and a later texte on it throws
    // for want of the key.
    return r.Statut / 100 == 2 ? json::parse(r.Corps).as_object() : json::object{};
  }
  // at() throws on a missing key, so an answer without the expected member ends the test instead
  // of comparing an empty text.
  static std::string texte(const json::object& o, std::string_view cle) { return std::string(o.at(cle).as_string()); }
};

TEST_P(CarnetsPersoHTTP, UnLieuCreeSeRetrouveSousToutesSesGraphies) {
  // The member name is matched whatever its case, the unknown member is ignored, and the outer
  // spaces are trimmed before the alias is stored.
  ReponseHTTP r = appeler("POST", "/v0/lieux-perso", R"({"ALIAS": "  Studio <Étoile>  ", "autre": 1})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const json::object lieu = json::parse(r.Corps).as_object();
  const std::string id = texte(lieu, "id");
  EXPECT_TRUE(id.starts_with("lieupers_"));
  EXPECT_EQ(r.Corps, fmt::format(R"({{"alias":"Studio \u003cÉtoile\u003e","cree_le":"{}","id":"{}"}})",
                                 texte(lieu, "cree_le"), id) +
                         "\n");
  // Case, accents and spacing find the same place, answered as it is stored.
  for (const char* corps : {R"({"alias": "studio <etoile>"})", R"({"alias": "STUDIO   <ÉTOILE>"})",
                            R"({"alias": "\tStudio <étoile> "})"}) {
    // Comparing with the first body shows that a repeated creation replaces nothing: not the
    // stored spelling, nor the id, nor the creation time.
    ReponseHTTP encore = appeler("POST", "/v0/lieux-perso", corps);
    EXPECT_EQ(encore.Statut, 200) << corps;
    EXPECT_EQ(encore.Corps, r.Corps) << corps;
  }
  // Bea's notebook is her own.
  EXPECT_EQ(appeler("POST", "/v0/lieux-perso", R"({"alias": "Studio <Étoile>"})", &jetonBea).Statut, 201);
  // Created last but listed first: the list goes by alias and not by age. Case is set aside in
  // that order, since by bytes the capital S of Studio would come before the c of cave.
  const json::object cave = creer("lieux-perso", R"({"alias": "cave"})");
  EXPECT_EQ(appeler("GET", "/v0/lieux-perso").Corps,
            fmt::format(R"({{"lieux":[{},{}]}})", EncoderJSON(cave), EncoderJSON(lieu)) + "\n");

  // An empty body, invalid JSON, an array, a number, a blank alias and a missing alias all get the
  // same answer, so a client can't tell them apart by the message.
  for (const char* corps : {"", "pas du json", "[]", R"({"alias": 3})", R"({"alias": "  "})", R"({"nom": "cave"})"}) {
    ReponseHTTP refus = appeler("POST", "/v0/lieux-perso", corps);
    EXPECT_EQ(refus.Statut, 400) << corps;
    EXPECT_EQ(refus.Corps, erreur("alias requis")) << corps;
  }
  // The address of an empty token is passed rather than a null pointer, which would call as Ana.
  // Both reading and creating need a session.
  const std::string sans;
  EXPECT_EQ(appeler("GET", "/v0/lieux-perso", {}, &sans).Statut, 401);
  EXPECT_EQ(appeler("POST", "/v0/lieux-perso", R"({"alias": "x"})", &sans).Statut, 401);
}

// The refused rename hands the client what it needs to offer a merge: the entry that already holds
// the name, and the path to call. Nothing is changed by the refusal itself.
TEST_P(CarnetsPersoHTTP, RenommerSurLAliasDUnAutreLieuProposeLaFusion) {
  const json::object etoile = creer("lieux-perso", R"({"alias": "Studio Étoile"})");
  const json::object cave = creer("lieux-perso", R"({"alias": "cave"})");
  const std::string chemin = "/v0/lieux-perso/" + texte(cave, "id");

  // Trimmed and folded, this alias has the key of "Studio Étoile". In the answer, existant is the
  // place that keeps the alias, while the merge path carries the id of cave, the place being
  // renamed.
  ReponseHTTP r = appeler("PATCH", chemin, R"({"alias": " studio etoile "})");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"code":"nom_pris","domaine":"lieu_perso",)"
                                 R"("error":"un autre lieu de ton carnet porte déjà cet alias","existant":{},)"
                                 R"("fusion":"/v0/lieux-perso/{}/fusionner"}})",
                                 EncoderJSON(etoile), texte(cave, "id")) +
                         "\n");
  // Its own key under another spelling is no conflict; the identifier and the creation time stay.
  r = appeler("PATCH", "/v0/lieux-perso/" + texte(etoile, "id"), R"({"alias": "  STUDIO ETOILE "})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Starts from the creation answer and replaces one value, so the comparison also proves that the
  // id and the creation time did not move. Assigning to an existing key keeps its position, hence
  // the key order of the text.
  json::object attendu = etoile;
  attendu["alias"] = "STUDIO ETOILE";
  EXPECT_EQ(r.Corps, EncoderJSON(attendu) + "\n");

  // A null alias and an array are refused like a blank one, with the message the creation uses.
  for (const char* corps : {"", "{", R"({"alias": ""})", R"({"alias": null})", R"({"alias": ["x"]})"}) {
    ReponseHTTP refus = appeler("PATCH", chemin, corps);
    EXPECT_EQ(refus.Statut, 400) << corps;
    EXPECT_EQ(refus.Corps, erreur("alias requis")) << corps;
  }
  // After the 409 and the five refusals cave still has its first alias, and the other place shows
  // its new spelling.
  EXPECT_EQ(appeler("GET", "/v0/lieux-perso").Corps,
            fmt::format(R"({{"lieux":[{},{}]}})", EncoderJSON(cave), EncoderJSON(attendu)) + "\n");
}

// Every route with an identifier answers a malformed, foreign, absent or other-domain one alike.
TEST_P(CarnetsPersoHTTP, UnIdentifiantQuiNeDesigneRienDuCompteRepond404) {
  // Both entries belong to Béa while the requests below go out as Ana, so the ids are real but
  // foreign to the caller.
  const json::object lieuBea = creer("lieux-perso", R"({"alias": "grange"})", &jetonBea);
  const json::object evenBea = creer("evenements", R"({"nom": "bal"})", &jetonBea);
  // The bare UUID lets the cases below wrap an existing entry's UUID in the wrong domain's prefix,
  // or send it with no prefix.
  const std::string uuidLieu = DecoderID(Domaine::LieuPerso, texte(lieuBea, "id")).value();
  const std::string uuidEven = DecoderID(Domaine::Evenement, texte(evenBea, "id")).value();
  struct Cas {
    std::string collection, id, message;
  };
  // For each collection: a foreign id, a bare UUID, an existing UUID under the other domain's
  // prefix, and a fresh UUID under the right one. Places add a right prefix followed by text that
  // is no UUID. Sharing one message keeps a caller from learning that an id exists in another
  // account.
  for (const Cas& c : std::vector<Cas>{
           {"lieux-perso", texte(lieuBea, "id"), "lieu introuvable"},
           {"lieux-perso", uuidLieu, "lieu introuvable"},
           {"lieux-perso", EncoderID(Domaine::Evenement, uuidLieu), "lieu introuvable"},
           {"lieux-perso", EncoderID(Domaine::LieuPerso, NouvelUUID()), "lieu introuvable"},
           {"lieux-perso", "lieupers_pas-un-uuid", "lieu introuvable"},
           {"evenements", texte(evenBea, "id"), "événement introuvable"},
           {"evenements", uuidEven, "événement introuvable"},
           {"evenements", EncoderID(Domaine::LieuPerso, uuidEven), "événement introuvable"},
           {"evenements", EncoderID(Domaine::Evenement, NouvelUUID()), "événement introuvable"},
       }) {
    const std::string chemin = "/v0/" + c.collection + "/" + c.id;
    // The body carries both alias and nom so that it is valid for either collection. A PATCH can
    // then fail only on its identifier, not with a 400 about its content.
    for (const char* methode : {"PATCH", "DELETE"}) {
      ReponseHTTP r = appeler(methode, chemin, R"({"alias": "x", "nom": "x"})");
      EXPECT_EQ(r.Statut, 404) << methode << " " << chemin;
      EXPECT_EQ(r.Corps, erreur(c.message)) << methode << " " << chemin;
    }
  }
  // Bea's entries are untouched.
  EXPECT_EQ(appeler("GET", "/v0/lieux-perso", {}, &jetonBea).Corps,
            fmt::format(R"({{"lieux":[{}]}})", EncoderJSON(lieuBea)) + "\n");
  EXPECT_EQ(appeler("GET", "/v0/evenements", {}, &jetonBea).Corps,
            fmt::format(R"({{"evenements":[{}]}})", EncoderJSON(evenBea)) + "\n");
}

TEST_P(CarnetsPersoHTTP, UneSuppressionRepond204SansCorpsPuis404) {
  // Each collection is taken through the same cycle with the body its own creation needs.
  for (const auto& [collection, corps] : std::vector<std::pair<std::string, std::string>>{
           {"lieux-perso", R"({"alias": "cave"})"}, {"evenements", R"({"nom": "stage"})"}}) {
    const std::string chemin = "/v0/" + collection + "/" + texte(creer(collection, corps), "id");
    ReponseHTTP r = appeler("DELETE", chemin);
    EXPECT_EQ(r.Statut, 204) << chemin;
    EXPECT_EQ(r.Corps, "") << chemin;
    // Deleting is not silently repeatable: the second call finds nothing and says so.
    EXPECT_EQ(appeler("DELETE", chemin).Statut, 404) << chemin;
  }
  // An emptied notebook is written as an empty array, never as null or a missing key.
  EXPECT_EQ(appeler("GET", "/v0/lieux-perso").Corps, "{\"lieux\":[]}\n");
  EXPECT_EQ(appeler("GET", "/v0/evenements").Corps, "{\"evenements\":[]}\n");
}

TEST_P(CarnetsPersoHTTP, UnEvenementMontreSesJoursEnInstantsAMinuitUTC) {
  // The last day precedes the first, and the creation accepts it. The spaces around the name and
  // the first day are dropped, and 2026-07-14 becomes 2026-07-14T00:00:00Z.
  ReponseHTTP r = appeler("POST", "/v0/evenements",
                          R"({"nom": " Festival d'été ", "debut_le": " 2026-07-14 ", "fin_le": "2026-07-12"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const json::object festival = json::parse(r.Corps).as_object();
  EXPECT_TRUE(texte(festival, "id").starts_with("even_"));
  EXPECT_EQ(r.Corps, fmt::format(R"({{"cree_le":"{}","debut_le":"2026-07-14T00:00:00Z",)"
                                 R"("fin_le":"2026-07-12T00:00:00Z","id":"{}","nom":"Festival d'été"}})",
                                 texte(festival, "cree_le"), texte(festival, "id")) +
                         "\n");
  // Already there: the stored event with its own days, those of the request are not applied.
  ReponseHTTP encore = appeler("POST", "/v0/evenements", R"({"nom": "FESTIVAL  D'ETE", "debut_le": "2027-01-01"})");
  // The name folds to the stored one, so the answer is 200 and the 2027 day leaves no trace in the
  // body.
  EXPECT_EQ(encore.Statut, 200);
  EXPECT_EQ(encore.Corps, r.Corps);
  // Empty, blank, null and absent days are no day.
  for (const char* corps : {R"({"nom": "a", "debut_le": "", "fin_le": "   "})", R"({"nom": "b", "debut_le": null})"}) {
    ReponseHTTP sansJour = appeler("POST", "/v0/evenements", corps);
    ASSERT_EQ(sansJour.Statut, 201) << corps;
    // at() also requires both keys to be there: an event without a day shows null and does not
    // leave the member out.
    auto v = json::parse(sansJour.Corps).as_object();
    EXPECT_EQ(v.at("debut_le"), nullptr) << corps;
    EXPECT_EQ(v.at("fin_le"), nullptr) << corps;
  }

  struct Cas {
    std::string corps, message;
  };
  // The name is judged before the days. A day given as a number spoils the reading of the whole
  // body, so the answer is "nom requis" although a name was sent. A day must be zero-padded, exist
  // in the calendar and carry no time.
  for (const Cas& c : std::vector<Cas>{
           {"", "nom requis"},
           {R"({"nom": "  "})", "nom requis"},
           {R"({"debut_le": "2026-01-01"})", "nom requis"},
           {R"({"nom": "c", "debut_le": 20260101})", "nom requis"},
           {R"({"nom": "c", "debut_le": "2026-01-01T10:00:00Z"})", "debut_le attendu au format AAAA-MM-JJ"},
           {R"({"nom": "c", "debut_le": "2026-1-01"})", "debut_le attendu au format AAAA-MM-JJ"},
           {R"({"nom": "c", "debut_le": "2026-02-30"})", "debut_le attendu au format AAAA-MM-JJ"},
           // The first day is read first.
           {R"({"nom": "c", "debut_le": "demain", "fin_le": "hier"})", "debut_le attendu au format AAAA-MM-JJ"},
           {R"({"nom": "c", "fin_le": "14/07/2026"})", "fin_le attendu au format AAAA-MM-JJ"},
       }) {
    ReponseHTTP refus = appeler("POST", "/v0/evenements", c.corps);
    EXPECT_EQ(refus.Statut, 400) << c.corps;
    EXPECT_EQ(refus.Corps, erreur(c.message)) << c.corps;
  }
  // The refused bodies used the name c, so its absence shows that none of them left an event
  // behind. The festival, created first, comes last: the order is by name with case set aside.
  std::vector<std::string> noms;
  const json::value liste = json::parse(appeler("GET", "/v0/evenements").Corps);
  for (const json::value& e : liste.at("evenements").as_array()) {
    noms.emplace_back(e.at("nom").as_string());
  }
  EXPECT_EQ(noms, (std::vector<std::string>{"a", "b", "Festival d'été"}));
}

// Corrections are applied one after another to a single event, then refused ones are tried against
// a snapshot of the list.
TEST_P(CarnetsPersoHTTP, UneCorrectionDEvenementNeChangeQueCeQuElleNomme) {
  const json::object stage =
      creer("evenements", R"({"nom": "Stage", "debut_le": "2026-05-01", "fin_le": "2026-05-03"})");
  const json::object bal = creer("evenements", R"({"nom": "Bal de Noël"})");
  const std::string chemin = "/v0/evenements/" + texte(stage, "id");
  // The days are JSON values so that a row can expect either a text or null.
  struct Cas {
    std::string corps, nom;
    json::value debut, fin;
  };
  // Each row starts from the state the previous one left. An empty or null day means "leave it",
  // as in the second row, whereas a day made of blanks erases it: " " clears the first day in the
  // fourth row, and "\t" the last day in the final one. A blank name never erases the name.
  for (const Cas& c : std::vector<Cas>{
           {"{}", "Stage", "2026-05-01T00:00:00Z", "2026-05-03T00:00:00Z"},
           {R"({"nom": "  ", "debut_le": "", "fin_le": null})", "Stage", "2026-05-01T00:00:00Z",
            "2026-05-03T00:00:00Z"},
           {R"({"nom": " Stage d'été "})", "Stage d'été", "2026-05-01T00:00:00Z", "2026-05-03T00:00:00Z"},
           // A blank day clears it; a last day before the first is accepted.
           {R"({"debut_le": " "})", "Stage d'été", nullptr, "2026-05-03T00:00:00Z"},
           {R"({"debut_le": "2026-06-10", "fin_le": "2026-06-01"})", "Stage d'été", "2026-06-10T00:00:00Z",
            "2026-06-01T00:00:00Z"},
           {R"({"nom": "STAGE D'ETE", "fin_le": "\t"})", "STAGE D'ETE", "2026-06-10T00:00:00Z", nullptr},
       }) {
    ReponseHTTP r = appeler("PATCH", chemin, c.corps);
    ASSERT_EQ(r.Statut, 200) << c.corps << " " << r.Corps;
    // Copied from the creation answer, so the id and the creation time must stay the same through
    // all six corrections.
    json::object attendu = stage;
    attendu["nom"] = c.nom;
    attendu["debut_le"] = c.debut;
    attendu["fin_le"] = c.fin;
    EXPECT_EQ(r.Corps, EncoderJSON(attendu) + "\n") << c.corps;
  }
  // Taken after the last accepted correction; the refusals and the conflict below must leave this
  // exact text.
  const std::string avant = appeler("GET", "/v0/evenements").Corps;

  struct Refus {
    std::string corps, message;
  };
  // Unlike the creation, an unreadable body has its own message here. The rows with "neuf" pair a
  // valid name with a bad day: the correction must be refused whole, without applying the name.
  for (const Refus& c : std::vector<Refus>{
           {"", "corps JSON invalide"},
           {"pas du json", "corps JSON invalide"},
           {R"({"nom": 3})", "corps JSON invalide"},
           {R"({"nom": "neuf", "debut_le": "2026-13-01"})", "debut_le attendu au format AAAA-MM-JJ"},
           {R"({"nom": "neuf", "fin_le": "bientôt"})", "fin_le attendu au format AAAA-MM-JJ"},
       }) {
    ReponseHTTP r = appeler("PATCH", chemin, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The place rename reads a body that is not JSON as a missing alias.
  const json::object cave = creer("lieux-perso", R"({"alias": "cave"})");
  EXPECT_EQ(appeler("PATCH", "/v0/lieux-perso/" + texte(cave, "id"), "pas du json").Corps, erreur("alias requis"));

  // The name folds to "Bal de Noël", held by the other event. The day sent along is valid, yet the
  // conflict must keep it from being written too.
  ReponseHTTP r = appeler("PATCH", chemin, R"({"nom": "bal de noel", "debut_le": "2030-01-01"})");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"code":"nom_pris","domaine":"evenement",)"
                                 R"("error":"un autre événement de ton carnet porte déjà ce nom","existant":{},)"
                                 R"("fusion":"/v0/evenements/{}/fusionner"}})",
                                 EncoderJSON(bal), texte(stage, "id")) +
                         "\n");
  // Proves that neither the five refusals nor the 409 applied a part of its body.
  EXPECT_EQ(appeler("GET", "/v0/evenements").Corps, avant);
}

TEST_P(CarnetsPersoHTTP, LeNuageDUnCompteSansFicheEstVide) {
  EXPECT_EQ(appeler("GET", "/v0/etiquettes").Corps, "{\"etiquettes\":[]}\n");
  if (!SurPg()) { return; }  // the memory root's sheets are out of reach here: the contract tests cover both
  for (const std::vector<std::string>& etiquettes :
       std::vector<std::vector<std::string>>{{"zouk", "lent"}, {"lent"}, {"bachata"}}) {
    // A sheet refers to a video, so the video is created first and its id goes into the row
    // written by SQL.
    auto v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"});
    ASSERT_TRUE(v);
    Sql("INSERT INTO qualification_video (video_id, compte_id, etiquettes) VALUES ($1::uuid, $2::uuid, $3::text[])",
        v->ID, ana, etiquettes);
  }
  // "lent" is on two of the three sheets and counts 2, so it comes first. "bachata" and "zouk"
  // count 1 each, and the label settles the tie.
  EXPECT_EQ(appeler("GET", "/v0/etiquettes").Corps,
            R"({"etiquettes":[{"libelle":"lent","nb":2},{"libelle":"bachata","nb":1},{"libelle":"zouk","nb":1}]})"
            "\n");
  // The counts cover the caller's own sheets alone.
  EXPECT_EQ(appeler("GET", "/v0/etiquettes", {}, &jetonBea).Corps, "{\"etiquettes\":[]}\n");
}

// Simultaneous creations of one name under several spellings: one 201, and every other caller gets
// the answer a repeated creation gets, 200 with that same entry.
TEST_P(CarnetsPersoHTTP, DesCreationsSimultaneesDonnentUneEntreeEtLaMemeReponseATous) {
  constexpr int kFils = 8;
  struct Cas {
    std::string collection, cle;
  };
  // The round number ends every name, so each round starts with a name not yet in the notebook.
  // Four rounds leave four entries per collection.
  for (int tour = 0; tour < 4; ++tour) {
    for (const Cas& c : std::vector<Cas>{{"lieux-perso", "alias"}, {"evenements", "nom"}}) {
      // All four fold to one key. With eight threads and i % 4, each spelling is sent by two
      // threads, so equal and differing texts both compete.
      const std::vector<std::string> graphies{"Salle Pleyel " + std::to_string(tour),
                                              "salle pleyel " + std::to_string(tour),
                                              " SALLE  PLEYEL " + std::to_string(tour),
                                              "Sallé Pleyel " + std::to_string(tour)};
      // Each thread prepares its body and its client before waiting here. The latch opens when the
      // eighth arrives, which makes the requests overlap instead of following the order the
      // threads were started in.
      std::latch depart(kFils);
      std::vector<ReponseHTTP> reponses(kFils);
      std::vector<std::thread> fils;
      for (int i = 0; i < kFils; ++i) {
        fils.emplace_back([&, i] {
          const std::string corps = fmt::format(R"({{"{}": "{}"}})", c.cle, graphies[i % graphies.size()]);
          soutien::ClientHTTP client = srv->Client();
          depart.arrive_and_wait();
          // The client is used directly, so the session cookie and the content type that go with
          // the call are given by hand.
          auto r = client.Envoyer("POST", "/v0/" + c.collection,
                                  {{"Cookie", "velkor_session=" + jetonAna}, {"Content-Type", "application/json"}},
                                  corps);
          // The vector has its full size before the threads start and each one writes only its own
          // slot, so no lock is needed.
          if (r) { reponses[static_cast<std::size_t>(i)] = *r; }
        });
      }
      // The threads hold references to locals of this loop, and the answers are read just below:
      // all must have ended first.
      for (std::thread& f : fils) { f.join(); }
      int crees = 0;
      std::set<std::string> corps;
      for (const ReponseHTTP& r : reponses) {
        EXPECT_TRUE(r.Statut == 201 || r.Statut == 200) << r.Statut << " " << r.Corps;
        // The comparison adds 1 for a 201 and 0 otherwise.
        crees += r.Statut == 201;
        corps.insert(r.Corps);
      }
      EXPECT_EQ(crees, 1) << c.collection << " " << tour;
      // Which spelling wins is not known in advance, so the bodies are compared with one another:
      // a single distinct text means that all eight callers saw the same id, name and creation
      // time.
      EXPECT_EQ(corps.size(), 1u) << c.collection << " " << tour;
    }
  }
  EXPECT_EQ(json::parse(appeler("GET", "/v0/lieux-perso").Corps).at("lieux").as_array().size(), 4u);
  EXPECT_EQ(json::parse(appeler("GET", "/v0/evenements").Corps).at("evenements").as_array().size(), 4u);
}

// Runs the whole suite on both roots, with the root's name in each test's name.
INSTANTIATE_TEST_SUITE_P(Racines, CarnetsPersoHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
