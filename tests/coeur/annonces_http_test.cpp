// The announcement routes and the circle feed, on both roots, with the request clock set by the
// test: exact answers, the refusals in their order, the fourteen days to the microsecond, who sees
// what, and the excerpt's signed address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/socle/identifiants.hpp"
#include "racine/cablage/annonces.hpp"
#include "tests/coeur/coeur_http.hpp"
#include "tests/support/magasin_reglable.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::erreurCode;
using coeur_http::texte;
using Instant = std::chrono::system_clock::time_point;

// 19:00 UTC on 4 March 2027: sys_days counts in UTC, so the instant does not depend on the time
// zone of the machine running the tests. The default slot starts here, and the expected answers
// format the same constant again rather than a copied string.
const Instant kDebut = std::chrono::sys_days{std::chrono::year{2027} / 3 / 4} + 19h;

// SetUp builds a server around a settable object store and a settable clock, then creates what a
// valid publication needs: two accounts with a browser each, a video of Ana's and a zone. The
// tests act through the routes with nav (Ana, the organiser) and navBea (the reader), and use
// depot directly to prepare memberships or to check what was stored. Helpers hold raw identifiers;
// anything sent to a route goes through EncoderID first.
class AnnoncesHTTP : public coeur_http::CoeurHTTP {
 protected:
  void SetUp() override {
    CoeurHTTP::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this test the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) { return; }
    auto magasinArme = std::make_unique<soutien::MagasinReglable>();
    // Taken before the move, which leaves magasinArme null. From then on s.stockage owns the store
    // and this pointer only observes it.
    magasin = magasinArme.get();
    s.stockage = std::move(magasinArme);
    // Only this group, so the request clock is the test's.
    Demarrer([this](Serveur& srv, plateforme::Routeur& m) {
      // The lambda reads fige at each call instead of capturing a time, so a test can move the
      // clock while the server is already running.
      auto horloge = [this] {
        // Loaded once, so that the comparison with 0 and the conversion below work on the same
        // value.
        const auto us = fige.load();
        return us == 0 ? std::chrono::system_clock::now() : Instant{std::chrono::microseconds(us)};
      };
      // Both groups receive the same clock, so one call to Figer moves the circle feed and the
      // announcement routes together.
      enregistrerRouteAnnoncesEspace(m, srv, horloge);
      enregistrerRoutesAnnonces(m, srv, horloge);
    });
    ana = Membre("ana@exemple.fr", "Ana");
    bea = Membre("bea@exemple.fr", "Béa");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<soutien::Navigateur>(ConnecterDirectement(bea.ID));
    // The video has to be Ana's: publishing with another account's video is refused as not found.
    // No object is placed in the store for it, hence the null excerpt in the answers until a test
    // adds one.
    video = depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = "rueda", .Source = "fichier"}).value().ID;
    zone = depot->CreerZone(ctx, {.Nom = "Presqu'île", .Centroide = Coordonnee{45.7640, 4.8357}}).value().ID;
  }
  // Truncates to whole microseconds, the finest step the fixture's clock can hold. The epoch
  // itself cannot be frozen, because 0 stands for the system's clock.
  void Figer(Instant t) { fige = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count(); }

  // A body the route accepts as it is. The padded context and dance exercise the trimming, and the
  // duration of 0 is expected back as null. It names no places, so a publication made from it gets
  // the default of one.
  json::object corps(json::object extra = {}) const {
    json::object o{{"video_id", EncoderID(Domaine::Video, video)},
                   {"declaration_contexte", "  cours du jeudi "},
                   {"danse", " salsa "},
                   {"ambiance", "on_decouvre_ensemble"},
                   {"zone_id", EncoderID(Domaine::Zone, zone)},
                   {"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut)}, {"duree_min", 0}}}}};
    // Replaces the key or adds it; a default key can therefore be set to null but not left out of
    // the body.
    for (const auto& [k, v] : extra) { o[k] = v; }
    return o;
  }
  // Publishes through the route and reads the stored record back.
  coeur::Annonce publier(soutien::Navigateur& n, json::object extra = {}) {
    auto r = n.Envoyer("POST", "/v0/annonces", texte(corps(std::move(extra))));
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one. The caller goes on after a failure, with an empty
    // Annonce if the identifier or the record is missing.
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    auto id = DecoderID(Domaine::Annonce, json::value_to<std::string>(Objet(r)["id"]));
    EXPECT_TRUE(id);
    return id ? depot->AnnonceParID(ctx, *id).value().value_or(coeur::Annonce{}) : coeur::Annonce{};
  }
  // The record carries the raw identifier while the routes take the encoded one, so paths are
  // built here and not by joining a.ID.
  static std::string chemin(const coeur::Annonce& a, std::string suite = "") {
    return "/v0/annonces/" + EncoderID(Domaine::Annonce, a.ID) + suite;
  }
  // Creates the circle, then enrols its animator as a member in a separate step. Returns the raw
  // identifier, which callers encode for the routes and pass unchanged to depot.
  std::string espace(const std::string& animateur) {
    auto e = depot->CreerEspace(ctx, {.AnimateurID = animateur, .Type = "cours", .Nom = "Jeudi"}).value();
    EXPECT_TRUE(depot->RejoindreEspace(ctx, e.ID, animateur, "animateur"));
    return e.ID;
  }

  // Atomic, so that a handler on another thread may read it while the test sets it.
  std::atomic<long long> fige{0};  // microseconds since the epoch; 0: the system's clock
  // Not owned: valid only while s.stockage keeps the store it was given in SetUp.
  soutien::MagasinReglable* magasin = nullptr;
  Compte ana{}, bea{};
  std::unique_ptr<soutien::Navigateur> nav{}, navBea{};
  std::string video{}, zone{};
};

TEST_P(AnnoncesHTTP, UnePublicationRepondLaVueDeLOrganisatriceAvecUnePlaceParDefaut) {
  // The neighbourhood sent here is a decoy: the answer must show the name of the stored zone,
  // "Presqu'île", and not "faux".
  auto r = nav->Envoyer("POST", "/v0/annonces", texte(corps({{"niveau_vise", " inter "}, {"zone_quartier", "faux"}})));
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  auto o = Objet(r);
  // The publication time comes from the system's clock here, so the expected times are taken from
  // the stored record; 336 h is 14 times 24 h.
  auto a = depot->AnnonceParID(ctx, DecoderID(Domaine::Annonce, json::value_to<std::string>(o["id"])).value())
               .value()
               .value();
  EXPECT_EQ(a.DeclarationContexte, "cours du jeudi");
  // Keys are listed in the order the answer writes them. The comparison below is on text, so a
  // change of key order fails even when the values are equal.
  const json::object attendu{
      {"ambiance", "on_decouvre_ensemble"},
      {"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut)}, {"duree_min", nullptr}}}},
      {"danse", "salsa"},
      {"espace_id", nullptr},
      {"expire_le", TempsRFC3339(a.PublieeLe + 336h)},
      {"extrait", nullptr},
      {"id", EncoderID(Domaine::Annonce, a.ID)},
      {"niveau_vise", "inter"},
      {"places_follower", 0},
      {"places_indifferent", 1},
      {"places_leader", 0},
      {"publiee_le", TempsRFC3339(a.PublieeLe)},
      {"statut", "active"},
      {"video_id", EncoderID(Domaine::Video, video)},
      {"zone_id", EncoderID(Domaine::Zone, zone)},
      {"zone_quartier", "Presqu'île"}};
  EXPECT_EQ(r.Corps, texte(attendu));
  // Once a role has places, the default one is not added: 2 leaders with a null count for the
  // indifferent give 2 and 0, where the first publication, naming no places, got 0 and 1.
  auto deux = publier(*nav, {{"places_leader", 2}, {"places_indifferent", nullptr}});
  EXPECT_EQ(deux.PlacesLeader, 2);
  EXPECT_EQ(deux.PlacesIndifferent, 0);
}

// Each case alters the valid body and expects an exact status and text. Where a case has two
// faults, the text shows which check speaks first: a blank context with an empty dance is answered
// about the context.
TEST_P(AnnoncesHTTP, LesRefusDUnePublicationDansLeurOrdre) {
  const std::string places = erreur(
      "les places par rôle sont des entiers de 0 à 99, et il en faut au moins une (places_leader, places_follower, "
      "places_indifferent)");
  const std::string champs = erreurCode(
      "champs_requis", "danse, ambiance (on_bosse_serieusement|on_decouvre_ensemble) et au moins un créneau daté sont "
                       "requis");
  // A video that exists but belongs to Béa must get the same 404 as an unreadable identifier, so
  // the answer does not reveal that it exists.
  const std::string videoBea =
      EncoderID(Domaine::Video, depot->CreerVideo(ctx, {.CompteID = bea.ID, .Titre = "x", .Source = "fichier"})
                                    .value()
                                    .ID);
  // Two circles that refuse Ana for different reasons: she has left the first, which then answers
  // 404 as if unknown, and is still an active member of the second, whose archiving gives 409.
  const std::string parti = espace(bea.ID), archive = espace(bea.ID);
  ASSERT_TRUE(depot->RejoindreEspace(ctx, parti, ana.ID, "membre"));
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, parti, ana.ID, "parti"));
  ASSERT_TRUE(depot->RejoindreEspace(ctx, archive, ana.ID, "membre"));
  ASSERT_TRUE(depot->ArchiverEspace(ctx, archive));
  // The extra keys are laid over the default body by corps, so a case states only what it spoils.
  struct Cas {
    json::object extra;
    int statut;
    std::string attendu;
  };
  // Some cases pin a limit. Counts are checked one by one: -1 follower is refused although 1
  // leader is offered, and 100 is just over the 99 allowed. One slot without a start spoils a list
  // whose other slot is good. The zero time counts as a missing start, but one second later is an
  // unreadable body. A duration of -1 is refused while 0 passes elsewhere. The 404 for a zone uses
  // a well-formed zone identifier built on the video's raw one, so the lookup is what fails.
  const std::vector<Cas> cas{
      {{{"danse", 3}}, 400, erreur("corps JSON illisible")},
      {{{"declaration_contexte", "  "}, {"danse", ""}},
       400,
       erreur("la déclaration est requise : le contexte de la vidéo, en toutes lettres")},
      {{{"places_leader", 0}, {"places_follower", 0}, {"places_indifferent", 0}}, 400, places},
      {{{"places_leader", 100}}, 400, places},
      {{{"places_follower", -1}, {"places_leader", 1}}, 400, places},
      {{{"danse", " "}}, 400, champs},
      {{{"ambiance", "On_decouvre_ensemble"}}, 400, champs},
      {{{"creneaux", json::array{}}}, 400, champs},
      {{{"creneaux", json::array{json::object{{"duree_min", 30}}}}}, 400, champs},
      // The zero time is a slot without its start, not an unreadable body.
      {{{"creneaux", json::array{json::object{{"debut", "0001-01-01T00:00:00Z"}, {"duree_min", 30}}}}}, 400, champs},
      {{{"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut)}},
                                 json::object{{"debut", "0001-01-01T00:00:00.000+00:00"}}}}},
       400,
       champs},
      {{{"creneaux", json::array{json::object{{"debut", "0001-01-01T00:00:01Z"}}}}},
       400,
       erreur("corps JSON illisible")},
      {{{"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut)}, {"duree_min", -1}}}}}, 400, champs},
      {{{"zone_id", " "}},
       400,
       erreurCode("zone_requise",
                  "il manque la zone : une annonce dit OÙ elle se propose — choisis une zone du "
                  "référentiel, ou référence-la")},
      {{{"zone_id", EncoderID(Domaine::Zone, video)}},
       404,
       erreurCode("zone_inconnue", "cette zone n'est pas au référentiel")},
      {{{"video_id", video}}, 404, erreur("vidéo introuvable")},
      {{{"video_id", videoBea}}, 404, erreur("vidéo introuvable")},
      {{{"espace_id", EncoderID(Domaine::Espace, parti)}}, 404, erreur("espace introuvable")},
      {{{"espace_id", "espa_pas-un-uuid"}}, 404, erreur("espace introuvable")},
      {{{"espace_id", EncoderID(Domaine::Espace, archive)}}, 409, erreur("un espace archivé est en lecture seule")},
  };
  // The checks do not stop the loop, so each refusal is tried even after one fails; the altered
  // keys are printed to tell which case it was.
  for (const Cas& c : cas) {
    auto r = nav->Envoyer("POST", "/v0/annonces", texte(corps(c.extra)));
    EXPECT_EQ(r.Statut, c.statut) << texte(c.extra);
    EXPECT_EQ(r.Corps, c.attendu) << texte(c.extra);
  }
  // A refusal must come before any write: after the whole table Ana has no announcement, which
  // also means the limit of three never interfered with the cases.
  EXPECT_TRUE(depot->AnnoncesDuCompte(ctx, ana.ID).value().empty());
}

TEST_P(AnnoncesHTTP, TroisAnnoncesActivesAuPlusCerclesComprisPuisUneDeLiberee) {
  const std::string cercle = espace(ana.ID);
  // The circle's announcement takes one of the three places, so with the two public ones that
  // follow the fourth publication is refused.
  publier(*nav, {{"espace_id", EncoderID(Domaine::Espace, cercle)}});
  auto premiere = publier(*nav);
  publier(*nav);
  auto r = nav->Envoyer("POST", "/v0/annonces", texte(corps()));
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, erreur("3 annonces actives au maximum — annule ou attends l'expiration d'une annonce"));
  auto annulee = nav->Envoyer("POST", chemin(premiere, "/annuler"));
  // Cancelling answers with the identifier and the new status alone, not with the organiser's
  // view.
  EXPECT_EQ(annulee.Corps, texte({{"id", EncoderID(Domaine::Annonce, premiere.ID)}, {"statut", "annulee"}}));
  EXPECT_EQ(nav->Envoyer("POST", chemin(premiere, "/annuler")).Statut, 200);  // twice is the same 200
  // With one cancelled, two are still active, so this publication becomes the third.
  EXPECT_EQ(nav->Envoyer("POST", "/v0/annonces", texte(corps())).Statut, 201);
}

TEST_P(AnnoncesHTTP, QuatorzeJoursPilePuisUnInstantDePlus) {
  auto a = publier(*nav);
  // The publication used the system's clock; only from here is time frozen. The expiry instant
  // itself is still inside the fourteen days, for the organiser, the reader, the board and
  // corrections alike.
  Figer(a.ExpireLe);
  EXPECT_EQ(json::value_to<std::string>(Objet(nav->Envoyer("GET", chemin(a)))["statut"]), "active");
  EXPECT_EQ(navBea->Envoyer("GET", chemin(a)).Statut, 200);
  EXPECT_EQ(Objet(navBea->Envoyer("GET", "/v0/annonces"))["annonces"].as_array().size(), 1u);
  // An empty correction changes no field but still passes through the check on the announcement's
  // state, so it tells whether corrections are open without disturbing the record.
  EXPECT_EQ(nav->Envoyer("PATCH", chemin(a), "{}").Statut, 200);

  // The smallest step the clock can take, and only the clock has moved since the checks above. The
  // organiser still reads the announcement, now as expired, while the reader gets a 404 and an
  // empty board.
  Figer(a.ExpireLe + 1us);
  EXPECT_EQ(json::value_to<std::string>(Objet(nav->Envoyer("GET", chemin(a)))["statut"]), "expiree");
  auto lecteur = navBea->Envoyer("GET", chemin(a));
  EXPECT_EQ(lecteur.Statut, 404);
  EXPECT_EQ(lecteur.Corps, erreur("annonce introuvable"));
  EXPECT_TRUE(Objet(navBea->Envoyer("GET", "/v0/annonces"))["annonces"].as_array().empty());
  auto patch = nav->Envoyer("PATCH", chemin(a), "{}");
  EXPECT_EQ(patch.Statut, 409);
  EXPECT_EQ(patch.Corps, erreur("une annonce annulée ou expirée ne se modifie plus"));
  // The organiser's own list keeps what the board has dropped, and shows the same status as the
  // detail.
  auto miennes = Objet(nav->Envoyer("GET", "/v0/annonces/miennes"))["annonces"].as_array();
  ASSERT_EQ(miennes.size(), 1u);
  EXPECT_EQ(miennes[0].as_object().at("statut"), "expiree");
  // Expired, it can still be cancelled; the count then frees its place.
  EXPECT_EQ(nav->Envoyer("POST", chemin(a, "/annuler")).Statut, 200);
  // The stored status ends as cancelled even though the fourteen days had already run out.
  EXPECT_EQ(depot->AnnonceParID(ctx, a.ID).value()->Statut, "annulee");
}

TEST_P(AnnoncesHTTP, UneAnnonceDeCercleNeSeLitQuePourSesMembresActifs) {
  const std::string cercle = espace(ana.ID);
  const std::string chez = "/v0/espaces/" + EncoderID(Domaine::Espace, cercle) + "/annonces";
  auto a = publier(*nav, {{"espace_id", EncoderID(Domaine::Espace, cercle)}});
  // Not a member: neither detail nor feed.
  EXPECT_EQ(navBea->Envoyer("GET", chemin(a)).Corps, erreur("annonce introuvable"));
  EXPECT_EQ(navBea->Envoyer("GET", chez).Corps, erreur("espace introuvable"));
  // Béa joins after the publication and sees it at once: access follows membership at the time of
  // reading, not at the time of publishing.
  ASSERT_TRUE(depot->RejoindreEspace(ctx, cercle, bea.ID, "membre"));
  auto fil = navBea->Envoyer("GET", chez);
  ASSERT_EQ(fil.Statut, 200) << fil.Corps;
  auto vues = Objet(fil)["annonces"].as_array();
  ASSERT_EQ(vues.size(), 1u);
  EXPECT_EQ(vues[0].as_object().at("organisateur_initiale"), "Ana");
  EXPECT_EQ(vues[0].as_object().at("organisateur_verifie"), true);
  // A reader's view lacks the status and the video identifier that the organiser's view carries.
  EXPECT_FALSE(vues[0].as_object().contains("statut"));
  EXPECT_FALSE(vues[0].as_object().contains("video_id"));
  EXPECT_EQ(navBea->Envoyer("GET", chemin(a)).Statut, 200);
  // Never on the board, not even for its members.
  EXPECT_TRUE(Objet(navBea->Envoyer("GET", "/v0/annonces"))["annonces"].as_array().empty());
  // Ending the membership closes both the detail and the feed on the next request, with the same
  // answers as before she joined.
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, cercle, bea.ID, "exclu"));
  EXPECT_EQ(navBea->Envoyer("GET", chemin(a)).Corps, erreur("annonce introuvable"));
  EXPECT_EQ(navBea->Envoyer("GET", chez).Statut, 404);
}

