// Answers the server really writes, on both stores, checked against the schemas of
// docs/openapi.json by a JSON Schema 2020-12 validator (tests/docs/valider_schema.py, run with
// Debian's python3-jsonschema): a schema that drifts from what a handler writes fails here.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/docs/validateur.hpp"
#include "tests/support/stockage_http.hpp"

namespace {

namespace json = boost::json;
using soutien::demande;
using soutien::Navigateur;
using soutien::ReponseHTTP;

using soutien::Capture;
using soutien::Valider;

// Plays realistic sequences of requests against the server and collects the answers, then has them
// checked together against the described schemas. Capturer() sends one request and files its body
// under the route pattern, IdDe() extracts the identifier that the next request needs, and
// Valider() judges the whole collection at the end of the test. Order matters inside a test, since
// later requests act on what earlier ones created. One test alters the document instead, to show
// that a mismatch is detected.
class ReponsesDecrites : public soutien::StockageHTTP {
 protected:
  // Sends the request, expects the status, and keeps the answer under "METHOD path-pattern STATUS".
  ReponseHTTP Capturer(std::string_view methode, const std::string& cible, const std::string& motif, int statut,
                       std::string_view corps = {}, Navigateur* nav = nullptr) {
    ReponseHTTP r = Envoyer(methode, cible, corps, nav);
    EXPECT_EQ(r.Statut, statut) << methode << " " << cible << " : " << r.Corps;
    // An answer with an unexpected status is already reported above. Filing it would only add a
    // second failure, against a schema meant for another status.
    if (r.Statut == statut) {
      // The label uses the pattern, such as /v0/videos/{id}, and not the address sent, because the
      // document describes routes by pattern.
      captures.push_back({std::string(methode) + " " + motif + " " + std::to_string(statut), r.Corps});
    }
    return r;
  }
  // The "id" an answer names, empty when it names none (the status check has failed already).
  static std::string IdDe(const ReponseHTTP& r) {
    // With an error code the parser reports bad JSON instead of throwing, so an unreadable body
    // gives an empty identifier.
    boost::system::error_code ec;
    const json::value v = json::parse(r.Corps, ec);
    const json::value* id = !ec && v.is_object() ? v.as_object().if_contains("id") : nullptr;
    return id != nullptr && id->is_string() ? std::string(id->as_string()) : std::string();
  }
  // Filled in the order of the requests and handed to the validator in one go, so a test starts it
  // once and not for each answer.
  std::vector<Capture> captures{};
};

TEST_P(ReponsesDecrites, LeCompteLaGalerieLeDepotEtLesRefusSuiventLeursSchemas) {
  // The account and the terms.
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 200);
  Capturer("GET", "/v0/conditions", "/v0/conditions", 200);
  // A browser that never signed in, for the 401 on the same route that has just answered 200.
  Navigateur anonyme = NouveauNavigateur();
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 401, {}, &anonyme);

  // A video, its deposit, and the gallery page that lists it with its sheet and its cursor.
  ReponseHTTP r =
      Capturer("POST", "/v0/videos", "/v0/videos", 201,
               R"({"titre":"cours du mardi","source":"fichier","duree_s":42.5,"danse":"west_coast_swing"})");
  // The public identifier, reused in the paths below. If the creation failed it is empty, and the
  // requests that follow fail on their status.
  const std::string v = IdDe(r);
  Capturer("POST", "/v0/videos/" + v + "/depot", "/v0/videos/{id}/depot", 200, demande("video/mp4", 1000));
  // Same video and size as the accepted request; the image type alone leads to the 415.
  Capturer("POST", "/v0/videos/" + v + "/depot", "/v0/videos/{id}/depot", 415, demande("image/gif", 1000));
  // A well-formed identifier that names no video, so the 404 comes from the lookup and not from a
  // malformed path.
  Capturer("POST", "/v0/videos/vid_00000000-0000-4000-8000-000000000000/depot", "/v0/videos/{id}/depot", 404,
           demande("video/mp4", 10));
  // With two videos and a limit of one, the gallery has a further page, which is what makes the
  // server give a cursor. Without it the next-page request could not be made.
  const std::string autre = Video(ana);
  Arrivee(autre, 5000);
  Capturer("GET", "/v0/videos/" + autre + "/lecture", "/v0/videos/{id}/lecture", 200);
  Capturer("GET", "/v0/videos?limite=1", "/v0/videos", 200);
  // Sent again outside the captures, just to read the cursor.
  r = Envoyer("GET", "/v0/videos?limite=1");
  const json::value curseur = json::parse(r.Corps).at("curseur_avant");
  // Stops here when there is no cursor, as reading a null as a string would throw.
  ASSERT_TRUE(curseur.is_string()) << r.Corps;
  Capturer("GET", "/v0/videos?limite=1&curseur=" + std::string(curseur.as_string()), "/v0/videos", 200);
  Capturer("GET", "/v0/videos?curseur=illisible", "/v0/videos", 400);
  Capturer("GET", "/v0/videos/regroupements?par=danse", "/v0/videos/regroupements", 200);
  Capturer("GET", "/v0/stockage/usage", "/v0/stockage/usage", 200);

  // The notebook and the qualification sheet.
  r = Capturer("POST", "/v0/profs", "/v0/profs", 201, R"({"nom":"Léa"})");
  const std::string prof = IdDe(r);
  Capturer("GET", "/v0/profs", "/v0/profs", 200);
  // The raw string is closed and reopened around the identifier, which lands between the quotes of
  // prof_ids. Teacher, level and tag are all filled so that the sheet read next has content to
  // check.
  Capturer("PUT", "/v0/videos/" + v + "/qualification", "/v0/videos/{id}/qualification", 200,
           R"({"prof_ids":[")" + prof + R"("],"niveau":"intermediaire","etiquettes":["sugar push"]})");
  Capturer("GET", "/v0/videos/" + v + "/qualification", "/v0/videos/{id}/qualification", 200);

  // The profile and a space.
  Capturer("GET", "/v0/profil", "/v0/profil", 200);
  r = Capturer("POST", "/v0/espaces", "/v0/espaces", 201, R"({"type":"cours","nom":"Mardi débutants"})");
  const std::string espace = IdDe(r);
  Capturer("GET", "/v0/espaces", "/v0/espaces", 200);
  Capturer("GET", "/v0/espaces/" + espace, "/v0/espaces/{id}", 200);

  // A text over its bound is refused naming the field.
  Capturer("POST", "/v0/profs", "/v0/profs", 400, R"({"nom":")" + std::string(201, 'x') + R"("})");

  // Valider returns an empty text when each answer fits its schema, and otherwise the validator's
  // messages, which the comparison prints.
  const std::string dit = Valider(captures);
  EXPECT_EQ(dit, "") << "sur " << captures.size() << " réponses";
}

