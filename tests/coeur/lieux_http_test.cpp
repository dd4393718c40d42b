// The community place routes: what a creation stores and shows for each kind, the geocoder's part
// (and a slow or failing one), the list from the caller's zone, the detail and the reviews.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/lieux.hpp"
#include "internal/socle/identifiants.hpp"
#include "tests/coeur/coeur_http.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using coeur_http::erreur;
using coeur_http::texte;
using Mode = soutien::GeocodeurDeTest::Mode;

// Exercises the place routes over HTTP, with a fake geocoding service whose answers and failures
// each test chooses. A test first calls Preparer, which starts the server with or without the
// geocoder and signs two members in; nothing else works before that. Places are then created
// either through the route, which may call the geocoder, or straight in the store with poser,
// which fixes their point and order. Answers are compared with exact texts, with the production
// view functions, or with the record read back from the store.
class LieuxHTTP : public coeur_http::CoeurHTTP {
 protected:
  // Called by the tests and not from SetUp, because the geocoder has to be handed to the server
  // before it starts and the choice differs from test to test.
  void Preparer(bool geocodeur) {
    Lancer(geocodeur);
    ana = Membre("ana@exemple.fr", "Ana");
    bea = Membre("bea@exemple.fr", "Béa");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<soutien::Navigateur>(ConnecterDirectement(bea.ID));
  }
  // The stored place of an answer, seen by the store.
  coeur::Lieu stocke(const soutien::ReponseHTTP& r) {
    // Goes from the public identifier back to the stored record, so that a test can check fields
    // the view leaves out, such as a home's address. An answer without a valid place identifier
    // throws here and fails the test.
    auto id = DecoderID(Domaine::Lieu, std::string(Objet(r)["id"].as_string())).value();
    return depot->LieuParID(ctx, id).value().value();
  }
  // Writes to the store without going through the route, so no search takes place and the point is
  // exactly the one given. The creator is the first member, whatever the name says. On failure it
  // records the error and returns an empty place.
  coeur::Lieu poser(std::string nom, std::optional<Coordonnee> point, std::string type = "public") {
    auto l = depot->CreerLieu(
        ctx, {.CreateurID = ana.ID, .Type = type, .Nom = nom, .Quartier = "Vaise", .Coordonnee = point});
    EXPECT_TRUE(l);
    // Spaces out the creation times, so that the order the list test expects does not depend on
    // two places sharing the same instant.
    std::this_thread::sleep_for(2ms);
    return l ? *l : coeur::Lieu{};
  }
  Compte ana{}, bea{};
  std::unique_ptr<soutien::Navigateur> nav{}, navBea{};
};

TEST_P(LieuxHTTP, UneCreationMalFormeeEstRefuseeDUnSeulMessage) {
  Preparer(false);
  const std::string refus = erreur("type (public|studio|domicile), nom et quartier requis");
  // The type is matched exactly, neither trimmed nor case-folded, whereas a name made of spaces
  // counts as missing. A wrong JSON type on an optional field (`couvert` as text) rejects the
  // whole body with the same message.
  for (const std::string& corps : {
           std::string("pas du json"),
           std::string(R"({"type": "Public", "nom": "Quai", "quartier": "Vaise"})"),
           std::string(R"({"type": " public", "nom": "Quai", "quartier": "Vaise"})"),
           std::string(R"({"nom": "Quai", "quartier": "Vaise"})"),
           std::string(R"({"type": "public", "nom": "  ", "quartier": "Vaise"})"),
           std::string(R"({"type": "studio", "nom": "Quai"})"),
           std::string(R"({"type": "public", "nom": "Quai", "quartier": "Vaise", "couvert": "oui"})"),
       }) {
    auto r = nav->Envoyer("POST", "/v0/lieux", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, refus) << corps;
  }
  // Read from the store, to show that no refused body left a place behind.
  EXPECT_TRUE(depot->Referentiel(ctx, std::nullopt).value().empty());
}

