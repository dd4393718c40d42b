// The meetings repository on both roots: zones and their duplicate rule, places measured and
// ordered from a starting point alike by PostGIS and by the memory store, reviews, presences.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/proximite.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using Instant = std::chrono::system_clock::time_point;

// Ana creates the places made through the helper; Béa is the second account, for what must be
// counted, listed or refused per account.
class ContratOrganisation : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the accounts would be created on a fixture that is not ready.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // A failed creation is recorded as a non-fatal failure and an empty place is returned, so the
  // calling test goes on and may report further mismatches. The default type is "public" because
  // that type accepts a point.
  coeur::Lieu lieu(std::string nom, std::string type = "public", std::optional<Coordonnee> point = std::nullopt) {
    auto l = depot->CreerLieu(
        ctx, {.CreateurID = ana, .Type = type, .Nom = nom, .Quartier = "Presqu'île", .Coordonnee = point});
    EXPECT_TRUE(l) << nom << " : " << (l ? "" : l.error().Message());
    // Creation times strictly apart, so that ties fall to creation order on both roots.
    std::this_thread::sleep_for(2ms);
    return l ? *l : coeur::Lieu{};
  }
  std::string ana{}, bea{};
};

TEST_P(ContratOrganisation, UneZoneEstUniqueParSonNomRogneEtEnMinuscules) {
  auto z = depot->CreerZone(ctx, {.Nom = "Croix-Rousse", .CreePar = ana, .Centroide = Coordonnee{45.774, 4.832}});
  ASSERT_TRUE(z);
  EXPECT_EQ(z->Nom, "Croix-Rousse");
  EXPECT_EQ(z->CreePar, ana);
  ASSERT_TRUE(z->Centroide);
  EXPECT_EQ(z->Centroide->Latitude, 45.774);
  // Only the case differs here; the trimming half of the rule is exercised by the concurrent test
  // below, where one spelling ends with a space. The refusal must be the specific duplicate error,
  // not just any failure.
  for (const char* nom : {"croix-rousse", "CROIX-ROUSSE"}) {
    auto double_ = depot->CreerZone(ctx, {.Nom = nom, .CreePar = bea});
    ASSERT_FALSE(double_) << nom;
    EXPECT_TRUE(double_.error().est(coeur::ErrDejaLa)) << double_.error().Message();
  }
  // Without a creator and without a point.
  auto sans = depot->CreerZone(ctx, {.Nom = "Gerland"});
  ASSERT_TRUE(sans);
  // The outer value() is the outcome of the read, the inner one tells whether a zone was found. An
  // unknown identifier is therefore a successful read with nothing in it, as the last check
  // expects.
  auto lue = depot->ZoneParID(ctx, sans->ID).value();
  ASSERT_TRUE(lue);
  // An absent creator reads back as an empty string, and an absent point as an empty optional
  // rather than as coordinates of zero.
  EXPECT_EQ(lue->CreePar, "");
  EXPECT_FALSE(lue->Centroide);
  EXPECT_EQ(lue->CreeLe, sans->CreeLe);
  EXPECT_FALSE(depot->ZoneParID(ctx, "8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b").value());
}

TEST_P(ContratOrganisation, DeuxCreationsSimultaneesDUnNomDonnentUneZone) {
  constexpr int n = 8;
  std::atomic<bool> go{false};
  std::atomic<int> creees{0}, doubles{0};
  std::vector<std::thread> fils;
  for (int i = 0; i < n; ++i) {
    fils.emplace_back([&, i] {
      // The threads spin until the flag is raised, so that the creations start close together
      // instead of one after another as each thread is spawned.
      while (!go.load()) { std::this_thread::yield(); }
      // Odd threads send "Part-Dieu" and even ones "part-dieu " with a trailing space: both come
      // to the same key once trimmed and lowered, so the eight calls compete for one zone.
      auto z = depot->CreerZone(ctx, {.Nom = i % 2 ? "Part-Dieu" : "part-dieu ", .CreePar = ana});
      if (z) { ++creees; }
      // Any other error is counted nowhere, so it would leave the duplicates short of n - 1 and
      // fail the test.
      if (!z && z.error().est(coeur::ErrDejaLa)) { ++doubles; }
    });
  }
  go = true;
  for (auto& f : fils) { f.join(); }
  // With eight threads that is one creation and seven duplicates, and the listing confirms that no
  // losing call left a row.
  EXPECT_EQ(creees.load(), 1);
  EXPECT_EQ(doubles.load(), n - 1);
  EXPECT_EQ(depot->Zones(ctx).value().size(), 1u);
}

