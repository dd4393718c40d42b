// The zone, account-zone and proximity routes: every refusal with its code, the views, the
// geocoder consulted only when no point is sent, and the guards of every meetings route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "tests/coeur/coeur_http.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

namespace json = boost::json;
using coeur_http::erreur;
using coeur_http::erreurCode;
using coeur_http::texte;
using Mode = soutien::GeocodeurDeTest::Mode;

// Each test starts the server through Preparer, sends hand-written JSON with a signed-in browser
// and compares status and body exactly. Where a zone was written, the expected body is rebuilt
// from the store, which ties the route's answer to what was really saved. Tables of cases run in
// order against one server and one account, so a row can depend on what the rows before it left
// behind. The suite runs once for each root in kRacines.
class ZonesHTTP : public coeur_http::CoeurHTTP {
 protected:
  // The order is fixed: the browser is signed in with ana.ID, so the account must exist before it.
  // The flag is true only in the test that scripts the fake geocoder.
  void Preparer(bool geocodeur) {
    Lancer(geocodeur);
    ana = Membre("ana@exemple.fr", "Ana");
    nav = std::make_unique<soutien::Navigateur>(ConnecterDirectement(ana.ID));
  }
  // Reads the zone again from the store by its public id, so the expectation does not come from
  // the response being tested. An absent zone fails the check here and yields an empty object,
  // letting the caller's comparison run on.
  json::object vue(const std::string& publicID) {
    auto z = depot->ZoneParID(ctx, DecoderID(Domaine::Zone, publicID).value()).value();
    EXPECT_TRUE(z);
    return z ? coeur::VueZone(*z) : json::object{};
  }
  Compte ana{};
  // Null until Preparer has an account to sign in, so a test must call Preparer before it sends
  // anything.
  std::unique_ptr<soutien::Navigateur> nav{};
};

const std::string kNomRequis = erreurCode(
    "zone_nom_requis", "donne un nom à la zone : un quartier, une commune, un bassin — 80 caractères au plus");
// Shares its code with kHorsMonde; only the message separates half a point from a point out of
// range, which is why the tests compare whole bodies.
const std::string kDeuxMoities =
    erreurCode("zone_point_hors_monde", "une coordonnée, ce sont les deux moitiés : latitude ET longitude");
const std::string kHorsMonde = erreurCode(
    "zone_point_hors_monde", "ce point n'est pas sur Terre — latitude entre −90 et 90, longitude entre −180 et 180");
// One answer for an id of the wrong kind, a raw store id and a well-formed id with no row.
const std::string kInconnue = erreurCode("zone_inconnue", "cette zone n'est pas au référentiel");

// Used with "é", which takes two bytes in UTF-8: 80 copies make 160 bytes and are accepted, 81
// make 162 and are refused. A limit counted in bytes would refuse both.
std::string repete(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) { r += s; }
  return r;
}

TEST_P(ZonesHTTP, UneCreationRefuseeDitPourquoi) {
  Preparer(false);
  struct Cas {
    std::string corps;
    std::string attendu;
  };
  // The two large numbers take different paths: 1e400 does not fit a double and fails as JSON,
  // while 1e300 is a valid double and reaches the range check. A null latitude counts as missing,
  // so it gives the half-point message and not a parse error.
  const std::vector<Cas> cas{
      {"pas du json", erreur("corps JSON illisible")},
      {R"({"nom": 12})", erreur("corps JSON illisible")},
      {R"({"nom": "Vaise", "latitude": "NaN", "longitude": 4.8})", erreur("corps JSON illisible")},
      {R"({"nom": "Vaise", "latitude": 1e400, "longitude": 4.8})", erreur("corps JSON illisible")},
      {R"({"nom": " \t "})", kNomRequis},
      {R"({})", kNomRequis},
      {R"({"nom": ")" + repete("é", 81) + R"("})", kNomRequis},
      {R"({"nom": "Vaise", "latitude": 45.7})", kDeuxMoities},
      {R"({"nom": "Vaise", "longitude": 4.8, "latitude": null})", kDeuxMoities},
      {R"({"nom": "Vaise", "latitude": 90.0001, "longitude": 0})", kHorsMonde},
      {R"({"nom": "Vaise", "latitude": 0, "longitude": -180.5})", kHorsMonde},
      {R"({"nom": "Vaise", "latitude": 1e300, "longitude": 1e300})", kHorsMonde},
  };
  for (const Cas& c : cas) {
    auto r = nav->Envoyer("POST", "/v0/zones", c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, c.attendu) << c.corps;
  }
  // A refusal must come before the write. This also relies on a new store holding no zones.
  EXPECT_TRUE(depot->Zones(ctx).value().empty());
}

