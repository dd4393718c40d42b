// The profile store, the same tests against the memory store and PostgreSQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/identite/profil.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using identite::Profil;
using identite::ProfilDanse;
using ContratProfil = ContratRacine<Depot>;

// Makes an account and returns the ID the store gave it. A refused creation makes value() throw,
// which fails the test at once. A test that needs two accounts passes two different addresses.
std::string compte(Depot& d, const Contexte& ctx, std::string email) {
  Compte c;
  c.Prenom = c.InitialePublique = "Ana";
  c.EmailPrincipal = std::move(email);
  c.Statut = "cree";
  return d.CreerCompte(ctx, c).value().ID;
}

// Gives every field a value other than the default, so a field the store forgot to write or read
// would show. The second dance leaves role, musicality and schools empty on purpose, to cover
// absent values beside present ones.
Profil complet(const std::string& id) {
  Profil p;
  p.CompteID = id;
  p.Presentation = "Je danse depuis 2015";
  p.Genre = "femme";
  p.TailleCm = 168;
  p.VisibiliteRegionale = true;
  p.Zones = {{"maison", "Croix-Rousse"}, {"bureau", "Part-Dieu"}};
  p.Danses = {{"salsa", "avance", 8, "follower", 4, "Salsa Lyon"}, {"bachata", "debutant", 0, "", 0, ""}};
  p.Materiel = {"miroir", "enceinte"};
  // True is the default here, so false is the value that proves the field is really stored.
  p.ConfirmerSuppressionVideo = false;
  return p;
}

// Keeps the order of the profile's dances, so a comparison checks order as well as content.
std::vector<std::string> Noms(const Profil& p) {
  std::vector<std::string> n;
  for (const ProfilDanse& d : p.Danses) { n.push_back(d.Danse); }
  return n;
}

TEST_P(ContratProfil, UnCompteSansProfilNEnAAucun) {
  const std::string id = compte(*depot, ctx, "a@exemple.fr");
  auto p = depot->ProfilDuCompte(ctx, id);
  // Two layers are checked: the outer result says the read succeeded, the inner optional says
  // whether a profile exists. Having none is a success that holds nothing, not an error.
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_FALSE(*p);
}

TEST_P(ContratProfil, LeProfilRevientEntierEtLesValeursAbsentesRestentAbsentes) {
  const std::string id = compte(*depot, ctx, "a@exemple.fr");
  ASSERT_TRUE(depot->RemplacerProfil(ctx, complet(id)));
  auto lu = depot->ProfilDuCompte(ctx, id).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->CompteID, id);
  EXPECT_EQ(lu->Presentation, "Je danse depuis 2015");
  EXPECT_EQ(lu->Genre, "femme");
  EXPECT_EQ(lu->TailleCm, 168);
  EXPECT_TRUE(lu->VisibiliteRegionale);
  EXPECT_FALSE(lu->ConfirmerSuppressionVideo);
  ASSERT_EQ(lu->Zones.size(), 2u);
  // Zones come back in the order given, in both stores.
  EXPECT_EQ(lu->Zones[0].Libelle, "maison");
  EXPECT_EQ(lu->Zones[0].Quartier, "Croix-Rousse");
  EXPECT_EQ(lu->Zones[1].Libelle, "bureau");
  ASSERT_EQ(lu->Danses.size(), 2u);
  // Dances are matched by name because the stores order them differently: this profile gives salsa
  // then bachata, and PostgreSQL hands bachata back first.
  for (const ProfilDanse& d : lu->Danses) {
    if (d.Danse == "salsa") {
      EXPECT_EQ(d.Niveau, "avance");
      EXPECT_EQ(d.Annees, 8);
      EXPECT_EQ(d.RoleDanse, "follower");
      EXPECT_EQ(d.Musicalite, 4);
      EXPECT_EQ(d.Ecoles, "Salsa Lyon");
    } else {
      // Stored NULL on PostgreSQL, read back as the empty value.
      EXPECT_EQ(d.RoleDanse, "");
      EXPECT_EQ(d.Musicalite, 0);
      EXPECT_EQ(d.Ecoles, "");
    }
  }

  // Only the account is set. Replacing the full profile with this one must clear the old zones,
  // dances and equipment as well as reset the plain fields, since a replacement is not a merge.
  Profil vide;
  vide.CompteID = id;
  ASSERT_TRUE(depot->RemplacerProfil(ctx, vide));
  auto relu = depot->ProfilDuCompte(ctx, id).value().value();
  EXPECT_EQ(relu.Presentation, "");
  EXPECT_EQ(relu.Genre, "");
  EXPECT_EQ(relu.TailleCm, 0);
  EXPECT_FALSE(relu.VisibiliteRegionale);
  // The stored false has gone back to the default, true.
  EXPECT_TRUE(relu.ConfirmerSuppressionVideo);
  EXPECT_TRUE(relu.Zones.empty());
  EXPECT_TRUE(relu.Danses.empty());
  EXPECT_TRUE(relu.Materiel.empty());
}