TEST_P(ReponsesDecrites, LeCarnetLEntrainementEtLesReglagesSuiventLeursSchemas) {
  ReponseHTTP r = Capturer("POST", "/v0/videos", "/v0/videos", 201, R"({"titre":"cours","source":"fichier"})");
  const std::string v = IdDe(r);
  // Written before it is read: an empty list satisfies any schema for its items, so the reading
  // must return at least one marker to prove anything. The same order is kept for places, events,
  // cards and playlists below.
  Capturer("PUT", "/v0/videos/" + v + "/marqueurs", "/v0/videos/{id}/marqueurs", 200,
           R"({"marqueurs":[{"t":12.5,"label":"passe","difficulte":2,"genre":"passage"}]})");
  Capturer("GET", "/v0/videos/" + v + "/marqueurs", "/v0/videos/{id}/marqueurs", 200);
  Capturer("PATCH", "/v0/videos/" + v, "/v0/videos/{id}", 200, R"({"titre":"cours du jeudi"})");
  Capturer("POST", "/v0/lieux-perso", "/v0/lieux-perso", 201, R"({"alias":"la salle du fond"})");
  Capturer("GET", "/v0/lieux-perso", "/v0/lieux-perso", 200);
  Capturer("POST", "/v0/evenements", "/v0/evenements", 201, R"({"nom":"stage d'été","debut_le":"2026-07-01"})");
  Capturer("GET", "/v0/evenements", "/v0/evenements", 200);
  Capturer("GET", "/v0/etiquettes", "/v0/etiquettes", 200);

  // The card refers to the video by its public identifier and to the moment 12.5, where the marker
  // was placed.
  r = Capturer("POST", "/v0/cartes", "/v0/cartes", 201, R"({"video_ref":")" + v + R"(","t":12.5,"label":"passe"})");
  Capturer("GET", "/v0/cartes", "/v0/cartes", 200);
  r = Capturer("POST", "/v0/entrainements", "/v0/entrainements", 201, R"({"nom":"bases"})");
  const std::string e = IdDe(r);
  Capturer("GET", "/v0/entrainements", "/v0/entrainements", 200);
  // A session is created under its training, and its own identifier then opens the separate
  // /v0/seances routes.
  r = Capturer("POST", "/v0/entrainements/" + e + "/seances", "/v0/entrainements/{id}/seances", 201);
  const std::string seance = IdDe(r);
  Capturer("GET", "/v0/seances/" + seance, "/v0/seances/{id}", 200);
  Capturer("POST", "/v0/seances/" + seance + "/pause", "/v0/seances/{id}/pause", 200);
  Capturer("GET", "/v0/entrainements/" + e + "/jalons", "/v0/entrainements/{id}/jalons", 200);

  r = Capturer("POST", "/v0/playlists", "/v0/playlists", 201, R"({"nom":"lent"})");
  const std::string p = IdDe(r);
  // Sends the list of tracks for the playlist, so that the reading that follows returns one.
  Capturer("PUT", "/v0/playlists/" + p + "/pistes", "/v0/playlists/{id}/pistes", 200,
           R"({"pistes":[{"titre":"un air","reference":"ref-1"}]})");
  Capturer("GET", "/v0/playlists/" + p, "/v0/playlists/{id}", 200);
  // Links the playlist to the training; both must exist by now.
  Capturer("POST", "/v0/entrainements/" + e + "/playlist", "/v0/entrainements/{id}/playlist", 200,
           R"({"playlist_id":")" + p + R"("})");
  r = Capturer("POST", "/v0/seances-composees", "/v0/seances-composees", 201, R"({"nom":"lundi"})");
  const std::string sc = IdDe(r);
  // The passage points at the same video, which is one reason its deletion waits until the end.
  Capturer("PUT", "/v0/seances-composees/" + sc + "/passages", "/v0/seances-composees/{id}/passages", 200,
           R"({"passages":[{"video_ref":")" + v + R"(","t_debut":1,"t_fin":5,"label":"passe","intention":"propre"}]})");
  Capturer("GET", "/v0/seances-composees/" + sc, "/v0/seances-composees/{id}", 200);
  Capturer("GET", "/v0/seances-composees", "/v0/seances-composees", 200);

  // A setting is stored first, so the reading returns a choice made by the account.
  Capturer("PUT", "/v0/explications/reglages", "/v0/explications/reglages", 200, R"({"saut":"garder"})");
  Capturer("GET", "/v0/explications/reglages", "/v0/explications/reglages", 200);
  // The settings as they apply to one video, read after the account's own were changed.
  Capturer("GET", "/v0/videos/" + v + "/explications/effectif", "/v0/videos/{id}/explications/effectif", 200);
  Capturer("GET", "/v0/auth/sessions", "/v0/auth/sessions", 200);
  Capturer("GET", "/v0/auth/fournisseurs", "/v0/auth/fournisseurs", 200);
  Capturer("GET", "/v0/stockage", "/v0/stockage", 200);
  Capturer("GET", "/v0/danses", "/v0/danses", 200);
  Capturer("GET", "/v0/glossaire", "/v0/glossaire", 200);
  Capturer("GET", "/v0/analyses", "/v0/analyses", 200);
  // One dance with its level and years, so the profile's list of dances is checked with an element
  // in it.
  Capturer(
      "PUT", "/v0/profil", "/v0/profil", 200,
      R"({"presentation":"je danse","danses":[{"danse":"west_coast_swing","niveau":"intermediaire","annees":3}]})");
  // Last of the requests, because the earlier ones name this video in their paths and bodies.
  Capturer("DELETE", "/v0/videos/" + v, "/v0/videos/{id}", 200);

  const std::string dit = Valider(captures);
  EXPECT_EQ(dit, "") << "sur " << captures.size() << " réponses";
}

TEST_P(ReponsesDecrites, LaCommunauteLesGardesEtLesQuotasSuiventLeursSchemas) {
  // A verified member: e-mail and phone.
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, ana));
  Capturer("GET", "/v0/proximite", "/v0/proximite", 200);
  ReponseHTTP r = Capturer("POST", "/v0/zones", "/v0/zones", 201, R"({"nom":"Croix-Rousse"})");
  // The zone's identifier serves twice: for the profile's zone and for the announcement.
  const std::string z = IdDe(r);
  Capturer("GET", "/v0/zones", "/v0/zones", 200);
  Capturer("PUT", "/v0/profil/zone", "/v0/profil/zone", 200, R"({"zone_id":")" + z + R"("})");
  Capturer("GET", "/v0/profil/zone", "/v0/profil/zone", 200);
  r = Capturer("POST", "/v0/lieux", "/v0/lieux", 201, R"({"type":"public","nom":"Salle A","quartier":"Croix-Rousse"})");
  const std::string l = IdDe(r);
  Capturer("GET", "/v0/lieux", "/v0/lieux", 200);
  Capturer("GET", "/v0/lieux/" + l, "/v0/lieux/{id}", 200);
  Capturer("POST", "/v0/lieux/" + l + "/avis", "/v0/lieux/{id}/avis", 200);
  // The dates lie in 2030 so that the slot is still ahead when the suite runs.
  r = Capturer("POST", "/v0/lieux/" + l + "/presences", "/v0/lieux/{id}/presences", 201,
               R"({"debut":"2030-01-01T18:00:00Z","fin":"2030-01-01T20:00:00Z"})");
  Capturer("GET", "/v0/lieux/" + l + "/presences", "/v0/lieux/{id}/presences", 200);

  const std::string v = Video(ana);
  // Of the two slots, one gives a duration and the other leaves it out, so the request covers both
  // forms. The body is built from adjacent raw strings with the video and zone identifiers
  // inserted between them.
  r = Capturer("POST", "/v0/annonces", "/v0/annonces", 201,
               R"({"video_id":")" + v + R"(","declaration_contexte":"filmée en cours, avec l'accord de tous",)" +
                   R"("danse":"west_coast_swing","ambiance":"on_decouvre_ensemble","zone_id":")" + z + R"(",)" +
                   R"("creneaux":[{"debut":"2030-01-02T18:00:00Z","duree_min":90},{"debut":"2030-01-03T18:00:00Z"}]})");
  const std::string a = IdDe(r);
  Capturer("GET", "/v0/annonces/miennes", "/v0/annonces/miennes", 200);
  Capturer("GET", "/v0/annonces/" + a, "/v0/annonces/{id}", 200);
  Capturer("GET", "/v0/annonces", "/v0/annonces", 200);
  // Places are absent from the creation and added here, so the announcement is captured both
  // without and with them.
  Capturer("PATCH", "/v0/annonces/" + a, "/v0/annonces/{id}", 200, R"({"places_leader":1,"places_follower":1})");

  Capturer("POST", "/v0/contacts", "/v0/contacts", 201, R"({"email":"bea@exemple.fr"})");
  Capturer("GET", "/v0/contacts", "/v0/contacts", 200);
  r = Capturer("POST", "/v0/espaces", "/v0/espaces", 201, R"({"type":"stage","nom":"les mardis"})");

  // The guards' refusals: the terms not accepted, not a verified member.
  const std::string cara = Creer("cara@exemple.fr", "Cara", true).ID;
  // A second account with its own browser, since the account used so far has passed the guards and
  // would not be refused.
  Navigateur navCara = ConnecterDirectement(cara);
  Capturer("POST", "/v0/espaces", "/v0/espaces", 403, R"({"type":"cercle","nom":"x"})", &navCara);
  Capturer("GET", "/v0/annonces", "/v0/annonces", 403, {}, &navCara);
  // Ten missed codes a minute; the eleventh is a 429 that says when to try again.
  for (int i = 0; i < 10; ++i) {
    Capturer("POST", "/v0/espaces/rejoindre", "/v0/espaces/rejoindre", 404, R"({"code":"FAUX-CODE"})");
  }
  r = Capturer("POST", "/v0/espaces/rejoindre", "/v0/espaces/rejoindre", 429, R"({"code":"FAUX-CODE"})");
  // Checked by hand because a capture keeps the body and not the headers.
  EXPECT_FALSE(r.EnTete("Retry-After").empty());

  const std::string dit = Valider(captures);
  EXPECT_EQ(dit, "") << "sur " << captures.size() << " réponses";
}

