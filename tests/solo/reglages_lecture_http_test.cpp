// The playback settings routes over real sockets, through the real router and guards, on both
// roots: exact answers and refusals, the stored views, and the effective setting of a video.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/cablage/reglages_lecture.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/serveur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// Drives the settings routes by HTTP, as Ana unless a test passes another token. Teachers are made
// and linked to the video through their own routes, then settings are written at the global,
// teacher or video scope and read back through the list or the effective route. A write answers
// with the setting as built from the request, under a zero time, while the list shows the stored
// row with its real time and rounding. Expected bodies are built as exact text by vue and q.
class ReglagesHTTP : public soutien::DeuxComptesHTTP {
 protected:
  // The settings tests also need the teacher route to create teachers and the qualification route
  // to put them on a video, so these share the router.
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesProfs(m, serveur);
    enregistrerRoutesCarnetsPerso(m, serveur);
    enregistrerRoutesQualification(m, serveur);
    enregistrerRoutesReglagesLecture(m, serveur);
  }
  void SetUp() override {
    DeuxComptesHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    video = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
    // The public form goes into paths, while the raw id is kept for the store and for the case
    // where a bare UUID must be refused.
    vid = EncoderID(Domaine::Video, video);
  }

  // A teacher of the notebook: its public identifier.
  std::string prof(std::string_view nom, const std::string* jeton = nullptr) const {
    // The name is put into the JSON unescaped, so it must hold no quote or backslash. A jeton such
    // as &jetonBea creates the teacher in that account's notebook.
    ReponseHTTP r = appeler("POST", "/v0/profs", fmt::format(R"({{"nom": "{}"}})", nom), jeton);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return std::string(json::parse(r.Corps).at("id").as_string());
  }
  // The sheet of the video names these teachers (public identifiers).
  void lier(const std::string& videoUUID, const std::vector<std::string>& profs) {
    json::array ids;
    for (const std::string& p : profs) { ids.push_back(json::value(p)); }
    // The PUT replaces the whole sheet, so sending only prof_ids leaves the other parts empty. A
    // later call replaces the list and does not add to it.
    ReponseHTTP r = appeler("PUT", "/v0/videos/" + EncoderID(Domaine::Video, videoUUID) + "/qualification",
                            EncoderJSON(json::object{{"prof_ids", ids}}));
    ASSERT_EQ(r.Statut, 200) << r.Corps;
  }
  // The factor and both ids go in as raw JSON, so an id must first be quoted with q while null and
  // numbers are passed bare. The default time is the zero time that a write answers with.
  static std::string vue(std::string_view portee, std::string_view saut, std::string_view vitesse,
                         std::string_view vitesseX, std::string_view prof = "null", std::string_view video = "null",
                         std::string_view majLe = "0001-01-01T00:00:00Z") {
    return fmt::format(R"({{"maj_le":"{}","portee":"{}","prof_id":{},"saut":"{}","video_id":{},"vitesse":"{}",)"
                       R"("vitesse_x":{}}})",
                       majLe, portee, prof, saut, video, vitesse, vitesseX);
  }
  static std::string q(std::string_view s) { return fmt::format(R"("{}")", s); }

  std::string video{}, vid{};
};

TEST_P(ReglagesHTTP, ChaqueEcritureRepondLeReglageConstruitEtLaListeLeReglageStocke) {
  // No settings reads as an empty array, not null.
  EXPECT_EQ(appeler("GET", "/v0/explications/reglages").Corps, "{\"reglages\":[]}\n");
  // An empty body stores "herite" on both axes: a row, listed.
  ReponseHTTP r = appeler("PUT", "/v0/explications/reglages", "{}");
  EXPECT_EQ(r.Statut, 200);
  // A factor that was not sent is answered as null, not 0.
  EXPECT_EQ(r.Corps, vue("global", "herite", "herite", "null") + "\n");
  const std::string lina = prof("Lina");
  // The key in capitals is accepted and the unknown one ignored. The speed is left out and so
  // becomes "herite".
  r = appeler("PUT", "/v0/profs/" + lina + "/explications", R"({"SAUT": "sauter", "inconnu": 1})");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, vue("prof", "sauter", "herite", "null", q(lina)) + "\n");
  // The factor as sent, before PostgreSQL rounds it to one decimal.
  r = appeler("PUT", "/v0/videos/" + vid + "/explications",
              R"({"saut": "garder", "vitesse": "acceleree", "vitesse_x": 2.25})");
  EXPECT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, vue("video", "garder", "acceleree", "2.25", "null", q(vid)) + "\n");
  // A second write to the same target keeps one row.
  r = appeler("PUT", "/v0/explications/reglages", R"({"saut": "sauter", "vitesse": "normale", "vitesse_x": 4})");
  EXPECT_EQ(r.Corps, vue("global", "sauter", "normale", "4") + "\n");

  // Four writes were made but two hit the global target, hence three rows. They come as global,
  // teacher, video.
  const json::array liste = json::parse(appeler("GET", "/v0/explications/reglages").Corps).at("reglages").as_array();
  ASSERT_EQ(liste.size(), 3u);
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const std::string majLe(liste[i].at("maj_le").as_string());
    // The stored time can't be predicted, so it is only checked not to be the zero time, then fed
    // into the expected text to let the rest be compared exactly.
    EXPECT_NE(majLe, "0001-01-01T00:00:00Z");
    const std::string attendue =
        i == 0   ? vue("global", "sauter", "normale", "4", "null", "null", majLe)
        : i == 1 ? vue("prof", "sauter", "herite", "null", q(lina), "null", majLe)
                 : vue("video", "garder", "acceleree", SurPg() ? "2.3" : "2.25", "null", q(vid), majLe);
    // Encoding the parsed element again keeps its key order, so this still checks the order of the
    // fields.
    EXPECT_EQ(EncoderJSON(liste[i]), attendue) << i;
  }
  EXPECT_EQ(appeler("GET", "/v0/explications/reglages", {}, &jetonBea).Corps, "{\"reglages\":[]}\n");
}