TEST_P(ContratProfil, UnRemplacementNeToucheQueSonCompte) {
  const std::string a = compte(*depot, ctx, "a@exemple.fr");
  const std::string b = compte(*depot, ctx, "b@exemple.fr");
  ASSERT_TRUE(depot->RemplacerProfil(ctx, complet(a)));
  ASSERT_TRUE(depot->RemplacerProfil(ctx, complet(b)));
  Profil autre;
  autre.CompteID = b;
  // The second account goes from two dances to one, while the first must keep its two dances and
  // two pieces of equipment. A delete that ignored the account would empty both.
  autre.Danses = {{"kizomba", "intermediaire", 2, "leader", 2, ""}};
  ASSERT_TRUE(depot->RemplacerProfil(ctx, autre));
  EXPECT_EQ(Noms(depot->ProfilDuCompte(ctx, b).value().value()), std::vector<std::string>{"kizomba"});
  EXPECT_EQ(depot->ProfilDuCompte(ctx, a).value().value().Danses.size(), 2u);
  EXPECT_EQ(depot->ProfilDuCompte(ctx, a).value().value().Materiel.size(), 2u);
}

TEST_P(ContratProfil, LOrdreDesDansesEtDuMaterielSuitLaCleDeRappelSurPostgreSQL) {
  const std::string id = compte(*depot, ctx, "a@exemple.fr");
  Profil p;
  p.CompteID = id;
  // The accented name tells a sort on raw bytes from the expected one: in UTF-8 "é" starts with
  // 0xC3, above "z" (0x7A), so bytes would give bachata, zouk, éveil instead of bachata, éveil,
  // zouk.
  p.Danses = {{"zouk", "avance", 1, "", 0, ""}, {"éveil", "avance", 1, "", 0, ""}, {"bachata", "avance", 1, "", 0, ""}};
  p.Materiel = {"tapis", "enceinte", "miroir"};
  ASSERT_TRUE(depot->RemplacerProfil(ctx, p));
  auto lu = depot->ProfilDuCompte(ctx, id).value().value();
  if (GetParam().nom == "Pg") {
    EXPECT_EQ(Noms(lu), (std::vector<std::string>{"bachata", "éveil", "zouk"}));
    EXPECT_EQ(lu.Materiel, (std::vector<std::string>{"enceinte", "miroir", "tapis"}));
  } else {
    // The memory store hands lists back as they were given, so code above the stores cannot rely
    // on one order unless it sorts first.
    EXPECT_EQ(Noms(lu), (std::vector<std::string>{"zouk", "éveil", "bachata"}));
    EXPECT_EQ(lu.Materiel, p.Materiel);
  }
}

TEST_P(ContratProfil, UnRemplacementQuiEchoueLaisseLAncienEntier) {
  if (GetParam().nom != "Pg") { GTEST_SKIP() << "only PostgreSQL's constraints refuse a row"; }
  const std::string id = compte(*depot, ctx, "a@exemple.fr");
  ASSERT_TRUE(depot->RemplacerProfil(ctx, complet(id)));
  // Differs from the stored profile in its text, its zones (one instead of two) and its dances
  // (three instead of two), so a partial write of any of them would be seen below.
  Profil casse = complet(id);
  casse.Presentation = "nouvelle";
  casse.Zones = {{"salle", "Vaise"}};
  casse.Danses.push_back({"tango", "expert", 1, "", 0, ""});  // the level CHECK refuses it, after the zones
  // The refusal alone proves little. The reads that follow show that the text and zones written
  // before the bad dance were undone with it.
  ASSERT_FALSE(depot->RemplacerProfil(ctx, casse));
  auto lu = depot->ProfilDuCompte(ctx, id).value().value();
  EXPECT_EQ(lu.Presentation, "Je danse depuis 2015");
  EXPECT_EQ(lu.Zones.size(), 2u);
  EXPECT_EQ(lu.Danses.size(), 2u);
}

// Runs each test above once per store. The lambda fixes the call without arguments, because
// NewDepotMemoire can also be given a clock. The name returned last becomes the test's suffix, so
// the names must differ and hold only characters valid in an identifier.
INSTANTIATE_TEST_SUITE_P(Racines, ContratProfil,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
