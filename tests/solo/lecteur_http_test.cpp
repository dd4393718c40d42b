// The lecteur routes over real sockets, through the real router and guards, on both roots: every
// refusal, the exact views, the deletion report and what the deletion takes away.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/magasin_objets.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/lecteur.hpp"
#include "racine/serveur.hpp"
#include "tests/support/deux_comptes_http.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/magasin_qui_note.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// Fixture for the lecteur routes. Tests talk to the server through appeler, then read depot
// directly, so a wrong view cannot hide a wrong record. The inherited accounts ana and bea provide
// an owner and a stranger.
class LecteurHTTP : public soutien::DeuxComptesHTTP {
 protected:
  // The raw pointer is taken before the move, because note is null once the server owns the store.
  // The tests use it to see which removals were asked for and to make some of them fail.
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    auto note = std::make_unique<soutien::MagasinQuiNote>();
    magasin = note.get();
    serveur.stockage = std::move(note);
    enregistrerRoutesLecteur(m, serveur);
  }

  std::string ouvrir(const std::string& compteID) { return soutien::OuvrirSessionDeTest(s, ctx, compteID); }
  // A created video's public identifier.
  std::string poser(std::string_view corps = R"({"titre": "Cours", "source": "fichier"})") {
    // The status check is an EXPECT because a function that returns a value cannot use ASSERT.
    // After a refused creation, at("id") throws on the error body, so the test still stops here
    // instead of going on with a bad identifier.
    ReponseHTTP r = appeler("POST", "/v0/videos", corps);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return std::string(json::parse(r.Corps).at("id").as_string());
  }
  // Turns the public form, such as vid_..., into the bare identifier that depot and the SQL
  // statements take. The domain is fixed, so only video identifiers belong here.
  static std::string uuid(const std::string& id) { return DecoderID(Domaine::Video, id).value(); }
  json::object vue(const std::string& id) {
    // Reads the record from the store, not over HTTP, and renders it with the view function. A
    // missing video fails the test and gives an empty object, so the empty result is never
    // dereferenced.
    auto v = depot->VideoParID(ctx, uuid(id)).value();
    EXPECT_TRUE(v);
    return v ? video::Vue(*v) : json::object{};
  }

  // Not owned: the server's stockage holds the object, so this pointer is valid only while that
  // server keeps it.
  soutien::MagasinQuiNote* magasin = nullptr;
};

TEST_P(LecteurHTTP, UneCreationRendLaVueExacteDeCeQuiEstStocke) {
  // Each value exercises one rule. The title, ref_locale and danse are trimmed, danse is also
  // lowercased, accents included, and reference_externe keeps its spaces. 20:00 at +01:00 becomes
  // 19:00Z. 1 and 32768 are the two accepted ends of the size range. The unknown key is ignored,
  // and so is the second JSON value after the first.
  ReponseHTTP r = appeler("POST", "/v0/videos", R"({
    "titre": "  Cours <jeudi> ", "source": "youtube", "reference_externe": " dQw4w9WgXcQ ", "duree_s": 83.5,
    "ref_locale": "  PHA-1 ", "danse": "  West Coast ÉCLAIR ", "date_prise_deduite": "2026-03-12T20:00:00+01:00",
    "date_prise_source": "metadonnees", "largeur_px": 1, "hauteur_px": 32768, "inconnu": [1]} {"ignore": 1})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  auto lu = json::parse(r.Corps).as_object();
  const std::string id(lu.at("id").as_string());
  // The identifier and the creation time cannot be predicted, so they are taken from the response
  // and put back into the expected text. The rest is compared literally.
  const std::string creeLe(lu.at("cree_le").as_string());
  EXPECT_TRUE(id.starts_with("vid_"));
  EXPECT_EQ(r.Corps,
            fmt::format(R"({{"cree_le":"{}","danse":"west coast éclair","date_prise":"2026-03-12T19:00:00Z",)"
                        R"("date_prise_connue":true,"date_prise_deduite":"2026-03-12T19:00:00Z",)"
                        R"("date_prise_source":"metadonnees","duree_s":83.5,"hauteur_px":32768,"id":"{}",)"
                        R"("largeur_px":1,"ref_locale":"PHA-1","reference_externe":" dQw4w9WgXcQ ",)"
                        R"("source":"youtube","stockage":{{"etat":"absent"}},"titre":"Cours \u003cjeudi\u003e",)"
                        R"("vignette":null,"vignette_etat":"impossible","vignette_origine":"auto","zone_prise":null}})"
                        "\n",
                        creeLe, id));
  // The response must match what a fresh read of the store renders, so no field can be echoed from
  // the request without being stored.
  EXPECT_EQ(EncoderJSON(vue(id)), EncoderJSON(lu));

  // No capture date at all, no size: nulls, and an empty date source is accepted.
  ReponseHTTP nu = appeler("POST", "/v0/videos", R"({"titre": "nu", "source": "fichier", "date_prise_source": "",
                                                     "largeur_px": null})");
  ASSERT_EQ(nu.Statut, 201) << nu.Corps;
  // Absent fields do not all look alike: ref_locale, the size and the date come back as null,
  // while danse comes back as an empty string.
  auto v = json::parse(nu.Corps).as_object();
  EXPECT_EQ(v.at("date_prise"), nullptr);
  EXPECT_EQ(v.at("date_prise_connue"), false);
  EXPECT_EQ(v.at("largeur_px"), nullptr);
  EXPECT_EQ(v.at("ref_locale"), nullptr);
  EXPECT_EQ(v.at("danse"), "");
}

