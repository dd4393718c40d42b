// The replacement's rules on their own: what the stores never see.
#include "internal/identite/profil.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ProfilDepuisRequete, UneDanseNommeeDeuxFoisGardeLaPlaceDeLaPremiereEtLesValeursDeLaSeconde) {
  identite::ProfilReq req;
  req.Danses = {{"Salsa", "avance", 8, "follower", 4, "Salsa Lyon"},
                {"Bachata", "debutant", 1, "", 0, ""},
                {" salsa ", "intermediaire", 3, "", 0, " École "}};
  auto p = identite::ProfilDepuisRequete("c", req);
  ASSERT_TRUE(p);
  // Three entries become two because "Salsa" and " salsa " are equal once trimmed and lowered.
  ASSERT_EQ(p->Danses.size(), 2u);
  EXPECT_EQ(p->Danses[0].Danse, "salsa");
  EXPECT_EQ(p->Danses[0].Niveau, "intermediaire");
  EXPECT_EQ(p->Danses[0].Annees, 3);
  // The later entry wins whole: its empty role and zero musicality replace "follower" and 4 and
  // are not filled in from the first.
  EXPECT_EQ(p->Danses[0].RoleDanse, "");
  EXPECT_EQ(p->Danses[0].Musicalite, 0);
  EXPECT_EQ(p->Danses[0].Ecoles, "École");
  EXPECT_EQ(p->Danses[1].Danse, "bachata");
}

TEST(ProfilDepuisRequete, LesNomsEtLeMaterielSontMisEnMinusculesUnicode) {
  identite::ProfilReq req;
  req.Danses = {{" ÉVEIL ", "avance", 0, "", 0, ""}};
  // Lowering only ASCII would leave the "É" as it is. Duplicates are looked for after trimming and
  // lowering, so the first two entries count as one and the first place is kept.
  req.Materiel = {"Écran", "écran ", "MIROIR"};
  auto p = identite::ProfilDepuisRequete("c", req);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Danses.at(0).Danse, "éveil");
  EXPECT_EQ(p->Materiel, (std::vector<std::string>{"écran", "miroir"}));
}

}  // namespace