TEST_P(ReponsesDecrites, LesPartagesLesCandidaturesEtLAdministrationSuiventLeursSchemas) {
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, ana));
  // Both accounts are verified because bea also applies to an announcement and confirms a session.
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, bea));
  // A contact, a share, its copy and a report.
  ReponseHTTP r = Capturer("POST", "/v0/contacts", "/v0/contacts", 201, R"({"email":"bea@exemple.fr"})");
  const std::string contact = IdDe(r);
  // The contact must be accepted by the person invited, hence bea's browser.
  Capturer("POST", "/v0/contacts/" + contact + "/accepter", "/v0/contacts/{id}/accepter", 200, {}, navBea.get());
  const std::string v = Video(ana);
  // The share names "copier" among its actions, which the copy made by bea further down relies on.
  r = Capturer("POST", "/v0/videos/" + v + "/partages", "/v0/videos/{id}/partages", 201,
               R"({"beneficiaire_email":"bea@exemple.fr","actions":["voir","copier"]})");
  const std::string partage = IdDe(r);
  Capturer("GET", "/v0/videos/" + v + "/partages", "/v0/videos/{id}/partages", 200);
  Capturer("GET", "/v0/partages/recus", "/v0/partages/recus", 200, {}, navBea.get());
  Capturer("GET", "/v0/partages/" + partage, "/v0/partages/{id}", 200, {}, navBea.get());
  // Answers 201 because the copy is a new object for bea, not a change to the share.
  Capturer("POST", "/v0/partages/" + partage + "/copier", "/v0/partages/{id}/copier", 201, {}, navBea.get());
  // Leaves a report in place, so the administration's list read later has an entry.
  Capturer("POST", "/v0/partages/" + partage + "/signaler", "/v0/partages/{id}/signaler", 201, R"({"motif":"autre"})",
           navBea.get());

  // An announcement, an application, the session it leads to.
  r = Capturer("POST", "/v0/zones", "/v0/zones", 201, R"({"nom":"Guillotière"})");
  const std::string z = IdDe(r);
  // One place of each role is offered, and bea applies for the follower's.
  r = Capturer("POST", "/v0/annonces", "/v0/annonces", 201,
               R"({"video_id":")" + v + R"(","declaration_contexte":"filmée en cours","danse":"west_coast_swing",)" +
                   R"("ambiance":"on_bosse_serieusement","zone_id":")" + z +
                   R"(","places_leader":1,"places_follower":1,)" +
                   R"("creneaux":[{"debut":"2030-02-01T18:00:00Z","duree_min":60}]})");
  const std::string a = IdDe(r);
  Capturer("GET", "/v0/annonces/" + a, "/v0/annonces/{id}", 200, {}, navBea.get());
  r = Capturer("POST", "/v0/annonces/" + a + "/candidatures", "/v0/annonces/{id}/candidatures", 201,
               R"({"message":"bonjour, je suis follower","role":"follower"})", navBea.get());
  const std::string candidature = IdDe(r);
  Capturer("GET", "/v0/candidatures", "/v0/candidatures", 200, {}, navBea.get());
  Capturer("GET", "/v0/annonces/" + a + "/candidatures", "/v0/annonces/{id}/candidatures", 200);
  // Accepted from the announcement's side, before the session is created from it.
  Capturer("POST", "/v0/candidatures/" + candidature + "/accepter", "/v0/candidatures/{id}/accepter", 200);
  // The slot and its duration repeat those of the announcement exactly.
  r = Capturer("POST", "/v0/annonces/" + a + "/session", "/v0/annonces/{id}/session", 201,
               R"({"creneau":"2030-02-01T18:00:00Z","duree_min":60})");
  const std::string session = IdDe(r);
  Capturer("GET", "/v0/sessions-entrainement", "/v0/sessions-entrainement", 200, {}, navBea.get());
  // Confirmed by bea, while the account that created the session reads it afterwards.
  Capturer("POST", "/v0/sessions-entrainement/" + session + "/confirmer", "/v0/sessions-entrainement/{id}/confirmer",
           200, {}, navBea.get());
  Capturer("GET", "/v0/sessions-entrainement/" + session, "/v0/sessions-entrainement/{id}", 200);

  // The administration's views.
  const std::string admin = Creer("admin@exemple.fr", "Adèle", true).ID;
  Navigateur navAdmin = ConnecterDirectement(admin);
  // Capturer takes a pointer, and this short name keeps the many calls below readable. It stays
  // valid as long as navAdmin, to the end of the test.
  Navigateur* n = &navAdmin;
  Capturer("GET", "/v0/admin/signalements", "/v0/admin/signalements", 200, {}, n);
  Capturer("POST", "/v0/admin/videos/" + v + "/moderation", "/v0/admin/videos/{id}/moderation", 200,
           R"({"etat":"neutre"})", n);
  Capturer("GET", "/v0/admin/comptes", "/v0/admin/comptes", 200, {}, n);
  Capturer("GET", "/v0/admin/stats", "/v0/admin/stats", 200, {}, n);
  // The fixture holds bea's raw identifier, while the route expects the public form, so it is
  // encoded here.
  Capturer("POST", "/v0/admin/comptes/" + EncoderID(Domaine::Compte, bea) + "/verifier",
           "/v0/admin/comptes/{id}/verifier", 200, {}, n);
  Capturer("POST", "/v0/admin/acces-complet", "/v0/admin/acces-complet", 201,
           R"({"email":"bea@exemple.fr","motif":"essai"})", n);
  Capturer("GET", "/v0/admin/acces-complet", "/v0/admin/acces-complet", 200, {}, n);
  Capturer("GET", "/v0/admin/depots-expires", "/v0/admin/depots-expires", 200, {}, n);
  Capturer("POST", "/v0/admin/depots-expires/purger", "/v0/admin/depots-expires/purger", 200, {}, n);
  Capturer("GET", "/v0/admin/objets-orphelins", "/v0/admin/objets-orphelins", 200, {}, n);
  Capturer("GET", "/v0/admin/videos/vignettes-a-faire", "/v0/admin/videos/vignettes-a-faire", 200, {}, n);
  Capturer("GET", "/v0/admin/danses", "/v0/admin/danses", 200, {}, n);
  // Term, publication, then both readings, in that order: before a publication the public glossary
  // would have no term to check.
  Capturer("POST", "/v0/admin/glossaire/termes", "/v0/admin/glossaire/termes", 201,
           R"({"terme":"sugar push","danse":"west_coast_swing"})", n);
  Capturer("POST", "/v0/admin/glossaire/publier", "/v0/admin/glossaire/publier", 201, {}, n);
  Capturer("GET", "/v0/admin/glossaire", "/v0/admin/glossaire", 200, {}, n);
  Capturer("GET", "/v0/glossaire", "/v0/glossaire", 200);
  // Sent without the administrator's browser, so the same route is captured once as a list and
  // once as a refusal.
  Capturer("GET", "/v0/admin/comptes", "/v0/admin/comptes", 403);

  const std::string dit = Valider(captures);
  EXPECT_EQ(dit, "") << "sur " << captures.size() << " réponses";
}

