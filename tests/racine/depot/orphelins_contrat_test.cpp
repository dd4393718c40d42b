// The orphan-object journal on both roots: what the removers note through their port is what the
// back office reads and purges.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "racine/depot/composite.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using soutien::Sorte;
using JournalOrphelins = soutien::RacineDepot;

std::vector<std::string> cles(const std::vector<identite::ObjetOrphelin>& objets) {
  std::vector<std::string> c;
  for (const auto& o : objets) { c.push_back(o.Cle); }
  return c;
}

TEST_P(JournalOrphelins, UneCleNoteeDeuxFoisGardeSaPremiereRaisonEtSonHeure) {
  // The removers see only their own port; the back office reads the same journal.
  solo::JournalDesOrphelins& removeur = *depot;
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());
  const auto avant = std::chrono::system_clock::now() - std::chrono::minutes(1);
  // Keys out of alphabetical order: the journal keeps the order they were noted in.
  ASSERT_TRUE(removeur.NoterObjetOrphelin(ctx, "u/c2/v2/travail.mp4", "le magasin a refusé le retrait : 503"));
  ASSERT_TRUE(removeur.NoterObjetOrphelin(ctx, "u/c1/v1/vignette.jpg", "magasin non configuré au moment de x"));
  const auto premiers = depot->ObjetsOrphelins(ctx).value();
  ASSERT_TRUE(removeur.NoterObjetOrphelin(ctx, "u/c2/v2/travail.mp4", "réservation expirée, retrait refusé : 500"));

  const auto objets = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(cles(objets), (std::vector<std::string>{"u/c2/v2/travail.mp4", "u/c1/v1/vignette.jpg"}));
  EXPECT_EQ(objets[0].Motif, "le magasin a refusé le retrait : 503");
  EXPECT_EQ(objets[0].CreeLe, premiers[0].CreeLe);
  EXPECT_EQ(objets[1].Motif, "magasin non configuré au moment de x");
  EXPECT_GT(objets[0].CreeLe, avant);
  EXPECT_LE(objets[0].CreeLe, objets[1].CreeLe);
  EXPECT_LT(objets[1].CreeLe, std::chrono::system_clock::now() + std::chrono::minutes(1));
}

TEST_P(JournalOrphelins, UneEntreeRetireeLaisseLesAutresEtPeutEtreNoteeANouveau) {
  for (const char* cle : {"u/c1/v1/travail.mp4", "u/c1/v1/vignette.jpg", "u/c1/v1/extrait.mp4"}) {
    ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, cle, "première"));
  }
  ASSERT_TRUE(depot->SupprimerObjetOrphelin(ctx, "u/c1/v1/vignette.jpg"));
  // An exact key only, and a key that is not noted is no error.
  EXPECT_TRUE(depot->SupprimerObjetOrphelin(ctx, "u/c1/v1/vignette.jpg"));
  EXPECT_TRUE(depot->SupprimerObjetOrphelin(ctx, "u/c1/v1/"));
  EXPECT_EQ(cles(depot->ObjetsOrphelins(ctx).value()),
            (std::vector<std::string>{"u/c1/v1/travail.mp4", "u/c1/v1/extrait.mp4"}));

  // Once its entry is gone, a key left again is noted afresh, with the new reason, last.
  ASSERT_TRUE(depot->NoterObjetOrphelin(ctx, "u/c1/v1/vignette.jpg", "seconde"));
  const auto objets = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(cles(objets),
            (std::vector<std::string>{"u/c1/v1/travail.mp4", "u/c1/v1/extrait.mp4", "u/c1/v1/vignette.jpg"}));
  EXPECT_EQ(objets[2].Motif, "seconde");
}

// A prefix stands for what lies under it; the purge tells it from a key by its mark, not its text.
TEST_P(JournalOrphelins, UnPrefixeEstNoteCommeTel) {
  solo::JournalDesOrphelins& removeur = *depot;
  ASSERT_TRUE(removeur.NoterPrefixeOrphelin(ctx, "u/c1/", "le magasin a refusé le retrait : 503"));
  ASSERT_TRUE(removeur.NoterObjetOrphelin(ctx, "u/c1/v1/travail.mp4", "x"));
  ASSERT_TRUE(removeur.NoterPrefixeOrphelin(ctx, "u/c1/", "seconde"));
  const auto objets = depot->ObjetsOrphelins(ctx).value();
  ASSERT_EQ(cles(objets), (std::vector<std::string>{"u/c1/", "u/c1/v1/travail.mp4"}));
  EXPECT_TRUE(objets[0].Prefixe);
  EXPECT_EQ(objets[0].Motif, "le magasin a refusé le retrait : 503");
  EXPECT_FALSE(objets[1].Prefixe);
  ASSERT_TRUE(depot->SupprimerObjetOrphelin(ctx, "u/c1/"));
  EXPECT_EQ(cles(depot->ObjetsOrphelins(ctx).value()), std::vector<std::string>{"u/c1/v1/travail.mp4"});
}

INSTANTIATE_TEST_SUITE_P(Racines, JournalOrphelins, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
