// Video shares: the action test, and the two store operations the video library reads, on both roots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/social/partages.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using social::ContientAction;
using social::Partage;
using soutien::Sorte;

// Checks the membership test on a comma-separated action list against a table, then creates shares
// and lists them by video through a store chosen by the test parameter, in memory or on
// PostgreSQL. The fixture's video helper makes the rows the shares point to, and what the listing
// returns is compared with what creation returned. Both roots must meet the same expectations
// except for the status, which direct SQL changes on PostgreSQL only.
TEST(ContientAction, UnItemEgalALActionExactement) {
  struct Cas {
    const char* actions;
    bool copier;
  };
  for (const Cas& c : std::vector<Cas>{{"voir,copier", true},
                                       {"copier", true},
                                       {"copier,voir", true},
                                       {"voir", false},
                                       {"", false},
                                       {"voir, copier", false},  // no trimming
                                       {"voir,Copier", false},   // letter case counts
                                       {"voir,copiers", false},
                                       {"voir,copie", false},
                                       {"voir,,copier", true}}) {
    EXPECT_EQ(ContientAction(c.actions, "copier"), c.copier) << c.actions;
  }
  EXPECT_TRUE(ContientAction("voir,copier", "voir"));
  // An empty action matches only an empty item: "voir,copier" has none, while the trailing comma
  // of "voir," leaves one after it.
  EXPECT_FALSE(ContientAction("voir,copier", ""));
  EXPECT_TRUE(ContientAction("voir,", ""));
}

class ContratPartages : public soutien::RacineDepot {
 protected:
  std::string video(const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
  }
};

TEST_P(ContratPartages, LesPartagesDUneVideoReviennentTousDuPlusAncienAuPlusRecent) {
  const std::string ana = NouveauCompte("ana@exemple.fr"), bea = NouveauCompte("bea@exemple.fr", "Béa");
  const std::string v1 = video(ana), v2 = video(ana);
  auto vide = depot->PartagesDeVideo(ctx, v1);
  ASSERT_TRUE(vide) << vide.error().Message();
  EXPECT_TRUE(vide->empty());

  // The request asks for "revoque" on purpose, to prove that creation ignores the caller's status.
  auto premier = depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v1,
                                           .Actions = "voir,copier", .Statut = "revoque"});
  ASSERT_TRUE(premier) << premier.error().Message();
  EXPECT_FALSE(premier->ID.empty());
  EXPECT_EQ(premier->Statut, "actif");  // a share is always created active
  EXPECT_NE(premier->CreeLe, Partage{}.CreeLe);
  auto second =
      depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v1, .Actions = "voir"});
  ASSERT_TRUE(second);
  // Same owner and same beneficiary but another video, so a listing that filtered by people
  // instead of by video would return three shares for v1.
  ASSERT_TRUE(
      depot->CreerPartage(ctx, {.ProprietaireID = ana, .BeneficiaireID = bea, .VideoID = v2, .Actions = "voir"}));
  if (SurPg()) {
    // A revoked share still counts among the video's shares.
    Sql("UPDATE partage SET statut = 'revoque', revoque_le = now() WHERE id = $1::uuid", premier->ID);
  }

  auto lus = depot->PartagesDeVideo(ctx, v1).value();
  ASSERT_EQ(lus.size(), 2u);
  EXPECT_EQ(lus[0].ID, premier->ID);
  EXPECT_EQ(lus[0].ProprietaireID, ana);
  EXPECT_EQ(lus[0].BeneficiaireID, bea);
  EXPECT_EQ(lus[0].VideoID, v1);
  EXPECT_EQ(lus[0].Actions, "voir,copier");
  EXPECT_EQ(lus[0].Statut, SurPg() ? "revoque" : "actif");
  // The time given at creation must equal the one read later, so a store that rounds on writing
  // has to return the rounded value.
  EXPECT_EQ(lus[0].CreeLe, premier->CreeLe);
  EXPECT_EQ(lus[1].ID, second->ID);
  EXPECT_EQ(depot->PartagesDeVideo(ctx, v2).value().size(), 1u);
  // A well-formed identifier without shares gives an empty list, not an error.
  EXPECT_TRUE(depot->PartagesDeVideo(ctx, "00000000-0000-4000-8000-000000000000").value().empty());
}

// A TEST_P body runs only through an instantiation; this one runs it once per root.
INSTANTIATE_TEST_SUITE_P(Racines, ContratPartages, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