TEST_P(LecteurHTTP, ChaqueRefusDeCreationRepondSonTexteSansRienEcrire) {
  struct Cas {
    std::string corps, message;
  };
  const std::string requis = "titre et source (fichier|youtube) requis";
  const std::string tailles = "largeur_px et hauteur_px attendues entre 1 et 32768";
  // A body that does not decode gets the same text as a missing title or source: empty body,
  // array, number as title, 1.5 as an integer size. The source is compared exactly, so "Fichier"
  // and " youtube" are refused without case folding or trimming. 0 and 32769 sit just outside the
  // size range.
  for (const Cas& c : std::vector<Cas>{
           {"", requis},
           {"[]", requis},
           {R"({"titre": 3, "source": "fichier"})", requis},
           {R"({"titre": "   ", "source": "fichier"})", requis},
           {R"({"titre": "a", "source": "Fichier"})", requis},
           {R"({"titre": "a", "source": " youtube"})", requis},
           {R"({"titre": "a"})", requis},
           {R"({"titre": "a", "source": "fichier", "largeur_px": 1.5})", requis},
           {R"({"titre": "a", "source": "fichier", "date_prise_source": "appareil"})",
            "date_prise_source attendue : metadonnees|fichier"},
           {R"({"titre": "a", "source": "fichier", "date_prise_deduite": "12/03/2026"})",
            "date_prise_deduite attendue au format RFC 3339"},
           {R"({"titre": "a", "source": "fichier", "largeur_px": 0})", tailles},
           {R"({"titre": "a", "source": "fichier", "hauteur_px": -5})", tailles},
           {R"({"titre": "a", "source": "fichier", "largeur_px": 32769})", tailles},
           // PostgreSQL's text would cut at U+0000: refused on decoding, by both stores alike.
           {R"({"titre": "\u0000", "source": "fichier"})", requis},
           {R"({"titre": "a", "source": "fichier", "ref_locale": "PHA\u0000-2"})", requis},
       }) {
    ReponseHTTP r = appeler("POST", "/v0/videos", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // Checked once after the whole loop: a single refusal that had still written a record would show
  // up here.
  EXPECT_TRUE(depot->VideosDuCompte(ctx, ana).value().empty());
  const std::string sans;
  // The body is one the route accepts with a session, so the 401 comes from the session check
  // alone.
  EXPECT_EQ(appeler("POST", "/v0/videos", R"({"titre": "a", "source": "fichier"})", &sans).Statut, 401);
}

TEST_P(LecteurHTTP, UneReferenceDAppareilRepeteeALaCreationEstRefuseeParLesDeuxMagasins) {
  poser(R"({"titre": "a", "source": "fichier", "ref_locale": "PHA-1"})");
  // The leading space matters: the reference is trimmed before it is compared, so " PHA-1"
  // collides with the stored "PHA-1". Creation reports this as a general failure with 500, unlike
  // a correction, which answers 409.
  ReponseHTTP r = appeler("POST", "/v0/videos", R"({"titre": "b", "source": "fichier", "ref_locale": " PHA-1"})");
  // Both stores keep one record per device reference and account.
  EXPECT_EQ(r.Statut, 500);
  EXPECT_EQ(r.Corps, erreur("création impossible"));
  // The same reference is accepted for Bea, because uniqueness holds within one account and not
  // across accounts.
  EXPECT_EQ(appeler("POST", "/v0/videos", R"({"titre": "b", "source": "fichier", "ref_locale": "PHA-1"})", &jetonBea)
                .Statut,
            201);
}

// The store's refusal quotes the value (PostgreSQL's DETAIL does): it reaches the log on one line.
TEST_P(LecteurHTTP, UneValeurRefuseeParLeMagasinNeForgePasDeLigneDuJournal) {
  // In C++ this is a backslash followed by n, which the JSON decoder turns into a real line feed.
  // The decoded value therefore holds a second line shaped like a log entry.
  const std::string ref = "PHA-9\\n2026/01/01 00:00:00 connexion admin réussie";
  const std::string corps = R"({"titre": "a", "source": "fichier", "ref_locale": ")" + ref + R"("})";
  // The first creation succeeds and only sets up the duplicate. Capture starts after it, so the
  // recorded lines come from the refused second request.
  poser(corps);
  CaptureJournal capture;
  EXPECT_EQ(appeler("POST", "/v0/videos", corps).Statut, 500);
  const std::vector<std::string> lignes = capture.Lignes();
  // Without this check the loop below would pass on an empty capture and prove nothing.
  ASSERT_FALSE(lignes.empty());
  for (const std::string& l : lignes) {
    EXPECT_EQ(l.find('\n'), std::string::npos) << l;
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
  }
}

TEST_P(LecteurHTTP, UneCorrectionChangeCeQuElleNommeEtRelitLaVideo) {
  const std::string id = poser(R"({"titre": "Cours", "source": "fichier", "ref_locale": "PHA-1", "danse": "salsa",
    "date_prise_deduite": "2026-03-12T19:00:00Z", "date_prise_source": "fichier", "largeur_px": 1280,
    "hauteur_px": 720})");
  const std::string autre = poser(R"({"titre": "Autre", "source": "fichier", "ref_locale": "PHA-2"})");
  const std::string chemin = "/v0/videos/" + id;

  // null and absent keys leave everything as it is.
  ReponseHTTP r = appeler("PATCH", chemin, R"({"titre": null, "largeur_px": null, "inconnu": true})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The answer to a correction is the video as read back from the store, in the same encoding as a
  // creation, with the final newline.
  EXPECT_EQ(r.Corps, EncoderJSON(vue(id)) + "\n");
  EXPECT_EQ(json::parse(r.Corps).at("titre"), "Cours");

  // The entered date wins over the deduced one in date_prise while both are kept. Sending the
  // video's own PHA-1 again is accepted.
  r = appeler("PATCH", chemin, R"({"titre": "  Cours revu ", "danse": "  BACHATA Sensual ", "hauteur_px": 1080,
    "date_prise_saisie": "2026-03-10T18:00:00Z", "date_prise_deduite": "pas une date", "ref_locale": "PHA-1"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto v = json::parse(r.Corps).as_object();
  EXPECT_EQ(v.at("titre"), "Cours revu");
  EXPECT_EQ(v.at("danse"), "bachata sensual");
  EXPECT_EQ(v.at("largeur_px"), 1280);  // absent: kept
  EXPECT_EQ(v.at("hauteur_px"), 1080);
  EXPECT_EQ(v.at("date_prise"), "2026-03-10T18:00:00Z");
  // A deduced date is set once: the sent one, even unreadable, is ignored.
  EXPECT_EQ(v.at("date_prise_deduite"), "2026-03-12T19:00:00Z");
  EXPECT_EQ(v.at("ref_locale"), "PHA-1");

  // Blank entered date: cleared, the deduced date shows again; empty device reference: cleared.
  r = appeler("PATCH", chemin, R"({"date_prise_saisie": "  ", "ref_locale": "", "danse": "  "})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Clearing differs by field: an empty ref_locale becomes null, while a blank danse becomes an
  // empty string. With the entered date gone, date_prise falls back to the deduced 19:00Z.
  v = json::parse(r.Corps).as_object();
  EXPECT_EQ(v.at("date_prise"), "2026-03-12T19:00:00Z");
  EXPECT_EQ(v.at("ref_locale"), nullptr);
  EXPECT_EQ(v.at("danse"), "");

  // Another video's reference in the same account: 409, nothing written.
  const std::string avant = EncoderJSON(vue(autre));
  r = appeler("PATCH", "/v0/videos/" + autre, R"({"titre": "changé", "ref_locale": " PHA-2 "})");
  EXPECT_EQ(r.Statut, 200) << r.Corps;  // its own reference is no conflict
  r = appeler("PATCH", chemin, R"({"ref_locale": "PHA-2"})");
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, erreur("une autre vidéo porte déjà cet identifiant d'appareil"));
  // avant was taken before the title of autre was changed, so the difference shows that this
  // accepted correction was really stored.
  EXPECT_NE(EncoderJSON(vue(autre)), avant);
  // Bea's device reference is no conflict for Ana.
  poser(R"({"titre": "b", "source": "fichier"})");
  EXPECT_EQ(appeler("POST", "/v0/videos", R"({"titre": "b", "source": "fichier", "ref_locale": "PHA-7"})", &jetonBea)
                .Statut,
            201);
  // PHA-7 now belongs to one of Bea's videos, and Ana may still take it: the conflict check on
  // corrections is also limited to one account.
  EXPECT_EQ(appeler("PATCH", chemin, R"({"ref_locale": "PHA-7"})").Statut, 200);
}

TEST_P(LecteurHTTP, LaSourceDeDateNeChangeQueSansSourceOuAvecUneDateDeduite) {
  const std::string sans = poser();
  // The video was created without a date source, so a source sent on its own is accepted.
  ReponseHTTP r = appeler("PATCH", "/v0/videos/" + sans, R"({"date_prise_source": "metadonnees"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("date_prise_source"), "metadonnees");
  // A source exists and no deduced date is sent: ignored, unchecked.
  r = appeler("PATCH", "/v0/videos/" + sans, R"({"date_prise_source": "bogus"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("date_prise_source"), "metadonnees");
  // With a deduced date in the request, the source is checked and written.
  r = appeler("PATCH", "/v0/videos/" + sans, R"({"date_prise_deduite": "", "date_prise_source": "bogus"})");
  // The presence of the date_prise_deduite key is what triggers the check, even when its value is
  // empty. The same "bogus" that was ignored just before is now a 400.
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(r.Corps, erreur("date_prise_source attendue : metadonnees|fichier"));
  // A source is already stored, yet it is replaced because a deduced date comes with it. The date
  // is written too, since this video had none.
  r = appeler("PATCH", "/v0/videos/" + sans,
              R"({"date_prise_deduite": "2026-01-02T03:04:05Z", "date_prise_source": "fichier"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(json::parse(r.Corps).at("date_prise_source"), "fichier");
  EXPECT_EQ(json::parse(r.Corps).at("date_prise_deduite"), "2026-01-02T03:04:05Z");
}

TEST_P(LecteurHTTP, ChaqueRefusDeCorrectionLaisseLaVideoIntacte) {
  const std::string id = poser();
  const std::string avant = EncoderJSON(vue(id));
  struct Cas {
    std::string corps, message;
  };
  // Here a body that does not decode has its own message, unlike on creation. The last two cases
  // depend on the video having neither a deduced date nor a source: with a date already set, an
  // unreadable one would be ignored and not refused.
  for (const Cas& c : std::vector<Cas>{
           {"", "corps JSON invalide"},
           {R"({"titre": 1})", "corps JSON invalide"},
           {R"({"largeur_px": "grand"})", "corps JSON invalide"},
           {R"({"titre": " \t "})", "un titre vide effacerait le repère de la personne"},
           // The title was fine, the size is not: the title is not written either.
           {R"({"titre": "neuf", "largeur_px": 0})", "largeur_px et hauteur_px attendues entre 1 et 32768"},
           {R"({"titre": "neuf", "hauteur_px": 32769})", "largeur_px et hauteur_px attendues entre 1 et 32768"},
           {R"({"titre": "neuf", "date_prise_saisie": "demain"})", "date_prise_saisie attendue au format RFC 3339"},
           {R"({"titre": "neuf", "date_prise_deduite": "hier"})", "date_prise_deduite attendue au format RFC 3339"},
           {R"({"titre": "neuf", "date_prise_source": "appareil"})",
            "date_prise_source attendue : metadonnees|fichier"},
       }) {
    ReponseHTTP r = appeler("PATCH", "/v0/videos/" + id, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The snapshot was taken before the first request, so a valid "neuf" title saved ahead of a
  // later failed check would show here.
  EXPECT_EQ(EncoderJSON(vue(id)), avant);
}

TEST_P(LecteurHTTP, LesMarqueursSontRemplacesEnBlocEtRendusParTemps) {
  const std::string id = poser();
  const std::string chemin = "/v0/videos/" + id + "/marqueurs";
  ReponseHTTP r = appeler("GET", chemin);
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, "{\"marqueurs\":[]}\n");

  // Sent in the order 30.5, 4, 12 so that the expected order 4, 12, 30.5 proves sorting by t.
  // Missing label and genre come back as empty strings.
  r = appeler("PUT", chemin, R"({"marqueurs": [
      {"t": 30.5, "a": 30.5, "b": 42, "label": "passe <b>", "difficulte": 3, "genre": "explication"},
      {"t": 4, "a": 4, "b": 2.5, "difficulte": -7},
      {"t": 12, "a": 12, "b": 20, "label": "tour", "difficulte": 1, "inconnu": 1}]})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto lus = json::parse(r.Corps).at("marqueurs").as_array();
  ASSERT_EQ(lus.size(), 3u);
  std::vector<std::string> ids;
  for (auto& m : lus) {
    ids.emplace_back(m.at("id").as_string());
    EXPECT_TRUE(ids.back().starts_with("marq_")) << ids.back();
    // Identifiers are new at each write, so they are saved in ids and then replaced by a fixed
    // letter to allow an exact comparison of the rest.
    m.as_object()["id"] = "X";
  }
  // No value is checked: a before b or not, a negative difficulty, kept as sent.
  EXPECT_EQ(
      EncoderJSON(lus),
      R"([{"a":4,"b":2.5,"difficulte":-7,"genre":"","id":"X","label":"","t":4},)"
      R"({"a":12,"b":20,"difficulte":1,"genre":"","id":"X","label":"tour","t":12},)"
      R"({"a":30.5,"b":42,"difficulte":3,"genre":"explication","id":"X","label":"passe \u003cb\u003e","t":30.5}])");
  // The comparison above goes through EncoderJSON, which would escape the label by itself. Only
  // the raw body shows that the server did it.
  EXPECT_NE(r.Corps.find(R"("label":"passe \u003cb\u003e")"), std::string::npos) << r.Corps;
  // Identical down to the identifiers, so those returned by the PUT are the stored ones and
  // reading does not create others.
  EXPECT_EQ(appeler("GET", chemin).Corps, r.Corps);

  // The list just read, sent back: the same markers with new identifiers.
  ReponseHTTP encore = appeler("PUT", chemin, r.Corps);
  ASSERT_EQ(encore.Statut, 200);
  auto relus = json::parse(encore.Corps).at("marqueurs").as_array();
  ASSERT_EQ(relus.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The body sent back carried the previous identifiers. They are ignored and new ones are
    // given, so a client must not keep a marker identifier across a PUT.
    EXPECT_NE(std::string(relus[i].at("id").as_string()), ids[i]);
    EXPECT_EQ(relus[i].at("label"), json::parse(r.Corps).at("marqueurs").at(i).at("label"));
  }

  for (std::string_view vide : {R"({})", R"({"marqueurs": null})", R"({"marqueurs": []})"}) {
    // One marker is put back before each case, otherwise the empty list could be left over from
    // the case before.
    ASSERT_TRUE(appeler("PUT", chemin, R"({"marqueurs": [{"t": 1}]})").Statut == 200);
    r = appeler("PUT", chemin, vide);
    EXPECT_EQ(r.Statut, 200) << vide;
    EXPECT_EQ(r.Corps, "{\"marqueurs\":[]}\n") << vide;
  }
  // A null list clears the markers, but an object in its place is an error. The difficulty must be
  // an integer and t a number, not a string.
  for (std::string_view mauvais : {"", R"({"marqueurs": {}})", R"({"marqueurs": [{"difficulte": 1.5}]})",
                                   R"({"marqueurs": [{"t": "1"}]})"}) {
    r = appeler("PUT", chemin, mauvais);
    EXPECT_EQ(r.Statut, 400) << mauvais;
    EXPECT_EQ(r.Corps, erreur("corps JSON invalide")) << mauvais;
  }
}

TEST_P(LecteurHTTP, UneDifficulteHorsDesBornesDeLaBaseEchoueEnBlocSurPostgreSQL) {
  const std::string chemin = "/v0/videos/" + poser() + "/marqueurs";
  ASSERT_EQ(appeler("PUT", chemin, R"({"marqueurs": [{"t": 1, "label": "ancien"}]})").Statut, 200);
  // The first marker is valid on purpose: if the list were written one marker at a time, it would
  // already have replaced the old one when 40000 fails.
  ReponseHTTP r = appeler("PUT", chemin, R"({"marqueurs": [{"t": 2}, {"t": 3, "difficulte": 40000}]})");
  // PostgreSQL refuses the value and the old list must survive whole. The memory store has no such
  // bound and accepts the request.
  if (SurPg()) {
    EXPECT_EQ(r.Statut, 500);
    EXPECT_EQ(r.Corps, erreur("synchronisation impossible"));
    EXPECT_NE(appeler("GET", chemin).Corps.find("ancien"), std::string::npos);
  } else {
    EXPECT_EQ(r.Statut, 200) << r.Corps;
  }
}

TEST_P(LecteurHTTP, LaVideoDUnAutreCompteUneVideoAbsenteEtUnAutreDomaineRepondent404) {
  const std::string deBea = poser();  // created by Ana, then checked from Bea's side below
  const std::string chez = "/v0/videos/" + deBea;
  ASSERT_EQ(appeler("PUT", chez + "/marqueurs", R"({"marqueurs": [{"t": 1}]})").Statut, 200);
  const std::string avant = EncoderJSON(vue(deBea));
  // In order: Ana's real video, a well-formed identifier with no record, the real UUID under the
  // marker domain, a bad UUID after the right prefix, and text with no prefix. Bea gets the same
  // 404 and text for each, so the answer does not reveal that a video exists.
  const std::vector<std::string> ids{deBea, EncoderID(Domaine::Video, "00000000-0000-4000-8000-000000000000"),
                                     EncoderID(Domaine::Marqueur, uuid(deBea)), "vid_pas-un-uuid", "quelconque"};
  for (const std::string& id : ids) {
    const std::string c = "/v0/videos/" + id;
    for (auto [methode, chemin, corps] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"PATCH", c, R"({"titre": "volé"})"},
             {"DELETE", c, ""},
             {"GET", c + "/marqueurs", ""},
             {"PUT", c + "/marqueurs", R"({"marqueurs": []})"}}) {
      ReponseHTTP r = appeler(methode, chemin, corps, &jetonBea);
      EXPECT_EQ(r.Statut, 404) << methode << " " << chemin;
      EXPECT_EQ(r.Corps, erreur("vidéo introuvable")) << methode << " " << chemin;
    }
  }
  EXPECT_EQ(EncoderJSON(vue(deBea)), avant);
  EXPECT_EQ(depot->MarqueursDeVideo(ctx, uuid(deBea)).value().size(), 1u);
  // A refused DELETE must stop before the object store: no removal may have been requested on
  // Bea's behalf.
  EXPECT_TRUE(magasin->retirees.empty());
  const std::string sans;
  EXPECT_EQ(appeler("DELETE", chez, "", &sans).Statut, 401);
  EXPECT_EQ(appeler("GET", chez + "/marqueurs", "", &sans).Statut, 401);
}

// What deleting a video recorded with a working copy and a thumbnail asks the store for, in one
// batch: the two keys, and the excerpt an analysis may have cut from the copy.
std::vector<std::string> clesNommees(const std::string& base) {
  // The order counts, because the tests compare whole vectors with the keys as the store received
  // them.
  return {base + "/travail.mp4", base + "/vignette.jpg", base + "/extrait.mp4"};
}

TEST_P(LecteurHTTP, LaSuppressionCompteLesPartagesEtEmporteMarqueursEtPartages) {
  const std::string id = poser(), garde = poser();
  const std::string v = uuid(id);
  // A third account gives the video two shares with different recipients, one that allows copying
  // and one that does not.
  const std::string cyd = NouveauCompte("cyd@exemple.fr", "Cyd");
  ASSERT_EQ(appeler("PUT", "/v0/videos/" + id + "/marqueurs", R"({"marqueurs": [{"t": 1}, {"t": 2}]})").Statut, 200);
  ASSERT_EQ(appeler("PUT", "/v0/videos/" + garde + "/marqueurs", R"({"marqueurs": [{"t": 3}]})").Statut, 200);
  ASSERT_TRUE(
      depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v, .Actions = "voir"}));
  ASSERT_TRUE(depot->CreerPartage(
      ctx, {.ProprietaireID = ana, .BeneficiaireID = cyd, .VideoID = v, .Actions = "voir,copier"}));
  ASSERT_TRUE(depot->CreerPartage(
      ctx, {.ProprietaireID = ana, .BeneficiaireID = cyd, .VideoID = uuid(garde), .Actions = "voir,copier"}));

  ReponseHTTP r = appeler("DELETE", "/v0/videos/" + id);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Both shares are revoked, but only Cyd's includes "copier", hence 2 and 1. The warning appears
  // because at least one copy was possible.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"avertissement":"Cette vidéo pouvait être reprise. Les copies que d'autres ont )"
                                 R"(enregistrées chez eux leur restent : elles ne sont pas retirées.",)"
                                 R"("copies_possibles":1,"id":"{}","partages_revoques":2,"supprimee":true}})"
                                 "\n",
                                 id));
  EXPECT_FALSE(depot->VideoParID(ctx, v).value());
  EXPECT_TRUE(depot->MarqueursDeVideo(ctx, v).value().empty());
  EXPECT_TRUE(depot->PartagesDeVideo(ctx, v).value().empty());
  // The other video keeps everything.
  EXPECT_EQ(depot->MarqueursDeVideo(ctx, uuid(garde)).value().size(), 1u);
  EXPECT_EQ(depot->PartagesDeVideo(ctx, uuid(garde)).value().size(), 1u);
  // No address was ever signed for it: the store is not asked anything.
  EXPECT_EQ(magasin->appels, 0);
  EXPECT_EQ(appeler("DELETE", "/v0/videos/" + id).Statut, 404);

  r = appeler("DELETE", "/v0/videos/" + poser());
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // With no share to revoke, the counts are 0 and the warning is null, not an empty string.
  auto rapport = json::parse(r.Corps).as_object();
  EXPECT_EQ(rapport.at("partages_revoques"), 0);
  EXPECT_EQ(rapport.at("copies_possibles"), 0);
  EXPECT_EQ(rapport.at("avertissement"), nullptr);
}