TEST_P(ReglagesHTTP, ChaqueRefusRepondSonTexteSansRienEcrire) {
  // The three scopes share the same rules, so each bad body is sent to all of them and must get
  // the same answer.
  const std::vector<std::string> chemins{"/v0/explications/reglages", "/v0/videos/" + vid + "/explications",
                                         "/v0/profs/" + prof("Lina") + "/explications"};
  struct Cas {
    std::string corps, message;
  };
  // A valid "sauter" goes with the speed "rapide" so that the check on the skip passes and the one
  // on the speed is reached. 0.99 and 4.01 would become 1.0 and 4.0 at one decimal, so their
  // refusal shows that the factor is checked as sent, before any rounding.
  for (const Cas& c : std::vector<Cas>{
           {"", "corps JSON invalide"},
           {"[]", "corps JSON invalide"},
           {R"({"saut": 1})", "corps JSON invalide"},
           {R"({"vitesse_x": "2"})", "corps JSON invalide"},
           {R"({"saut": "Sauter"})", "saut attendu : herite|garder|sauter"},
           {R"({"saut": " garder"})", "saut attendu : herite|garder|sauter"},
           {R"({"saut": "sauter", "vitesse": "rapide"})", "vitesse attendue : herite|normale|acceleree"},
           {R"({"vitesse": "acceleree", "vitesse_x": 0.5})", "vitesse_x attendue entre 1.0 et 4.0"},
           {R"({"vitesse": "acceleree", "vitesse_x": 4.5})", "vitesse_x attendue entre 1.0 et 4.0"},
           {R"({"vitesse": "acceleree", "vitesse_x": 0.99})", "vitesse_x attendue entre 1.0 et 4.0"},
           {R"({"vitesse": "acceleree", "vitesse_x": 4.01})", "vitesse_x attendue entre 1.0 et 4.0"},
           {R"({"vitesse": "acceleree", "vitesse_x": -1})", "vitesse_x attendue entre 1.0 et 4.0"},
       }) {
    for (const std::string& chemin : chemins) {
      ReponseHTTP r = appeler("PUT", chemin, c.corps);
      EXPECT_EQ(r.Statut, 400) << chemin << " " << c.corps;
      EXPECT_EQ(r.Corps, erreur(c.message)) << chemin << " " << c.corps;
    }
  }
  // After 12 bad bodies on three paths, 36 refused writes in all, not one row exists.
  EXPECT_EQ(appeler("GET", "/v0/explications/reglages").Corps, "{\"reglages\":[]}\n");
  // Both bounds are allowed, and a factor with any speed.
  for (const char* corps :
       {R"({"vitesse": "acceleree", "vitesse_x": 1.0})", R"({"vitesse": "acceleree", "vitesse_x": 4})",
        R"({"vitesse": "normale", "vitesse_x": 3})", R"({"vitesse_x": 2})", R"({"vitesse_x": 0})"}) {
    // The range applies only to "acceleree": 0 is accepted here with no speed given, though 0.5
    // was refused above with that speed.
    EXPECT_EQ(appeler("PUT", "/v0/explications/reglages", corps).Statut, 200) << corps;
  }
  const std::string sans;
  // The token is passed by pointer, so this one replaces Ana's instead of falling back to it.
  // Reading and writing are both refused.
  EXPECT_EQ(appeler("GET", "/v0/explications/reglages", {}, &sans).Statut, 401);
  EXPECT_EQ(appeler("PUT", "/v0/explications/reglages", "{}", &sans).Statut, 401);
}

