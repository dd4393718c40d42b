// The place geocoding catch-up through the route table on both roots: its gate (service token or
// administrator), a dormant geocoder, a home, and each answer of the search service.
#include "racine/cablage/geocodage.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/porte_service.hpp"
#include "tests/support/geocodeur_de_test.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using Mode = soutien::GeocodeurDeTest::Mode;
// The same constant goes into the PorteService that Lancer installs and into the header that
// machine sends, so the two sides agree.
constexpr const char* kJeton = "secret-des-ouvriers-de-24-octets";

// Bodies are compared byte for byte, so the newline that ends each JSON answer has to be part of
// the expected text.
std::string erreur(std::string_view m) { return EncoderJSON(json::object{{"error", m}}) + "\n"; }

// Nothing is set up until a test calls Lancer, because each test first chooses whether a geocoder
// exists. Before that call the accounts and the place are empty values.
class RattrapageGeocodage : public soutien::RacineHTTP {
 protected:
  // Only the first account's address is in adminEmails; that difference separates the 200 from the
  // 403 in the gate test. With arme false, s.geocodeur is left unset.
  void Lancer(bool arme) {
    s.adminEmails = {"admin@exemple.fr"};
    s.service = std::make_shared<const PorteService>(PorteService{kJeton});
    if (arme) { s.geocodeur = std::make_shared<geocodage::Client>(faux.Base()); }
    Demarrer();
    admin = Creer("admin@exemple.fr", "Adèle", true);
    ana = Creer("ana@exemple.fr", "Ana", true);
    // The place starts at the point 1, 1, far from what the fake geocoder answers, so a test can
    // tell a replaced coordinate from an untouched one.
    quai = depot
               ->CreerLieu(ctx, {.CreateurID = ana.ID,
                                 .Type = "studio",
                                 .Nom = "Studio 8",
                                 .Quartier = "Guillotière",
                                 .AdresseExacte = "8 rue de Marseille",
                                 .Coordonnee = Coordonnee{1, 1}})
               .value();
  }
  // The id goes into the path as given, which lets tests send malformed ones. If the exchange
  // itself fails, the expectation records it and an empty response comes back, so the caller's own
  // checks fail too instead of reading a missing value.
  soutien::ReponseHTTP machine(const std::string& id) {
    auto r = http->Envoyer("POST", "/v0/admin/lieux/" + id + "/geocoder",
                           {{"Authorization", std::string("Bearer ") + kJeton}});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : soutien::ReponseHTTP{};
  }
  std::string chemin(const coeur::Lieu& l) const { return EncoderID(Domaine::Lieu, l.ID); }

  soutien::GeocodeurDeTest faux{};
  Compte admin{}, ana{};
  coeur::Lieu quai{};
};

TEST_P(RattrapageGeocodage, LaPorteLaisseLeServiceEtLAdministrateur) {
  Lancer(true);
  // The search service gives its numbers as strings; the route must return and store them as
  // numbers, "45.7485" becoming 45.7485.
  faux.Repondre(Mode::Corps, R"([{"lat":"45.7485","lon":"4.8467"}])");
  const std::string route = "/v0/admin/lieux/" + chemin(quai) + "/geocoder";
  auto anonyme = NouveauNavigateur().Envoyer("POST", route);
  EXPECT_EQ(anonyme.Statut, 401);
  EXPECT_EQ(anonyme.Corps, erreur("non connecté"));
  auto mauvaisJeton = http->Envoyer("POST", route, {{"Authorization", "Bearer pas-le-bon"}});
  EXPECT_EQ(mauvaisJeton->Statut, 401);
  // Ana created this place and is signed in, yet gets 403: owning a place does not open the route.
  auto nonAdmin = ConnecterDirectement(ana.ID).Envoyer("POST", route);
  EXPECT_EQ(nonAdmin.Statut, 403);
  EXPECT_EQ(nonAdmin.Corps, erreur("accès réservé à l'administration"));
  // All three refusals happen before any search is sent.
  EXPECT_TRUE(faux.Appels().empty());

  const std::string trouve =
      EncoderJSON(json::object{{"coordonnee", {{"latitude", 45.7485}, {"longitude", 4.8467}}}, {"id", chemin(quai)}}) +
      "\n";
  auto parAdmin = ConnecterDirectement(admin.ID).Envoyer("POST", route);
  EXPECT_EQ(parAdmin.Statut, 200);
  EXPECT_EQ(parAdmin.Corps, trouve);
  auto parService = machine(chemin(quai));
  EXPECT_EQ(parService.Statut, 200);
  EXPECT_EQ(parService.Corps, trouve);
  // Each accepted call searches again, even though the place already has a point.
  ASSERT_EQ(faux.Appels().size(), 2u);
  // The query joins the exact address and the neighbourhood; the place's name, "Studio 8", stays
  // out of it.
  EXPECT_EQ(faux.Appels()[0].Requete, "8 rue de Marseille, Guillotière");
  // The point found replaces the one stored.
  auto lu = depot->LieuParID(ctx, quai.ID).value()->Coordonnee;
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->Latitude, 45.7485);
  EXPECT_EQ(lu->Longitude, 4.8467);
}