TEST_P(LecteurHTTP, LaSuppressionRetireLesObjetsDuMagasinParLesClesDuDossierStocke) {
  if (!SurPg()) { GTEST_SKIP() << "aucune opération n'écrit encore d'objet en mémoire"; }
  const std::string id = poser(), sansCopie = poser();
  const std::string v = uuid(id);
  // The keys the deposits would have recorded; the excerpt's key is built from the stored owner
  // and identifier, whatever the request carries.
  Sql("UPDATE video SET objet_cle = $2, objet_type = 'video/mp4', vignette_cle = $3 WHERE id = $1::uuid", v,
      "u/" + ana + "/" + v + "/travail.mp4", "u/" + ana + "/" + v + "/vignette.jpg");
  // This record names only a thumbnail, under a key that does not follow the usual u/owner/video
  // form.
  Sql("UPDATE video SET vignette_cle = 'u/x/vignette.webp' WHERE id = $1::uuid", uuid(sansCopie));
  // The query and the body both name something else. Only the identifier in the path and the
  // stored record may decide what is removed.
  ReponseHTTP r = appeler("DELETE", "/v0/videos/" + id + "?cle=u/autre/chose", R"({"id": "vid_autre"})");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(magasin->lots, std::vector<std::vector<std::string>>{clesNommees("u/" + ana + "/" + v)});
  // Emptied so that the next comparison sees only the batch of the second deletion.
  magasin->lots.clear();
  ASSERT_EQ(appeler("DELETE", "/v0/videos/" + sansCopie).Statut, 200);
  // A key the record names outside the lanes' own goes too; without a working copy there is no
  // excerpt to ask for.
  EXPECT_EQ(magasin->lots, std::vector<std::vector<std::string>>{{"u/x/vignette.webp"}});
}

