// The composed-session routes over real sockets, through the real router and guards, on both
// roots: exact answers, the list order, the checks of an update, the replacement of the passages
// with its cursor reset, deletion, and foreign identifiers.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/seances_composees.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

using soutien::kUUIDInconnu;

// Sends HTTP requests to the composed-session routes and compares status and exact body text.
// creer opens a session by POST and returns its view, from which vue rebuilds the expected answer,
// since the identifier and creation date are set by the server. The token pointer picks the
// caller: left out it is ana, otherwise it is bea's token or an empty string for nobody. depot is
// used directly where the routes cannot show or do what a test needs, such as suspending an
// account.
class SeancesHTTP : public soutien::DeuxComptesHTTP {
 protected:
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesSeancesComposees(m, serveur);
  }
  // The new session's view as answered.
  json::object creer(std::string_view nom, const std::string* jeton = nullptr) const {
    // The name goes into the JSON without escaping, so it must hold no quote or backslash. Doubled
    // braces are fmt's way of writing one literal brace.
    ReponseHTTP r = appeler("POST", "/v0/seances-composees", fmt::format(R"({{"nom": "{}"}})", nom), jeton);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // An unexpected status gives an empty object, so an error body is not parsed as a session;
    // asking it for "id" would then throw.
    return r.Statut == 201 ? json::parse(r.Corps).as_object() : json::object{};
  }
  static std::string id(const json::object& vue) { return std::string(vue.at("id").as_string()); }
  // Keys stand in alphabetical order, as in the answers, because the comparison is on text.
  // derniere is inserted raw: pass null, or a date with its own quotes.
  static std::string vue(const json::object& v, int curseur, std::string_view derniere, std::string_view nom,
                         std::string_view statut) {
    return fmt::format(R"({{"cree_le":"{}","curseur":{},"derniere_seance_le":{},"id":"{}","nom":"{}","statut":"{}"}})",
                       std::string(v.at("cree_le").as_string()), curseur, derniere, id(v), nom, statut);
  }
  // n passages "v0".."v(n-1)" as a request body.
  static std::string passages(int n) {
    std::string corps = "{\"passages\": [";
    // The comma goes before each passage but the first, so n at 0 gives a valid empty array.
    for (int i = 0; i < n; ++i) { corps += fmt::format(R"({}{{"video_ref": "v{}"}})", i ? "," : "", i); }
    return corps + "]}";
  }
};

TEST_P(SeancesHTTP, CreeesListeesEtDetaillees) {
  // An account without sessions gets an empty array, not null, and the body ends with a newline.
  EXPECT_EQ(appeler("GET", "/v0/seances-composees").Corps, "{\"seances_composees\":[]}\n");
  ReponseHTTP r =
      appeler("POST", "/v0/seances-composees", R"({"nom": "  lundi soir ", "statut": "terminee", "curseur": 3})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const json::object lundi = json::parse(r.Corps).as_object();
  EXPECT_TRUE(id(lundi).starts_with("seancomp_"));
  EXPECT_TRUE(LireRFC3339(std::string(lundi.at("cree_le").as_string())));
  // The name was trimmed, and the "terminee" and 3 sent at creation were ignored: a new session
  // starts as "brouillon" with its cursor at 0.
  EXPECT_EQ(r.Corps, vue(lundi, 0, "null", "lundi soir", "brouillon") + "\n");
  const json::object mardi = creer("mardi");
  // Most recent first.
  EXPECT_EQ(appeler("GET", "/v0/seances-composees").Corps,
            "{\"seances_composees\":[" + vue(mardi, 0, "null", "mardi", "brouillon") + "," +
                vue(lundi, 0, "null", "lundi soir", "brouillon") + "]}\n");
  // Played at a time after mardi's creation: lundi comes first.
  ASSERT_EQ(appeler("PUT", "/v0/seances-composees/" + id(lundi), R"({"derniere_seance_le": "2200-01-01T00:00:00Z"})")
                .Statut,
            200);
  // Copied into its own array because the parsed document is a temporary that ends with this
  // statement.
  const json::array liste =
      json::parse(appeler("GET", "/v0/seances-composees").Corps).at("seances_composees").as_array();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].at("id"), lundi.at("id"));
  EXPECT_EQ(appeler("GET", "/v0/seances-composees", {}, &jetonBea).Corps, "{\"seances_composees\":[]}\n");

  // The first passage sends each field and the second its reference alone, so the detail below
  // shows the defaults: false, empty texts and zero times. "ordre" is not sent; it comes from the
  // position in the array.
  ASSERT_EQ(appeler("PUT", "/v0/seances-composees/" + id(mardi) + "/passages",
                    R"({"passages": [{"video_ref": "vid_1", "video_titre": "Cours", "t_debut": 1.5, "t_fin": 8,
                        "label": "tour", "en_ligne": true, "intention": "épaules"}, {"video_ref": "loc"}]})")
                .Statut,
            200);
  r = appeler("GET", "/v0/seances-composees/" + id(mardi));
  EXPECT_EQ(r.Statut, 200);
  // The detail is the list view with "passages" placed between "nom" and "statut". Whole numbers
  // are written without decimals, so the end sent as 8 comes back as 8.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"cree_le":"{}","curseur":0,"derniere_seance_le":null,"id":"{}","nom":"mardi",)"
                                 R"("passages":[{{"en_ligne":true,"intention":"épaules","label":"tour","ordre":0,)"
                                 R"("t_debut":1.5,"t_fin":8,"video_ref":"vid_1","video_titre":"Cours"}},)"
                                 R"({{"en_ligne":false,"intention":"","label":"","ordre":1,"t_debut":0,"t_fin":0,)"
                                 R"("video_ref":"loc","video_titre":""}}],"statut":"brouillon"}})",
                                 std::string(mardi.at("cree_le").as_string()), id(mardi)) +
                         "\n");

  // Creation gives one answer to a body that is not JSON and to a name that is absent, blank or
  // not text. The update route, by contrast, has a separate message for an unusable body.
  for (const char* corps : {"", "pas du json", "{}", R"({"nom": "   "})", R"({"nom": 2})"}) {
    r = appeler("POST", "/v0/seances-composees", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("nom requis")) << corps;
  }
}