TEST_P(ContratOrganisation, LesZonesSeSuiventParCleDeRappelPuisIdentifiant) {
  // "Écully" and "Ecully" differ by CleNom, not by recall key: two zones listed side by side.
  for (const char* nom : {"Vaise", "Écully", "brotteaux", "Ecully", "Ainay"}) {
    // The creation order differs from the expected one, so a listing that merely kept insertion
    // order would fail.
    ASSERT_TRUE(depot->CreerZone(ctx, {.Nom = nom, .CreePar = ana})) << nom;
  }
  auto zones = depot->Zones(ctx).value();
  std::vector<std::string> noms;
  for (const auto& z : zones) { noms.push_back(z.Nom); }
  ASSERT_EQ(noms.size(), 5u);
  EXPECT_EQ(noms[0], "Ainay");
  EXPECT_EQ(noms[1], "brotteaux");
  // The two spellings share a recall key, so either may come first; what is fixed is that the
  // smaller identifier precedes, which the next line checks.
  EXPECT_TRUE((noms[2] == "Écully" && noms[3] == "Ecully") || (noms[2] == "Ecully" && noms[3] == "Écully"));
  EXPECT_LT(zones[2].ID, zones[3].ID);
  EXPECT_EQ(noms[4], "Vaise");
}

TEST_P(ContratOrganisation, LaZoneDuCompteSePoseEtSEfface) {
  auto z = depot->CreerZone(ctx, {.Nom = "Vaise", .CreePar = ana}).value();
  ASSERT_TRUE(depot->MajZoneDuCompte(ctx, ana, z.ID));
  EXPECT_EQ(depot->CompteParID(ctx, ana).value()->ZoneID, z.ID);
  // An empty identifier clears the account's zone, and it reads back as an empty string.
  ASSERT_TRUE(depot->MajZoneDuCompte(ctx, ana, ""));
  EXPECT_EQ(depot->CompteParID(ctx, ana).value()->ZoneID, "");
  if (SurPg()) {
    // The foreign key: a zone that does not exist is the database's refusal.
    EXPECT_FALSE(depot->MajZoneDuCompte(ctx, ana, "8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b"));
  }
}

// One table of places, measured and ordered from one starting point by both stores.
TEST_P(ContratOrganisation, LesLieuxSeRangentDuPlusProcheAuPlusLointainPuisSansDistance) {
  const Coordonnee bellecour{45.7578, 4.8320};
  struct Cas {
    const char* nom;
    const char* type;
    std::optional<Coordonnee> point;
  };
  // The places are created out of distance order. The antipode is the starting point with its
  // latitude negated and 180 taken from its longitude: 4.8320 - 180 = -175.1680. The twins share
  // one point, so only their creation order can separate them.
  const std::vector<Cas> cas{
      {"sans point ancien", "public", std::nullopt},
      {"Lyon gare Part-Dieu", "public", Coordonnee{45.7606, 4.8596}},
      {"Paris Notre-Dame", "studio", Coordonnee{48.8530, 2.3499}},
      {"domicile", "domicile", std::nullopt},
      {"Bellecour même", "public", bellecour},
      {"Jumeau A", "public", Coordonnee{45.7640, 4.8357}},
      {"Antipode", "public", Coordonnee{-45.7578, -175.1680}},
      {"Jumeau B", "public", Coordonnee{45.7640, 4.8357}},
      {"sans point récent", "studio", std::nullopt},
  };
  std::vector<coeur::Lieu> crees;
  for (const Cas& c : cas) { crees.push_back(lieu(c.nom, c.type, c.point)); }

  // Places without a point come after the farthest measured one, in creation order: the old one,
  // the home, the recent one.
  const std::vector<std::string> attendu{"Bellecour même",      "Jumeau A",         "Jumeau B",
                                         "Lyon gare Part-Dieu", "Paris Notre-Dame", "Antipode",
                                         "sans point ancien",   "domicile",         "sans point récent"};
  auto lieux = depot->Referentiel(ctx, bellecour).value();
  ASSERT_EQ(lieux.size(), attendu.size());
  for (std::size_t i = 0; i < attendu.size(); ++i) {
    EXPECT_EQ(lieux[i].Nom, attendu[i]) << i;
    // A place without a point must have no distance at all, not a zero that would rank it first.
    if (!lieux[i].Coordonnee) {
      EXPECT_FALSE(lieux[i].DistanceM) << lieux[i].Nom;
      continue;
    }
    ASSERT_TRUE(lieux[i].DistanceM) << lieux[i].Nom;
    const double reference = coeur::DistanceVolDOiseau(bellecour, *lieux[i].Coordonnee);
    // The two stores may measure a little differently, so half a percent is allowed: about 1,960 m
    // over the 392 km to Paris. The added 1e-6 keeps the bound above zero for the place at the
    // starting point, whose reference distance is 0.
    EXPECT_NEAR(*lieux[i].DistanceM, reference, reference * 0.005 + 1e-6) << lieux[i].Nom;
  }
  EXPECT_EQ(*lieux[0].DistanceM, 0);
  // The equality is exact, because any difference between the twins would let distance decide
  // their order instead of creation.
  EXPECT_EQ(*lieux[1].DistanceM, *lieux[2].DistanceM);  // the twins' tie is creation order
  // Known distances: about 2.2 km to the station, 392 km to Paris, half the globe to the antipode.
  EXPECT_NEAR(*lieux[3].DistanceM, 2200, 60);
  EXPECT_NEAR(*lieux[4].DistanceM, 392000, 3000);
  EXPECT_NEAR(*lieux[5].DistanceM, 20015000, 20015000 * 0.005);

  // Without a starting point: creation order, oldest first, and no distance anywhere.
  auto recents = depot->Referentiel(ctx, std::nullopt).value();
  ASSERT_EQ(recents.size(), crees.size());
  // The identifiers are compared with those returned at creation, in the order of the calls; the
  // pause in the helper is what makes that order certain.
  for (std::size_t i = 0; i < crees.size(); ++i) {
    EXPECT_EQ(recents[i].ID, crees[i].ID) << i;
    EXPECT_FALSE(recents[i].DistanceM);
  }
}