TEST_P(ReglagesHTTP, UneVideoOuUnProfQuiNEstPasDuCompteRepond404) {
  // Made straight in the store, while her teacher below goes through the route with her own token.
  const std::string videoBea =
      EncoderID(Domaine::Video, depot->CreerVideo(ctx, {.CompteID = bea, .Titre = "x", .Source = "fichier"})
                                    .value()
                                    .ID);
  const std::string profBea = prof("Lina", &jetonBea);
  struct Cas {
    std::string methode, chemin, message;
  };
  // Someone else's id, an unknown one, a bare UUID and an id of the wrong domain get the same 404
  // text, on the read as on the writes.
  for (const Cas& c : std::vector<Cas>{
           {"PUT", "/v0/videos/" + videoBea + "/explications", "vidéo introuvable"},
           {"GET", "/v0/videos/" + videoBea + "/explications/effectif", "vidéo introuvable"},
           {"PUT", "/v0/videos/" + video + "/explications", "vidéo introuvable"},  // a bare UUID
           {"GET", "/v0/videos/" + EncoderID(Domaine::Prof, video) + "/explications/effectif", "vidéo introuvable"},
           {"PUT", "/v0/profs/" + profBea + "/explications", "prof introuvable"},
           {"PUT", "/v0/profs/" + EncoderID(Domaine::Prof, NouvelUUID()) + "/explications", "prof introuvable"},
           {"PUT", "/v0/profs/" + vid + "/explications", "prof introuvable"},
       }) {
    // The body is a valid setting, so the refusal can't be about its content.
    ReponseHTTP r = appeler(c.methode, c.chemin, R"({"saut": "sauter"})");
    EXPECT_EQ(r.Statut, 404) << c.chemin;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.chemin;
  }
  // Béa's list is the one to check, as a write let through on her video or teacher could have
  // landed in her account.
  EXPECT_EQ(appeler("GET", "/v0/explications/reglages", {}, &jetonBea).Corps, "{\"reglages\":[]}\n");
}

TEST_P(ReglagesHTTP, LEffectifDonneChaqueAxeAvecSonOrigine) {
  const std::string effectif = "/v0/videos/" + vid + "/explications/effectif";
  // The defaults give null for the teacher's id and name, since no teacher is behind the value.
  EXPECT_EQ(appeler("GET", effectif).Corps,
            R"({"saut":{"origine":"defaut","prof_id":null,"prof_nom":null,"valeur":"garder"},)"
            R"("vitesse":{"facteur":1,"origine":"defaut","prof_id":null,"prof_nom":null,"valeur":"normale"}})"
            "\n");
  const std::string lina = prof("Lina");
  const std::string zoe = prof("zoé");
  // Zoé is sent first, yet the teachers are consulted by name, so Lina's settings come before
  // hers.
  lier(video, {zoe, lina});
  ASSERT_EQ(appeler("PUT", "/v0/explications/reglages", R"({"saut": "sauter", "vitesse": "normale"})").Statut, 200);
  // Lina sets only the speed. Her skip is inherited, which is what later lets Zoé supply it.
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + lina + "/explications", R"({"vitesse": "acceleree", "vitesse_x": 1.5})")
                .Statut,
            200);
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + zoe + "/explications", R"({"saut": "garder", "vitesse": "normale"})")
                .Statut,
            200);
  // The video sets only the skip. Its speed is inherited, so the search goes on to the teachers
  // and stops at Lina with 1.5, never reaching Zoé's or the global "normale".
  ASSERT_EQ(appeler("PUT", "/v0/videos/" + vid + "/explications", R"({"saut": "garder"})").Statut, 200);
  // Skip from the video; speed from Lina, who comes before Zoé, though Zoé also sets a speed.
  EXPECT_EQ(appeler("GET", effectif).Corps,
            fmt::format(R"({{"saut":{{"origine":"video","prof_id":null,"prof_nom":null,"valeur":"garder"}},)"
                        R"("vitesse":{{"facteur":1.5,"origine":"prof","prof_id":"{}","prof_nom":"Lina",)"
                        R"("valeur":"acceleree"}}}})"
                        "\n",
                        lina));
  // Back to inheritance on the video: its row stays, the skip comes from Zoé.
  ASSERT_EQ(appeler("PUT", "/v0/videos/" + vid + "/explications", "{}").Statut, 200);
  // The skip now passes the video and Lina, who both inherit it, and stops at Zoé with "garder",
  // ahead of the global "sauter".
  EXPECT_EQ(appeler("GET", effectif).Corps,
            fmt::format(R"({{"saut":{{"origine":"prof","prof_id":"{}","prof_nom":"zoé","valeur":"garder"}},)"
                        R"("vitesse":{{"facteur":1.5,"origine":"prof","prof_id":"{}","prof_nom":"Lina",)"
                        R"("valeur":"acceleree"}}}})"
                        "\n",
                        zoe, lina));
  // A teacher of the notebook not on the video gives no level.
  const std::string ines = prof("Ines");
  // By name Ines would come before Lina and Zoé, so if she counted here her "sauter" would win.
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + ines + "/explications", R"({"saut": "sauter"})").Statut, 200);
  EXPECT_EQ(json::parse(appeler("GET", effectif).Corps).at("saut").at("prof_nom"), "zoé");
  // Five rows: the global one, three teachers and the video, whose row counts although it inherits
  // on both axes.
  EXPECT_EQ(json::parse(appeler("GET", "/v0/explications/reglages").Corps).at("reglages").as_array().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Racines, ReglagesHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