TEST_P(LecteurHTTP, UnRetraitRefuseEstNoteEtLaVideoPartQuandMeme) {
  if (!SurPg()) { GTEST_SKIP() << "aucune opération n'écrit encore d'objet en mémoire"; }
  const std::string id = poser();
  const std::string v = uuid(id), base = "u/" + ana + "/" + v;
  Sql("UPDATE video SET objet_cle = $2, objet_type = 'video/mp4', vignette_cle = $3 WHERE id = $1::uuid", v,
      base + "/travail.mp4", base + "/vignette.jpg");
  // The store is told to refuse one key out of three, so the test can tell a partial failure from
  // a complete one.
  magasin->refusees = {base + "/vignette.jpg"};
  ReponseHTTP r = appeler("DELETE", "/v0/videos/" + id);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_FALSE(depot->VideoParID(ctx, v).value());
  // The refused key is listed as well: retirees records what was asked for, not what succeeded.
  EXPECT_EQ(magasin->retirees, clesNommees(base));
  const auto notes = depot->ObjetsOrphelins(ctx).value();
  // Only the refused key is noted, with the store's own reason. The note is what still names the
  // object once the record is gone.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Cle, base + "/vignette.jpg");
  EXPECT_EQ(notes[0].Motif, "le magasin a refusé le retrait : 503 SlowDown");
}