TEST_P(ContratOrganisation, UnLieuSeRelitCommeIlAEteEcrit) {
  // The mirror and the surface are left unset on purpose: the checks below expect them back as
  // false and as an empty string.
  auto l = depot->CreerLieu(ctx, {.CreateurID = ana,
                                  .Type = "studio",
                                  .Nom = "Studio Danse",
                                  .Quartier = "Guillotière",
                                  .AdresseExacte = "12 rue de Marseille",
                                  .Sol = "parquet",
                                  .Couvert = true,
                                  .Sono = true,
                                  .Coordonnee = Coordonnee{45.75, 4.84}});
  ASSERT_TRUE(l);
  // The caller gave no verification status; a new place starts as "a_confirmer".
  EXPECT_EQ(l->StatutVerif, "a_confirmer");
  auto lu = depot->LieuParID(ctx, l->ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->CreateurID, ana);
  EXPECT_EQ(lu->AdresseExacte, "12 rue de Marseille");
  EXPECT_EQ(lu->Sol, "parquet");
  EXPECT_EQ(lu->Surface, "");
  EXPECT_TRUE(lu->Couvert);
  EXPECT_FALSE(lu->Miroir);
  EXPECT_TRUE(lu->Sono);
  // The time returned at creation must equal the one read later, so a creation must not hand back
  // a finer time than the store keeps.
  EXPECT_EQ(lu->CreeLe, l->CreeLe);
  ASSERT_TRUE(lu->Coordonnee);
  EXPECT_EQ(lu->Coordonnee->Longitude, 4.84);
  EXPECT_FALSE(depot->LieuParID(ctx, "8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b").value());

  // A home never takes a point, at creation or later; a missing place is no error.
  EXPECT_FALSE(depot->CreerLieu(ctx, {.CreateurID = ana,
                                      .Type = "domicile",
                                      .Nom = "chez moi",
                                      .Quartier = "Vaise",
                                      .Coordonnee = Coordonnee{45.77, 4.80}}));
  // Without a point the same kind of home is accepted, which shows that the refusal above comes
  // from the point and not from the type.
  auto domicile = lieu("chez moi", "domicile");
  EXPECT_FALSE(depot->MajCoordonneesLieu(ctx, domicile.ID, 45.77, 4.80));
  // The refused update must also have left nothing behind.
  EXPECT_FALSE(depot->LieuParID(ctx, domicile.ID).value()->Coordonnee);
  EXPECT_TRUE(depot->MajCoordonneesLieu(ctx, "8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b", 1, 1));
  // The longitude lies beyond 90, outside the range of a latitude, and the negative latitude
  // checks that signs survive.
  ASSERT_TRUE(depot->MajCoordonneesLieu(ctx, l->ID, -12.5, 130.25));
  EXPECT_EQ(depot->LieuParID(ctx, l->ID).value()->Coordonnee->Latitude, -12.5);

  auto deBea = depot->CreerLieu(ctx, {.CreateurID = bea, .Type = "public", .Nom = "quai", .Quartier = "Vaise"});
  ASSERT_TRUE(deBea);
  auto deAna = depot->LieuxDuCompte(ctx, ana).value();
  // Ana has two places: the refused home was not stored and Béa's is not listed. They come in
  // creation order.
  ASSERT_EQ(deAna.size(), 2u);
  EXPECT_EQ(deAna[0].ID, l->ID);
  EXPECT_EQ(deAna[1].ID, domicile.ID);
}