TEST_P(RattrapageGeocodage, ChaqueIssueASaReponse) {
  Lancer(true);
  auto domicile =
      depot->CreerLieu(ctx, {.CreateurID = ana.ID, .Type = "domicile", .Nom = "Chez Ana", .Quartier = "Vaise"}).value();
  auto r = machine(chemin(domicile));
  EXPECT_EQ(r.Statut, 409);
  EXPECT_EQ(r.Corps, erreur("un domicile n'a jamais de coordonnée exacte — il reste au quartier"));
  EXPECT_TRUE(faux.Appels().empty());

  // The right identifier under another domain's prefix, the bare identifier and a well-formed one
  // matching no place all get the same 404.
  for (const std::string& id :
       {EncoderID(Domaine::Zone, quai.ID), quai.ID, std::string("lieu_8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b")}) {
    auto x = machine(id);
    EXPECT_EQ(x.Statut, 404) << id;
    EXPECT_EQ(x.Corps, erreur("lieu introuvable"));
  }

  // An empty list is a valid answer, not a failure: 200 with a null coordinate and a reason, and
  // the stored point is kept.
  faux.Repondre(Mode::Corps, "[]");
  auto rien = machine(chemin(quai));
  EXPECT_EQ(rien.Statut, 200);
  EXPECT_EQ(rien.Corps, EncoderJSON(json::object{{"coordonnee", nullptr},
                                                 {"id", chemin(quai)},
                                                 {"motif", "aucun résultat du géocodeur pour cette adresse"}}) +
                            "\n");
  EXPECT_EQ(depot->LieuParID(ctx, quai.ID).value()->Coordonnee->Latitude, 1);

  CaptureJournal journal;
  // Different failures end in one 502. The latitude 91 is well-formed JSON but lies outside the
  // range of -90 to 90, so it is refused like an unreachable service.
  for (auto [mode, corps] : std::vector<std::pair<Mode, std::string>>{{Mode::Statut, ""},
                                                                      {Mode::Rediriger, faux.Base() + "/ailleurs"},
                                                                      {Mode::Enorme, ""},
                                                                      {Mode::Corps, R"([{"lat":"91","lon":"0"}])"},
                                                                      {Mode::Bloquer, ""}}) {
    faux.Repondre(mode, corps, 503);
    auto x = machine(chemin(quai));
    EXPECT_EQ(x.Statut, 502) << static_cast<int>(mode);
    EXPECT_EQ(x.Corps, erreur("géocodeur injoignable"));
  }
  const auto lignes = journal.Lignes();
  // The upstream status appears in the log, with the bare identifier, while the caller only sees
  // the general message.
  const std::string attendue = "⚠ rattrapage géocodage du lieu " + quai.ID + " en échec : géocodeur : statut 503";
  EXPECT_NE(std::find(lignes.begin(), lignes.end(), attendue), lignes.end());
  EXPECT_EQ(depot->LieuParID(ctx, quai.ID).value()->Coordonnee->Latitude, 1);
}

// The token and the place are both valid here, so the 501 can only come from the absent geocoder.
TEST_P(RattrapageGeocodage, DormantLaRouteRepond501) {
  Lancer(false);
  auto r = machine(chemin(quai));
  EXPECT_EQ(r.Statut, 501);
  EXPECT_EQ(r.Corps, erreur("géocodeur non configuré"));
}

// Every test runs once per root, and the root's nom becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Racines, RattrapageGeocodage,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
