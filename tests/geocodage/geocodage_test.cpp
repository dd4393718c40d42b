// The geocoding client against a fake search service on 127.0.0.1: the exact query it sends, what
// it makes of each kind of answer, and the bounds it keeps with a service that misbehaves.
#include "internal/geocodage/geocodage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "tests/support/geocodeur_de_test.hpp"

namespace {

using soutien::GeocodeurDeTest;
using Mode = GeocodeurDeTest::Mode;

TEST(GeocodageDepuisEnv, LaBaseEstRogneeEtLeStatutLeDit) {
  struct Cas {
    const char* brut;
    const char* statut;
  };
  const std::string dormant = "dormant (VELKOR_GEOCODEUR_URL absente) — les lieux se créent sans coordonnée";
  for (const Cas& c : std::vector<Cas>{{"", nullptr},
                                       {"  \t ", nullptr},
                                       {"http://geo.local", "armé (http://geo.local)"},
                                       {"  http://geo.local/nominatim/// ", "armé (http://geo.local/nominatim)"},
                                       {"https://robot:s3cret@geo.local/", "armé (https://robot@geo.local)"}}) {
    auto [client, statut] = geocodage::DepuisEnv(c.brut);
    if (c.statut == nullptr) {
      EXPECT_EQ(client, nullptr) << c.brut;
      EXPECT_EQ(statut, dormant);
    } else {
      ASSERT_NE(client, nullptr) << c.brut;
      EXPECT_EQ(statut, c.statut);
      EXPECT_EQ("armé (" + client->Base() + ")", statut);
      EXPECT_EQ(statut.find("s3cret"), std::string::npos);
    }
  }
}

class ClientGeocodage : public ::testing::Test {
 protected:
  std::expected<std::optional<Coordonnee>, Erreur> chercher(std::string q = "Place Bellecour, Lyon") {
    return client.Chercher(Contexte{}, q);
  }
  GeocodeurDeTest faux{};
  geocodage::Client client{faux.Base()};
};

TEST_F(ClientGeocodage, LaRequeteEstLaFormeAttendue) {
  faux.Repondre(Mode::Corps, "[]");
  ASSERT_TRUE(chercher("Quai Saint-Vincent, Lyon 1er arr. é"));
  auto appels = faux.Appels();
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_TRUE(appels[0].FormeAttendue) << appels[0].Cible;
  EXPECT_EQ(appels[0].Cible, "/search?q=Quai+Saint-Vincent%2C+Lyon+1er+arr.+%C3%A9&format=json&limit=1");
  EXPECT_EQ(appels[0].UserAgent, "velkor-api (geocodage des lieux publics)");
}

TEST_F(ClientGeocodage, ChaqueReponseDonneSonPointOuSonErreur) {
  struct Cas {
    std::string corps;
    std::optional<Coordonnee> point;
    std::string erreur;  // a prefix of the message; empty: success
  };
  const std::vector<Cas> cas{
      {R"([{"lat":"45.7578","lon":"4.8320","display_name":"Bellecour"}])", Coordonnee{45.7578, 4.8320}, ""},
      {R"([{"lat":"90","lon":"-180"},{"lat":"0","lon":"0"}])", Coordonnee{90, -180}, ""},
      {"[]", std::nullopt, ""},
      {R"([{"lat":"abc","lon":"4.8"}])", std::nullopt, R"(géocodeur : coordonnée illisible ("abc", "4.8"))"},
      {R"([{"lat":"NaN","lon":"4.8"}])", std::nullopt, R"(géocodeur : coordonnée illisible ("NaN", "4.8"))"},
      {R"([{"lat":"45.7","lon":"inf"}])", std::nullopt, R"(géocodeur : coordonnée illisible ("45.7", "inf"))"},
      {R"([{"lat":"1e999","lon":"0"}])", std::nullopt, R"(géocodeur : coordonnée illisible ("1e999", "0"))"},
      {R"([{"lat":"45.7 ","lon":"4.8"}])", std::nullopt, "géocodeur : coordonnée illisible"},
      {R"([{"lat":"91","lon":"0"}])", std::nullopt, "géocodeur : coordonnée hors du monde (91, 0)"},
      {R"([{"lat":"0","lon":"-180.5"}])", std::nullopt, "géocodeur : coordonnée hors du monde (0, -180.5)"},
      {R"([{"lat":45.7,"lon":4.8}])", std::nullopt, "géocodeur : réponse illisible : "},
      {R"({"lat":"45.7","lon":"4.8"})", std::nullopt, "géocodeur : réponse illisible : "},
      {R"([{"lat":"45.7","lon":)", std::nullopt, "géocodeur : réponse illisible : "},
  };
  for (const Cas& c : cas) {
    faux.Repondre(Mode::Corps, c.corps);
    auto r = chercher();
    if (!c.erreur.empty()) {
      ASSERT_FALSE(r) << c.corps;
      EXPECT_TRUE(r.error().Message().starts_with(c.erreur)) << c.corps << " → " << r.error().Message();
      continue;
    }
    ASSERT_TRUE(r) << c.corps << " → " << r.error().Message();
    ASSERT_EQ(r->has_value(), c.point.has_value()) << c.corps;
    if (c.point) {
      EXPECT_EQ((*r)->Latitude, c.point->Latitude);
      EXPECT_EQ((*r)->Longitude, c.point->Longitude);
    }
  }
}

TEST_F(ClientGeocodage, UnServiceQuiFauteEstUneErreurBornee) {
  faux.Repondre(Mode::Statut, "", 503);
  auto r = chercher();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "géocodeur : statut 503");

  // The redirect is answered as it is: nothing follows it, so the service sees one search only.
  faux.Repondre(Mode::Rediriger, faux.Base() + "/search?q=ailleurs&format=json&limit=1");
  r = chercher();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "géocodeur : statut 302");
  EXPECT_EQ(faux.Appels().size(), 2u);

  // Two MiB of valid JSON: the read stops at one MiB instead of taking it whole.
  faux.Repondre(Mode::Enorme);
  r = chercher();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("1048576"), std::string::npos) << r.error().Message();

  // A stalled service: the search gives up on its own deadline while the service still holds it.
  faux.Repondre(Mode::Bloquer);
  r = chercher();
  ASSERT_FALSE(r);
}

TEST(ClientGeocodageInjoignable, LeTransportEstLErreur) {
  geocodage::Client client("http://127.0.0.1:1");
  EXPECT_FALSE(client.Chercher(Contexte{}, "Lyon"));
  geocodage::Client avecSecret("http://robot:s3cret@127.0.0.1:1");
  auto r = avecSecret.Chercher(Contexte{}, "Lyon");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().find("s3cret"), std::string::npos) << r.error().Message();
  geocodage::Client invalide("pas une adresse");
  EXPECT_FALSE(invalide.Chercher(Contexte{}, "Lyon"));
}

}  // namespace