TEST_P(ContratOrganisation, LesAvisSeComptentUneFoisParCompte) {
  auto l = lieu("quai");
  EXPECT_EQ(depot->CompterAvisLieu(ctx, l.ID).value(), 0);
  ASSERT_TRUE(depot->AjouterAvisLieu(ctx, l.ID, ana));
  // The second review by the same account succeeds but adds nothing, so a caller may repeat it
  // without handling an error; the count stays at 1 until Béa adds hers.
  ASSERT_TRUE(depot->AjouterAvisLieu(ctx, l.ID, ana));
  EXPECT_EQ(depot->CompterAvisLieu(ctx, l.ID).value(), 1);
  ASSERT_TRUE(depot->AjouterAvisLieu(ctx, l.ID, bea));
  EXPECT_EQ(depot->CompterAvisLieu(ctx, l.ID).value(), 2);
  auto autre = lieu("parc");
  ASSERT_TRUE(depot->AjouterAvisLieu(ctx, autre.ID, ana));
  auto vus = depot->AvisLieuDuCompte(ctx, ana).value();
  // The order of this list is not part of the contract, so both sides are sorted before they are
  // compared.
  std::sort(vus.begin(), vus.end());
  std::vector<std::string> attendus{l.ID, autre.ID};
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(vus, attendus);

  ASSERT_TRUE(depot->MarquerLieuVerifie(ctx, l.ID));
  EXPECT_EQ(depot->LieuParID(ctx, l.ID).value()->StatutVerif, "verifie");
  // Marking an unknown place succeeds, just as moving one does in the previous test.
  EXPECT_TRUE(depot->MarquerLieuVerifie(ctx, "8c4f4a52-4a1f-4b0c-9a53-1c1d2f3e4a5b"));
}

TEST_P(ContratOrganisation, LesPresencesAVenirSeListentParDebut) {
  auto l = lieu("quai");
  auto autre = lieu("parc");
  // The instant is cut to whole seconds because PostgreSQL timestamps stop at the microsecond;
  // otherwise the start read back could differ from the one given.
  const Instant t0 = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  auto creer = [&](const std::string& compte, const std::string& ou, Instant debut, Instant fin) {
    auto p = depot->CreerPresence(ctx, {.LieuID = ou, .CompteID = compte, .Debut = debut, .Fin = fin});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? *p : coeur::Presence{};
  };
  // The presences are created out of order of start: by start they run passee, bord, tot, tard,
  // and that is the order the lists must give. The one at the other place must not show up in this
  // place's list.
  auto tard = creer(ana, l.ID, t0 + 3h, t0 + 4h);
  auto passee = creer(ana, l.ID, t0 - 3h, t0 - 1h);
  auto bord = creer(bea, l.ID, t0 - 1h, t0);
  auto tot = creer(bea, l.ID, t0 - 30min, t0 + 1h);
  creer(ana, autre.ID, t0, t0 + 1h);
  EXPECT_EQ(tard.LieuID, l.ID);
  EXPECT_EQ(tard.Debut, t0 + 3h);

  // At t0 the presence ending exactly then is over; a microsecond earlier it is still to come.
  auto ids = [](const std::vector<coeur::Presence>& ps) {
    std::vector<std::string> v;
    for (const auto& p : ps) { v.push_back(p.ID); }
    return v;
  };
  EXPECT_EQ(ids(depot->PresencesDuLieu(ctx, l.ID, t0).value()), (std::vector<std::string>{tot.ID, tard.ID}));
  // The end bound is strict: bord ends at t0, so it is listed at t0 - 1us and gone at t0. One
  // microsecond is the smallest step PostgreSQL can tell apart.
  EXPECT_EQ(ids(depot->PresencesDuLieu(ctx, l.ID, t0 - 1us).value()),
            (std::vector<std::string>{bord.ID, tot.ID, tard.ID}));
  // The author's list keeps the past ones.
  auto deAna = depot->PresencesDuCompte(ctx, ana).value();
  // The three are passee, the one at the other place and tard: this list covers all of the
  // account's places and begins with the earliest start.
  ASSERT_EQ(deAna.size(), 3u);
  EXPECT_EQ(deAna[0].ID, passee.ID);

  // The read value says whether a presence was removed. Another account's attempt gives false, not
  // an error, and leaves the presence in place, since the author's own call then gives true;
  // repeating it gives false.
  EXPECT_FALSE(depot->SupprimerPresenceDuCompte(ctx, bea, tard.ID).value());
  EXPECT_TRUE(depot->SupprimerPresenceDuCompte(ctx, ana, tard.ID).value());
  EXPECT_FALSE(depot->SupprimerPresenceDuCompte(ctx, ana, tard.ID).value());
  EXPECT_EQ(ids(depot->PresencesDuLieu(ctx, l.ID, t0).value()), std::vector<std::string>{tot.ID});
}

// Each test above runs twice, once on the memory store and once on PostgreSQL, so a rule kept by
// only one of them fails here.
INSTANTIATE_TEST_SUITE_P(Racines, ContratOrganisation, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