TEST_P(SeancesHTTP, UneMiseAJourVerifieToutAvantDEcrire) {
  const json::object s = creer("lundi");
  const std::string chemin = "/v0/seances-composees/" + id(s);
  // Cursor 0 is accepted although the session has no passage yet: it is the one position an empty
  // list allows.
  ReponseHTTP r = appeler("PUT", chemin, R"({"curseur": 0})");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, vue(s, 0, "null", "lundi", "brouillon") + "\n");
  // Three passages allow cursors 0 to 2, hence the 2 accepted next and the 3 refused in the table.
  ASSERT_EQ(appeler("PUT", chemin + "/passages", passages(3)).Statut, 200);
  r = appeler("PUT", chemin, R"({"nom": " mardi ", "statut": "terminee", "curseur": 2,
                                 "derniere_seance_le": "2026-03-01T10:30:00.5+02:00"})");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  // The date is rewritten in UTC: 10:30:00.5 at +02:00 becomes 08:30:00.5Z, its fraction kept
  // without trailing zeros. The name is trimmed as at creation.
  EXPECT_EQ(r.Corps, vue(s, 2, "\"2026-03-01T08:30:00.5Z\"", "mardi", "terminee") + "\n");
  // Absent, null or empty: unchanged.
  r = appeler("PUT", chemin, R"({"nom": null, "statut": "brouillon", "derniere_seance_le": ""})");
  // The status did change, which proves that the request was applied while the null name and the
  // empty date left their fields alone.
  EXPECT_EQ(r.Corps, vue(s, 2, "\"2026-03-01T08:30:00.5Z\"", "mardi", "brouillon") + "\n");
  // Kept to be compared with the list twice, before and after the refusals. It has no final
  // newline because it stands for one object inside the list, not for a whole body.
  const std::string attendu = vue(s, 2, "\"2026-03-01T08:30:00.5Z\"", "mardi", "brouillon");
  EXPECT_EQ(
      EncoderJSON(json::parse(appeler("GET", "/v0/seances-composees").Corps).at("seances_composees").as_array()[0]),
      attendu);

  struct Cas {
    std::string corps, message;
  };
  // Several rows pair a valid field with a refused one, such as "terminee" with a blank name, so a
  // partial write would show in the last check. "finie" with cursor 9 is wrong twice and gets the
  // status message, so the status is judged before the cursor. "Terminee" fails because case
  // counts.
  for (const Cas& c : std::vector<Cas>{
           {"", "corps JSON invalide"},
           {"[]", "corps JSON invalide"},
           {R"({"curseur": "1"})", "corps JSON invalide"},
           {R"({"curseur": 1.5})", "corps JSON invalide"},
           {R"({"nom": "  ", "statut": "terminee"})", "un nom vide effacerait le repère de la personne"},
           {R"({"statut": "Terminee"})", "statut brouillon|en_cours|terminee"},
           {R"({"statut": "finie", "curseur": 9})", "statut brouillon|en_cours|terminee"},
           {R"({"curseur": 3})", "le curseur sort de la liste des passages"},
           {R"({"curseur": -1})", "le curseur sort de la liste des passages"},
           {R"({"curseur": 70000})", "le curseur sort de la liste des passages"},
           {R"({"statut": "en_cours", "derniere_seance_le": "2026-03-01"})",
            "derniere_seance_le attendue au format RFC 3339"},
           {R"({"derniere_seance_le": "2026-03-01T10:30:00"})", "derniere_seance_le attendue au format RFC 3339"},
       }) {
    r = appeler("PUT", chemin, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The stored session is the same text as before the refusals, so no valid field sent beside a
  // bad one was written.
  EXPECT_EQ(
      EncoderJSON(json::parse(appeler("GET", "/v0/seances-composees").Corps).at("seances_composees").as_array()[0]),
      attendu);
}

TEST_P(SeancesHTTP, LesPassagesSontRemplacesEnEntierEtLeCurseurResteDedans) {
  const json::object s = creer("lundi");
  const std::string chemin = "/v0/seances-composees/" + id(s);
  // Reads the cursor with a new GET, since the answer to a replacement of passages does not carry
  // it.
  auto curseur = [&] { return json::parse(appeler("GET", chemin).Corps).at("curseur").as_int64(); };
  // 500 is the largest list accepted; one more gives 413 instead of the 400 used for malformed
  // content. Positions start at 0, so the last one is 499.
  ReponseHTTP r = appeler("PUT", chemin + "/passages", passages(500));
  EXPECT_EQ(r.Statut, 200);
  const json::array cinqCents = json::parse(r.Corps).at("passages").as_array();
  ASSERT_EQ(cinqCents.size(), 500u);
  EXPECT_EQ(cinqCents[499].at("ordre"), 499);
  EXPECT_EQ(cinqCents[499].at("video_ref"), "v499");
  r = appeler("PUT", chemin + "/passages", passages(501));
  EXPECT_EQ(r.Statut, 413);
  EXPECT_EQ(r.Corps, erreur("trop de passages pour une séance composée à la main"));

  // Cursor 4: replaced by 5 it stays, by 4 it goes back to 0 (shown on the next read only).
  ASSERT_EQ(appeler("PUT", chemin, R"({"curseur": 4})").Statut, 200);
  r = appeler("PUT", chemin + "/passages", passages(5));
  EXPECT_EQ(r.Statut, 200);
  EXPECT_FALSE(json::parse(r.Corps).as_object().contains("curseur"));
  EXPECT_EQ(curseur(), 4);
  ASSERT_EQ(appeler("PUT", chemin + "/passages", passages(4)).Statut, 200);
  EXPECT_EQ(curseur(), 0);

  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  // Passages are checked one after the other, in order. In the last row the first passage has a
  // negative end and the second an empty reference, and the message is the one about the negative
  // time.
  for (const Cas& c : std::vector<Cas>{
           {"", 400, "corps JSON invalide"},
           {"[]", 400, "corps JSON invalide"},
           {R"({"passages": [{"video_ref": 1}]})", 400, "corps JSON invalide"},
           {R"({"passages": [{"video_ref": "a"}, {"video_ref": "b"}, {"video_ref": "  "}]})", 400,
            "video_ref requis sur chaque passage"},
           {R"({"passages": [{"video_ref": "a"}, {}]})", 400, "video_ref requis sur chaque passage"},
           {R"({"passages": [{"video_ref": "a", "t_debut": -0.5}]})", 400,
            "t_debut et t_fin ne peuvent pas être négatifs"},
           {R"({"passages": [{"video_ref": "a", "t_fin": -1}, {"video_ref": ""}]})", 400,
            "t_debut et t_fin ne peuvent pas être négatifs"},
       }) {
    r = appeler("PUT", chemin + "/passages", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The four passages of the last accepted replacement are still there, so no refused body had
  // emptied or changed the list.
  EXPECT_EQ(json::parse(appeler("GET", chemin).Corps).at("passages").as_array().size(), 4u);
  // No rule between the end and the start; the reference is stored as sent.
  r = appeler("PUT", chemin + "/passages", R"({"passages": [{"video_ref": " a ", "t_debut": 9, "t_fin": 2}]})");
  EXPECT_EQ(r.Corps, R"({"passages":[{"en_ligne":false,"intention":"","label":"","ordre":0,"t_debut":9,"t_fin":2,)"
                     R"("video_ref":" a ","video_titre":""}]})" "\n");
  // An absent or null list counts as an empty one and clears the passages, unlike a null field in
  // the session's own update, which leaves the value as it was.
  for (const char* corps : {"{}", R"({"passages": null})"}) {
    r = appeler("PUT", chemin + "/passages", corps);
    EXPECT_EQ(r.Statut, 200) << corps;
    EXPECT_EQ(r.Corps, "{\"passages\":[]}\n") << corps;
  }
}

TEST_P(SeancesHTTP, SupprimeeElleDisparaitAvecSesPassages) {
  const json::object s = creer("lundi");
  const std::string chemin = "/v0/seances-composees/" + id(s);
  ASSERT_EQ(appeler("PUT", chemin + "/passages", passages(2)).Statut, 200);
  ReponseHTTP r = appeler("DELETE", chemin);
  EXPECT_EQ(r.Statut, 204);
  EXPECT_EQ(r.Corps, "");
  EXPECT_EQ(appeler("GET", chemin).Statut, 404);
  // A second deletion answers 404 rather than repeating 204, because the session is looked up
  // first.
  EXPECT_EQ(appeler("DELETE", chemin).Statut, 404);
  // The detail route now answers 404, so the passages are looked for in the depot. substr(9) drops
  // the nine characters of "seancomp_" and leaves the identifier the store uses.
  EXPECT_TRUE(depot->PassagesDeSeanceComposee(ctx, id(s).substr(9)).value().empty());
  EXPECT_EQ(appeler("GET", "/v0/seances-composees").Corps, "{\"seances_composees\":[]}\n");
}

TEST_P(SeancesHTTP, UneSeanceEtrangereOuMalNommeeRepond404) {
  const std::string mien = id(creer("lundi"));
  const json::object sienne = creer("siens", &jetonBea);
  // In turn: the bare identifier, a wrong prefix, a well-formed identifier nobody has, bea's
  // session, and a text that is no UUID. Since bea's session gets the same answer as an unknown
  // one, the reply does not reveal that it exists.
  for (const std::string& x : {mien.substr(9), "sean_" + mien.substr(9), "seancomp_" + std::string(kUUIDInconnu),
                               id(sienne), std::string("seancomp_x")}) {
    // The bodies sent with PUT are acceptable ones, so the 404 comes from the identifier and not
    // from a check of the content.
    for (const auto& [methode, suite, corps] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"GET", "", ""}, {"PUT", "", R"({"nom": "pris"})"}, {"PUT", "/passages", passages(1)},
             {"DELETE", "", ""}}) {
      ReponseHTTP r = appeler(methode, "/v0/seances-composees/" + x + suite, corps);
      EXPECT_EQ(r.Statut, 404) << methode << " " << x << suite;
      EXPECT_EQ(r.Corps, erreur("séance composée introuvable")) << methode << " " << x << suite;
    }
  }
  // bea still sees her session under its first name, so neither ana's rename to "pris" nor her
  // DELETE reached it.
  EXPECT_EQ(appeler("GET", "/v0/seances-composees", {}, &jetonBea).Corps,
            "{\"seances_composees\":[" + vue(sienne, 0, "null", "siens", "brouillon") + "]}\n");
}

TEST_P(SeancesHTTP, LesGardesPassentAvantToutHandler) {
  // The session has to be created before the suspension below, since creating one is among the
  // requests that are then refused.
  const std::string chemin = "/v0/seances-composees/" + id(creer("lundi"));
  const std::vector<std::pair<std::string, std::string>> routes{
      {"POST", "/v0/seances-composees"}, {"GET", "/v0/seances-composees"}, {"GET", chemin},
      {"PUT", chemin}, {"PUT", chemin + "/passages"}, {"DELETE", chemin}};
  // The address of an empty string is not the same as leaving the argument out: it sends the
  // request as nobody, where a null pointer would use ana's session.
  const std::string sans;
  for (const auto& [methode, c] : routes) {
    // This body would be valid for a creation, so a guard that let the request through would leave
    // a second session, which the count at the end would show.
    ReponseHTTP r = appeler(methode, c, R"({"nom": "x"})", &sans);
    EXPECT_EQ(r.Statut, 401) << methode << " " << c;
    EXPECT_EQ(r.Corps, erreur("non connecté")) << methode << " " << c;
  }
  // Suspended through the depot while her token stays in use: she is still recognised, hence 403
  // with a code instead of the 401 above.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana));
  for (const auto& [methode, c] : routes) {
    ReponseHTTP r = appeler(methode, c, R"({"nom": "x"})");
    EXPECT_EQ(r.Statut, 403) << methode << " " << c;
    EXPECT_EQ(r.Corps, "{\"code\":\"compte_suspendu\",\"error\":\"compte suspendu\"}\n") << methode << " " << c;
  }
  ASSERT_EQ(depot->SeancesComposeesDuCompte(ctx, ana).value().size(), 1u);
  EXPECT_EQ(depot->SeancesComposeesDuCompte(ctx, ana).value()[0].Nom, "lundi");
}

INSTANTIATE_TEST_SUITE_P(Racines, SeancesHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