TEST_P(ZonesHTTP, UneZoneSeCreeSeListeEtNeSeDoublePas) {
  Preparer(false);
  // 90 and -180 are the limits themselves and must pass, while the refusals above use 90.0001 and
  // -180.5. The spaces around the name are there to be trimmed.
  auto r = nav->Envoyer("POST", "/v0/zones", R"({"nom": "  Croix-Rousse ", "latitude": 90, "longitude": -180})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  auto o = Objet(r);
  EXPECT_EQ(r.Corps, texte(vue(std::string(o["id"].as_string()))));
  EXPECT_EQ(o["nom"], "Croix-Rousse");
  // Boost.JSON does not treat an integer and a double as equal, so the limits must also come back
  // as whole numbers.
  EXPECT_EQ(o["centroide"], (json::object{{"latitude", 90}, {"longitude", -180}}));

  // 80 code points are enough; no geocoder: no centroid.
  auto long_ = nav->Envoyer("POST", "/v0/zones", R"({"nom": ")" + repete("é", 80) + R"("})");
  ASSERT_EQ(long_.Statut, 201) << long_.Corps;
  EXPECT_TRUE(Objet(long_)["centroide"].is_null());

  // Sent in lower case and without a point: the name alone decides a duplicate, and case does not
  // count.
  auto double_ = nav->Envoyer("POST", "/v0/zones", R"({"nom": "croix-rousse"})");
  EXPECT_EQ(double_.Statut, 409);
  EXPECT_EQ(double_.Corps, erreurCode("zone_deja_la", "cette zone est déjà au référentiel — choisis-la dans la liste"));

  auto liste = nav->Envoyer("GET", "/v0/zones");
  ASSERT_EQ(liste.Statut, 200);
  json::array attendues;
  const auto zones = depot->Zones(ctx).value();
  for (const auto& z : zones) { attendues.push_back(coeur::VueZone(z)); }
  // Two and not three: the refused duplicate left no row.
  ASSERT_EQ(attendues.size(), 2u);
  EXPECT_EQ(liste.Corps, texte(json::object{{"zones", attendues}}));
}

TEST_P(ZonesHTTP, LeGeocodeurNeSertQueSansPointEtSesEchecsSontMuets) {
  Preparer(true);
  // The fake service sends its coordinates as strings; the zone must carry them as numbers.
  faux.Repondre(Mode::Corps, R"([{"lat":"45.7769","lon":"4.8054"}])");
  auto r = nav->Envoyer("POST", "/v0/zones", R"({"nom": "Vaise"})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  EXPECT_EQ(Objet(r)["centroide"], (json::object{{"latitude", 45.7769}, {"longitude", 4.8054}}));
  ASSERT_EQ(faux.Appels().size(), 1u);
  EXPECT_EQ(faux.Appels()[0].Requete, "Vaise");

  // A point sent is the point: no search.
  ASSERT_EQ(nav->Envoyer("POST", "/v0/zones", R"({"nom": "Ainay", "latitude": 45.75, "longitude": 4.83})").Statut, 201);
  EXPECT_EQ(faux.Appels().size(), 1u);

  // A duplicate still costs its search; a failing service leaves the zone without centroid, unlogged.
  CaptureJournal journal;
  faux.Repondre(Mode::Statut, "", 503);
  EXPECT_EQ(nav->Envoyer("POST", "/v0/zones", R"({"nom": "vaise"})").Statut, 409);
  auto sans = nav->Envoyer("POST", "/v0/zones", R"({"nom": "Gerland"})");
  ASSERT_EQ(sans.Statut, 201);
  EXPECT_TRUE(Objet(sans)["centroide"].is_null());
  // A stalled service: the zone is created on the geocoder's own time-out, before the browser's.
  faux.Repondre(Mode::Bloquer);
  auto lent = nav->Envoyer("POST", "/v0/zones", R"({"nom": "Monplaisir"})");
  ASSERT_EQ(lent.Statut, 201);
  EXPECT_TRUE(Objet(lent)["centroide"].is_null());
  // The four searches are Vaise, its duplicate vaise, Gerland and Monplaisir. Ainay came with a
  // point and adds none.
  EXPECT_EQ(faux.Appels().size(), 4u);
  for (const std::string& l : journal.Lignes()) { EXPECT_EQ(l.find("géocod"), std::string::npos) << l; }
}

TEST_P(ZonesHTTP, LaZoneDuCompteSePoseSeLitEtSEfface) {
  Preparer(false);
  auto z = depot->CreerZone(ctx, {.Nom = "Vaise"}).value();
  const std::string id = EncoderID(Domaine::Zone, z.ID);
  const std::string posee = texte(json::object{{"zone_id", id}});
  const std::string aucune = R"({"zone_id":null})"
                             "\n";
  struct Cas {
    std::string corps;
    int statut;
    std::string attendu;
  };
  // The order of the rows matters. Each clearing row follows one that sets the zone, so a null
  // answer shows a real change. A missing field, null and blanks clear the zone, yet an id padded
  // with spaces is not trimmed and is unknown.
  const std::vector<Cas> cas{
      {R"({"zone_id": ")" + id + R"("})", 200, posee},
      {"{}", 200, aucune},
      {R"({"zone_id": ")" + id + R"("})", 200, posee},
      {R"({"zone_id": null})", 200, aucune},
      {R"({"zone_id": ")" + id + R"("})", 200, posee},
      {R"({"zone_id": "   "})", 200, aucune},
      {R"({"zone_id": ")" + EncoderID(Domaine::Lieu, z.ID) + R"("})", 404, kInconnue},
      {R"({"zone_id": ")" + z.ID + R"("})", 404, kInconnue},
      {R"({"zone_id": " )" + id + R"( "})", 404, kInconnue},
      {R"({"zone_id": "zone_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b"})", 404, kInconnue},
      {R"({"zone_id": 7})", 400, erreur("corps JSON illisible")},
  };
  for (const Cas& c : cas) {
    auto r = nav->Envoyer("PUT", "/v0/profil/zone", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, c.attendu) << c.corps;
  }
  // The refusals changed nothing: the zone cleared by the blank one is still cleared.
  EXPECT_EQ(nav->Envoyer("GET", "/v0/profil/zone").Corps, aucune);
  ASSERT_EQ(nav->Envoyer("PUT", "/v0/profil/zone", R"({"zone_id": ")" + id + R"("})").Statut, 200);
  // Read back by a separate request, since the PUT's own answer could merely echo its input.
  EXPECT_EQ(nav->Envoyer("GET", "/v0/profil/zone").Corps, posee);
}

TEST_P(ZonesHTTP, LesCransSontServis) {
  Preparer(false);
  auto r = nav->Envoyer("GET", "/v0/proximite");
  EXPECT_EQ(r.Statut, 200);
  // Compared as text, so the order of the steps and of their keys is fixed too. The last step has
  // a null threshold, which a client must handle apart from the numbers.
  EXPECT_EQ(r.Corps, R"({"cran_par_defaut":"autour","crans":[)"
                     R"({"cle":"quartier","mot":"Mon quartier","seuil_m":2000},)"
                     R"({"cle":"autour","mot":"Autour de moi","seuil_m":8000},)"
                     R"({"cle":"ville","mot":"Toute la ville","seuil_m":25000},)"
                     R"({"cle":"partout","mot":"Je me déplace","seuil_m":null}]})"
                     "\n");
}

// Each meetings route behind its guard: no session, then an account short of what the guard asks.
TEST_P(ZonesHTTP, ChaqueRouteEstDerriereSaGarde) {
  Preparer(false);
  // Each account lacks exactly one thing: this one has a verified phone but no accepted
  // conditions, the next has accepted them but has no verified phone.
  Compte sansConditions = Creer("cyd@exemple.fr", "Cyd", true);
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, sansConditions.ID));
  Compte nonMembre = Creer("dan@exemple.fr", "Dan", true);
  ASSERT_TRUE(depot->AccepterConditions(ctx, nonMembre.ID, "2026-12", true, std::chrono::system_clock::now()));
  auto navConditions = ConnecterDirectement(sansConditions.ID);
  auto navMembre = ConnecterDirectement(nonMembre.ID);
  auto anonyme = NouveauNavigateur();
  // Well-formed ids for which no row is created. A request that gets past its guard may then fail
  // in its own way, and the test only asks that it is not a 403.
  const std::string lieu = "/v0/lieux/lieu_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b";
  enum Garde { Auth, Conditions, Membre };
  struct Cas {
    const char* methode;
    std::string chemin;
    Garde garde;
  };
  // The same path can have two guards: posting a presence needs the conditions, listing presences
  // needs a verified member. A new meetings route needs its row here.
  const std::vector<Cas> cas{
      {"POST", "/v0/zones", Conditions},    {"GET", "/v0/zones", Conditions},
      {"PUT", "/v0/profil/zone", Auth},     {"GET", "/v0/profil/zone", Auth},
      {"GET", "/v0/proximite", Conditions}, {"POST", "/v0/lieux", Membre},
      {"GET", "/v0/lieux", Membre},         {"GET", lieu, Membre},
      {"POST", lieu + "/avis", Membre},     {"POST", lieu + "/presences", Conditions},
      {"GET", lieu + "/presences", Membre}, {"DELETE", "/v0/presences/pres_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b", Auth},
  };
  const std::string conditions = R"({"code":"conditions_a_accepter","conditions_version_courante":"2026-12",)"
                                 R"("error":"les conditions de service n'ont pas été acceptées"})"
                                 "\n";
  for (const Cas& c : cas) {
    auto r = anonyme.Envoyer(c.methode, c.chemin, "{}");
    EXPECT_EQ(r.Statut, 401) << c.methode << " " << c.chemin;
    EXPECT_EQ(r.Corps, erreur("non connecté"));
    auto rc = navConditions.Envoyer(c.methode, c.chemin, "{}");
    auto rm = navMembre.Envoyer(c.methode, c.chemin, "{}");
    // A session is enough for these routes, so both incomplete accounts must get through; a 400 or
    // 404 after the guard is fine.
    if (c.garde == Auth) {
      EXPECT_NE(rc.Statut, 403) << c.chemin;
      EXPECT_NE(rm.Statut, 403) << c.chemin;
    } else if (c.garde == Conditions) {
      EXPECT_EQ(rc.Corps, conditions) << c.methode << " " << c.chemin;
      EXPECT_NE(rm.Statut, 403) << c.chemin;
    } else {
      EXPECT_EQ(rm.Statut, 403) << c.methode << " " << c.chemin;
      EXPECT_EQ(rm.Corps, erreurCode("membre_non_verifie",
                                     "action réservée aux membres vérifiés (email et téléphone confirmés)"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ZonesHTTP, coeur_http::kRacines, [](const auto& i) { return i.param.nom; });

}  // namespace