// The check is not a formality: a copy of the document whose account view asks for a key the
// server never writes makes the same captures fail, with the validator's message.
TEST_P(ReponsesDecrites, UnSchemaQuiNeDecritPlusLaReponseEchoue) {
  // The answer itself is valid; only the document changes below, so a failure can come only from
  // the altered schema.
  Capturer("GET", "/v0/auth/moi", "/v0/auth/moi", 200);
  std::ifstream f(soutien::kDocumentOpenAPI);
  json::value doc = json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
  // at_pointer throws if the document has no schema at this path, so renaming Compte there breaks
  // this test at once.
  json::object& vue = doc.at_pointer("/components/schemas/Compte").as_object();
  // Adds a required key that the captured answer lacks. If the schema had no "required" list, the
  // access would create a null and reading it as an array would throw.
  vue["required"].as_array().emplace_back("cle_jamais_ecrite");
  // The process number keeps test processes running side by side from overwriting each other's
  // copy.
  const std::filesystem::path copie =
      std::filesystem::temp_directory_path() / ("velkor-openapi-altere-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the validator opens it.
  std::ofstream(copie) << json::serialize(doc);
  const std::string dit = Valider(captures, copie.string());
  // Removed before the expectations, so a failed one leaves no file behind.
  std::filesystem::remove(copie);
  // The message must name both the capture and the missing key; otherwise a validator that failed
  // for another reason, such as not starting, would pass for a detected mismatch.
  EXPECT_NE(dit.find("GET /v0/auth/moi 200"), std::string::npos) << dit;
  EXPECT_NE(dit.find("cle_jamais_ecrite"), std::string::npos) << dit;
}

// Each test runs on both roots because either store could produce an answer that departs from the
// document.
INSTANTIATE_TEST_SUITE_P(Racines, ReponsesDecrites,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