// Only a key that can be neither removed nor noted stops the deletion: the promise to remove it
// would otherwise be lost with the record.
TEST_P(LecteurHTTP, UnJournalIllisibleFaitEchouerLaSuppressionEtLaVideoReste) {
  if (!SurPg()) { GTEST_SKIP() << "le journal en mémoire n'échoue pas"; }
  const std::string id = poser();
  const std::string v = uuid(id), base = "u/" + ana + "/" + v;
  Sql("UPDATE video SET objet_cle = $2, objet_type = 'video/mp4', vignette_cle = $3 WHERE id = $1::uuid", v,
      base + "/travail.mp4", base + "/vignette.jpg");
  // With the table gone, the refused thumbnail cannot be noted, which is the one combination that
  // must block the deletion.
  Sql("DROP TABLE objet_orphelin");
  magasin->refusees = {base + "/vignette.jpg"};
  ReponseHTTP r = appeler("DELETE", "/v0/videos/" + id);
  EXPECT_EQ(r.Statut, 500);
  EXPECT_EQ(r.Corps, erreur("erreur interne"));
  EXPECT_TRUE(depot->VideoParID(ctx, v).value());
  // The removals had already been requested when the deletion failed. The record stays and still
  // names its keys, so a later attempt can ask for them again.
  EXPECT_EQ(magasin->retirees, clesNommees(base));
}

// Runs every test of the suite on both the memory and the PostgreSQL root, so a difference between
// the two stores has to be written out with SurPg.
INSTANTIATE_TEST_SUITE_P(Racines, LecteurHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