TEST_P(LieuxHTTP, LeGrainMontreDependDuType) {
  Preparer(true);
  // From here a search finds this point, so a null coordinate below comes from the rule for homes
  // and not from an empty result.
  faux.Repondre(Mode::Corps, R"([{"lat":"45.7640","lon":"4.8357"}])");
  // A home: the address sent is dropped, nothing is searched, the view has neither address nor point.
  auto d =
      nav->Envoyer("POST", "/v0/lieux",
                   R"({"type": "domicile", "nom": " Chez Ana ", "quartier": " Vaise ", "adresse_exacte": "3 rue X",)"
                   R"( "sol": "parquet", "miroir": true, "coordonnee": {"latitude": 1, "longitude": 2}})");
  ASSERT_EQ(d.Statut, 201) << d.Corps;
  EXPECT_TRUE(faux.Appels().empty());
  // The record itself is checked, not just the view: the address and the point sent by the client
  // must not be stored for a home, rather than merely hidden.
  coeur::Lieu domicile = stocke(d);
  EXPECT_EQ(domicile.AdresseExacte, "");
  EXPECT_FALSE(domicile.Coordonnee);
  EXPECT_EQ(domicile.CreateurID, ana.ID);
  // `coordonnee` stays as an explicit null while `adresse_exacte` has no key at all. Omitted
  // equipment reads as false or as an empty text, and name and district are trimmed.
  json::object vue{{"coordonnee", nullptr},
                   {"couvert", false},
                   {"cree_le", TempsRFC3339(domicile.CreeLe)},
                   {"id", EncoderID(Domaine::Lieu, domicile.ID)},
                   {"miroir", true},
                   {"nom", "Chez Ana"},
                   {"quartier", "Vaise"},
                   {"sol", "parquet"},
                   {"sono", false},
                   {"statut_verif", "a_confirmer"},
                   {"surface", ""},
                   {"type", "domicile"}};
  EXPECT_EQ(d.Corps, texte(vue));

  // A studio with its address: searched by address and district, shown with both and its point.
  auto s = nav->Envoyer("POST", "/v0/lieux",
                        R"({"type": "studio", "nom": "Studio 8", "quartier": "Guillotière",)"
                        R"( "adresse_exacte": " 8 rue de Marseille ", "sono": true})");
  ASSERT_EQ(s.Statut, 201) << s.Corps;
  // Exactly one call in total, which also confirms that the home created before it made none.
  ASSERT_EQ(faux.Appels().size(), 1u);
  // The address is trimmed before the query is built, and the studio's name plays no part once
  // there is an address.
  EXPECT_EQ(faux.Appels()[0].Requete, "8 rue de Marseille, Guillotière");
  auto os = Objet(s);
  EXPECT_EQ(os["adresse_exacte"], "8 rue de Marseille");
  // The service sends latitude and longitude as strings; the view gives them as numbers, "45.7640"
  // becoming 45.764.
  EXPECT_EQ(os["coordonnee"], (json::object{{"latitude", 45.764}, {"longitude", 4.8357}}));
  EXPECT_EQ(s.Corps, texte(coeur::VueLieu(stocke(s))));

  // Without an address: searched by name and district; no address key at all.
  auto p = nav->Envoyer("POST", "/v0/lieux", R"({"type": "public", "nom": "Quai Rambaud", "quartier": "Confluence"})");
  ASSERT_EQ(p.Statut, 201);
  EXPECT_EQ(faux.Appels().back().Requete, "Quai Rambaud, Confluence");
  EXPECT_FALSE(Objet(p).contains("adresse_exacte"));
}