TEST_P(AnnoncesHTTP, LeTableauDitDOuIlTrieEtLaDistanceDeChacune) {
  auto a = publier(*nav);
  // Béa's account has no zone yet, so there is no point to measure from: the board falls back to
  // recency, and both the origin and the distance are null.
  auto sansZone = Objet(navBea->Envoyer("GET", "/v0/annonces"));
  EXPECT_EQ(sansZone["tri"], "recent");
  EXPECT_TRUE(sansZone["depuis_zone_id"].is_null());
  EXPECT_TRUE(sansZone["annonces"].as_array()[0].as_object().at("distance_m").is_null());

  // Set straight on the account; the next request of the same session already sorts by proximity.
  ASSERT_TRUE(depot->MajZoneDuCompte(ctx, bea.ID, zone));
  auto r = navBea->Envoyer("GET", "/v0/annonces");
  auto o = Objet(r);
  EXPECT_EQ(o["tri"], "proximite");
  EXPECT_EQ(o["depuis_zone_id"], json::value(EncoderID(Domaine::Zone, zone)));
  auto vue = o["annonces"].as_array()[0].as_object();
  // The reader's zone is the announcement's own, hence exactly zero. Read through to_number
  // because JSON may hold a zero as an integer or as a floating-point value.
  EXPECT_EQ(vue.at("distance_m").to_number<double>(), 0.0);
  vue["distance_m"] = nullptr;  // in place: the written order is checked below
  // The reader's view: against the organiser's it gains the distance and the two organiser fields,
  // and loses the status and the video identifier.
  const json::object attendu{
      {"ambiance", "on_decouvre_ensemble"},
      {"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut)}, {"duree_min", nullptr}}}},
      {"danse", "salsa"},
      {"distance_m", nullptr},
      {"espace_id", nullptr},
      {"expire_le", TempsRFC3339(a.ExpireLe)},
      {"extrait", nullptr},
      {"id", EncoderID(Domaine::Annonce, a.ID)},
      {"niveau_vise", ""},
      {"organisateur_initiale", "Ana"},
      {"organisateur_verifie", true},
      {"places_follower", 0},
      {"places_indifferent", 1},
      {"places_leader", 0},
      {"publiee_le", TempsRFC3339(a.PublieeLe)},
      {"zone_id", EncoderID(Domaine::Zone, zone)},
      {"zone_quartier", "Presqu'île"}};
  EXPECT_EQ(texte(vue), texte(attendu));
}

TEST_P(AnnoncesHTTP, LExtraitEstSigneQuandLeMagasinLeTient) {
  auto a = publier(*nav);
  EXPECT_TRUE(Objet(navBea->Envoyer("GET", chemin(a)))["extrait"].is_null());
  // The key is built from the raw account and video identifiers, not from the encoded ones the
  // routes show. The excerpt appears only once an object sits under exactly this key.
  const std::string cle = "u/" + ana.ID + "/" + video + "/extrait.mp4";
  magasin->Poser(cle, 1234, "video/mp4");
  const json::object extrait{{"taille_octets", 1234},
                             {"type_contenu", "video/mp4"},
                             {"url", "https://magasin.test/lecture/" + cle + "?ttl=600"}};
  // Compared as JSON values, not as text, so the order of the three keys does not count here.
  EXPECT_EQ(Objet(navBea->Envoyer("GET", chemin(a)))["extrait"], extrait);
  EXPECT_EQ(Objet(nav->Envoyer("GET", chemin(a)))["extrait"], extrait);
  // The object is still in the store; a refused signature alone brings the excerpt back to null.
  magasin->signatureRefusee = true;
  EXPECT_TRUE(Objet(navBea->Envoyer("GET", chemin(a)))["extrait"].is_null());
  // Lists never carry it.
  EXPECT_TRUE(
      Objet(nav->Envoyer("GET", "/v0/annonces/miennes"))["annonces"].as_array()[0].as_object().at("extrait").is_null());
}

TEST_P(AnnoncesHTTP, UneCorrectionNeChangeQueCeQuElleEnvoie) {
  auto a = publier(*nav);
  // A valid level travels with a refused empty slot list. The level must still be empty in the
  // store afterwards: a correction is applied whole or not at all.
  auto vide = nav->Envoyer("PATCH", chemin(a), texte({{"creneaux", json::array{}}, {"niveau_vise", "avancé"}}));
  EXPECT_EQ(vide.Statut, 400);
  EXPECT_EQ(vide.Corps, erreur("au moins un créneau daté est requis"));
  EXPECT_EQ(depot->AnnonceParID(ctx, a.ID).value()->NiveauVise, "");
  // Unlike the publication cases, the body is sent exactly as written, with no defaults under it.
  struct Cas {
    json::object corps;
    int statut;
    std::string attendu;
  };
  // The places are judged after merging with the record: it holds 0, 0 and 1, so sending 0 for the
  // indifferent count leaves none and is refused. An empty zone is an error and not a field left
  // alone.
  const std::vector<Cas> refus{
      {{{"ambiance", "autre"}}, 400, erreur("ambiance : on_bosse_serieusement | on_decouvre_ensemble")},
      {{{"places_indifferent", 0}}, 400,
       erreur("les places par rôle sont des entiers de 0 à 99, et il en faut au moins une (places_leader, "
              "places_follower, places_indifferent)")},
      {{{"zone_id", ""}}, 400,
       erreurCode("zone_requise", "il manque la zone : une annonce dit OÙ elle se propose — choisis une zone du "
                                  "référentiel, ou référence-la")},
  };
  for (const Cas& c : refus) {
    auto r = nav->Envoyer("PATCH", chemin(a), texte(c.corps));
    EXPECT_EQ(r.Statut, c.statut) << texte(c.corps);
    EXPECT_EQ(r.Corps, c.attendu);
  }
  // Béa can read this public announcement, yet correcting or cancelling it answers as if it did
  // not exist, because she is not its organiser.
  EXPECT_EQ(navBea->Envoyer("PATCH", chemin(a), "{}").Corps, erreur("annonce introuvable"));
  EXPECT_EQ(navBea->Envoyer("POST", chemin(a, "/annuler")).Corps, erreur("annonce introuvable"));

  // Null slots mean "leave them", whereas the empty array above was refused. The neighbourhood
  // sent is ignored, since it comes from the zone.
  auto seul = Objet(nav->Envoyer("PATCH", chemin(a), texte({{"zone_quartier", "ailleurs"}, {"creneaux", nullptr}})));
  EXPECT_EQ(seul["zone_quartier"], "Presqu'île");
  EXPECT_EQ(seul["creneaux"].as_array().size(), 1u);
  // The later slot is sent first and must come back first: the slots replace the old list and keep
  // the order sent. The indifferent count is not sent and stays at 1.
  auto r = nav->Envoyer(
      "PATCH", chemin(a),
      texte({{"niveau_vise", " avancé "},
             {"places_leader", 2},
             {"creneaux", json::array{json::object{{"debut", TempsRFC3339(kDebut + 24h)}, {"duree_min", 60}},
                                      json::object{{"debut", TempsRFC3339(kDebut)}}}}}));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto o = Objet(r);
  EXPECT_EQ(o["niveau_vise"], "avancé");
  EXPECT_EQ(o["places_leader"], 2);
  EXPECT_EQ(o["places_indifferent"], 1);
  EXPECT_EQ(o["creneaux"], (json::array{json::object{{"debut", TempsRFC3339(kDebut + 24h)}, {"duree_min", 60}},
                                        json::object{{"debut", TempsRFC3339(kDebut)}, {"duree_min", nullptr}}}));
}

// Runs the whole suite once per root. The root's name becomes part of the test name, so it must be
// unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Racines, AnnoncesHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