TEST_P(LieuxHTTP, UnGeocodeurQuiFauteNeRetientNiNEmpecheLaCreation) {
  Preparer(true);
  CaptureJournal journal;
  // The failure is an ordinary HTTP error. The creation must still answer 201, with a null point
  // and a trace in the log as the only consequences.
  faux.Repondre(Mode::Statut, "", 503);
  auto r = nav->Envoyer("POST", "/v0/lieux", R"({"type": "public", "nom": "Quai", "quartier": "Vaise"})");
  ASSERT_EQ(r.Statut, 201);
  EXPECT_TRUE(Objet(r)["coordonnee"].is_null());
  const auto lignes = journal.Lignes();
  // The log is searched for the whole line, so its wording, the quoted name and the status are
  // part of what is checked, wherever the line falls among the others.
  EXPECT_NE(std::find(lignes.begin(), lignes.end(),
                      R"(⚠ géocodage du lieu "Quai" (type public) en échec : géocodeur : statut 503)"),
            lignes.end());

  // A long name is quoted cut at 512 bytes, on a character boundary, with its whole size.
  std::string nom;
  // Each character takes 4 bytes in UTF-8, hence 800 in all. The 512 kept are 128 whole
  // characters, so the substr below cuts none in half.
  for (int i = 0; i < 200; ++i) { nom += "💃"; }
  r = nav->Envoyer("POST", "/v0/lieux", R"({"type": "public", "nom": ")" + nom + R"(", "quartier": "Vaise"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const auto apres = journal.Lignes();
  EXPECT_NE(std::find(apres.begin(), apres.end(),
                      "⚠ géocodage du lieu \"" + nom.substr(0, 512) +
                          "\"… (800 octets en tout) (type public) en échec : géocodeur : statut 503"),
            apres.end());

  // A service that answers a redirect or more than a MiB: no point either.
  faux.Repondre(Mode::Rediriger, faux.Base() + "/search?q=x&format=json&limit=1");
  EXPECT_TRUE(
      Objet(nav->Envoyer("POST", "/v0/lieux", R"({"type": "public", "nom": "A", "quartier": "B"})"))["coordonnee"]
          .is_null());
  faux.Repondre(Mode::Enorme);
  EXPECT_TRUE(
      Objet(nav->Envoyer("POST", "/v0/lieux", R"({"type": "public", "nom": "C", "quartier": "D"})"))["coordonnee"]
          .is_null());

  // A stalled service: the creation is answered on the geocoder's own time-out, before the
  // browser's (five seconds) and while the service still holds the search.
  faux.Repondre(Mode::Bloquer);
  auto lent = nav->Envoyer("POST", "/v0/lieux", R"({"type": "studio", "nom": "Lent", "quartier": "Vaise"})");
  ASSERT_EQ(lent.Statut, 201);
  EXPECT_TRUE(Objet(lent)["coordonnee"].is_null());
  // Five creations, five places: "Quai", the long name, "A", "C" and "Lent". Each kind of geocoder
  // failure left its place stored.
  EXPECT_EQ(depot->Referentiel(ctx, std::nullopt).value().size(), 5u);  // the long name's place among them
}

TEST_P(LieuxHTTP, LaListePartDeLaZoneDeLAppelant) {
  Preparer(false);
  // Created deliberately out of distance order, with pointless places in between, so that creation
  // order and proximity order cannot be mistaken for each other.
  auto loin = poser("Part-Dieu", Coordonnee{45.7606, 4.8596});
  auto sansPoint = poser("Sans point", std::nullopt);
  auto pres = poser("Bellecour", Coordonnee{45.7578, 4.8320});
  auto domicile = poser("Chez Béa", std::nullopt, "domicile");
  auto jumeau = poser("Bellecour bis", Coordonnee{45.7578, 4.8320});

  // Reduces a list answer to its identifiers in the order received, which is what the sorting
  // checks compare.
  auto ids = [](const json::object& o) {
    std::vector<std::string> v;
    for (const auto& l : o.at("lieux").as_array()) { v.emplace_back(l.as_object().at("id").as_string()); }
    return v;
  };
  auto id = [](const coeur::Lieu& l) { return EncoderID(Domaine::Lieu, l.ID); };

  // No zone, then a zone without centroid: creation order, no distance.
  auto sansCentre = depot->CreerZone(ctx, {.Nom = "Vaise"}).value();
  for (const std::string& zone : {std::string(), sansCentre.ID}) {
    ASSERT_TRUE(depot->MajZoneDuCompte(ctx, ana.ID, zone));
    auto r = nav->Envoyer("GET", "/v0/lieux");
    ASSERT_EQ(r.Statut, 200);
    auto o = Objet(r);
    EXPECT_EQ(o["tri"], "recent");
    EXPECT_TRUE(o["depuis_zone_id"].is_null());
    // Despite the name `recent`, the order expected is oldest first, and places without a point
    // keep their rank among the others.
    EXPECT_EQ(ids(o), (std::vector<std::string>{id(loin), id(sansPoint), id(pres), id(domicile), id(jumeau)}));
    for (const auto& l : o["lieux"].as_array()) { EXPECT_TRUE(l.as_object().at("distance_m").is_null()); }
  }

  // The centroid has exactly the coordinates of the two Bellecour places, so their distance is 0
  // and their tie has to be settled by something else.
  auto centre = depot->CreerZone(ctx, {.Nom = "Presqu'île", .Centroide = Coordonnee{45.7578, 4.8320}}).value();
  ASSERT_TRUE(depot->MajZoneDuCompte(ctx, ana.ID, centre.ID));
  auto r = nav->Envoyer("GET", "/v0/lieux");
  ASSERT_EQ(r.Statut, 200);
  auto o = Objet(r);
  EXPECT_EQ(o["tri"], "proximite");
  EXPECT_EQ(o["depuis_zone_id"], json::value(EncoderID(Domaine::Zone, centre.ID)));
  // Nearest first, the tie at 0 m going to the older place. Places without a point come last,
  // again in creation order.
  EXPECT_EQ(ids(o), (std::vector<std::string>{id(pres), id(jumeau), id(loin), id(sansPoint), id(domicile)}));
  const auto& premiers = o["lieux"].as_array();
  EXPECT_EQ(premiers[0].as_object().at("distance_m"), 0);
  // Roughly 0.0028° of latitude (311 m) and 0.0276° of longitude at this latitude (2,141 m) give
  // about 2,163 m. The 20 m margin leaves room for the formula and the Earth radius used.
  EXPECT_NEAR(premiers[2].as_object().at("distance_m").to_number<double>(), 2155, 20);
  EXPECT_TRUE(premiers[4].as_object().at("distance_m").is_null());
  // Each entry is the place view and its distance, keys in order.
  coeur::LieuSitue situe{jumeau};
  // The second entry is the twin on the centroid, so its distance is set to 0 by hand before the
  // view is built.
  situe.DistanceM = 0;
  EXPECT_EQ(EncoderJSON(premiers[1]), EncoderJSON(coeur::lieuVueSituee(situe)));
}

TEST_P(LieuxHTTP, LeDetailEtLesAvis) {
  Preparer(false);
  auto l = poser("Quai", std::nullopt);
  const std::string chemin = "/v0/lieux/" + EncoderID(Domaine::Lieu, l.ID);
  auto d = nav->Envoyer("GET", chemin);
  ASSERT_EQ(d.Statut, 200);
  EXPECT_EQ(d.Corps, texte(coeur::VueLieu(l)));
  // The right identifier under the zone prefix, the bare identifier, and a well-formed one that
  // matches no place: each gets the same 404. The trailing underscore avoids hiding the fixture's
  // `faux`.
  for (const std::string& faux_ :
       {EncoderID(Domaine::Zone, l.ID), l.ID, std::string("lieu_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b")}) {
    for (const char* suite : {"", "/avis"}) {
      // An empty suffix means reading the detail with GET, otherwise the review is sent with POST,
      // so both routes are tried with each identifier.
      auto r = nav->Envoyer(*suite ? "POST" : "GET", "/v0/lieux/" + faux_ + suite);
      EXPECT_EQ(r.Statut, 404) << faux_ << suite;
      EXPECT_EQ(r.Corps, erreur("lieu introuvable"));
    }
  }

  // Sends a review with no body and checks the running count and the status that results. The
  // calls below build on each other, so their order matters.
  auto avis = [&](soutien::Navigateur& n, int nb, const char* statut) {
    auto r = n.Envoyer("POST", chemin + "/avis");
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps,
              texte(json::object{{"avis", nb}, {"id", EncoderID(Domaine::Lieu, l.ID)}, {"statut_verif", statut}}));
  };
  avis(*nav, 1, "a_confirmer");  // the creator's own review counts
  // The count is of distinct accounts: a repeat by the same member answers 200 but stays at 1, so
  // nobody can confirm a place alone. The second account brings it to 2, and the status turns to
  // `verifie`.
  avis(*nav, 1, "a_confirmer");
  avis(*navBea, 2, "verifie");
  // The new status is written to the place itself, not just worked out for the answer.
  EXPECT_EQ(depot->LieuParID(ctx, l.ID).value()->StatutVerif, "verifie");
  auto cyd = Membre("cyd@exemple.fr", "Cyd");
  auto navCyd = ConnecterDirectement(cyd.ID);
  // Past the threshold, reviews keep being counted and the status stays as it is.
  avis(navCyd, 3, "verifie");
}

// Both stores must give the same sort orders, counts and texts, so each test runs on the in-memory
// root and on the PostgreSQL one.
INSTANTIATE_TEST_SUITE_P(Racines, LieuxHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
