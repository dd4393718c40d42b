// The versions of one account's list: one handed out never changes, whatever is written after it.
#include "internal/socle/table_par_compte.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes to a TableParCompte while holding a version taken earlier, and checks that the held one
// keeps its records while a fresh DuCompte shows the writes. Poser adds a record or replaces the
// one with the same ID, even under another account, and Nombre must follow each move.
struct Fiche {
  std::string ID{}, CompteID{}, Nom{};
  bool operator==(const Fiche&) const = default;
};

std::vector<Fiche> copies(const TableParCompte<Fiche>::Version& v) { return TableParCompte<Fiche>::Copies(v); }

TEST(TableParCompte, UneVersionDonneeResteCeQuElleEtaitApresChaqueEcriture) {
  TableParCompte<Fiche> t;
  t.Poser({"a", "ana", "un"});
  t.Poser({"b", "ana", "deux"});
  t.Poser({"c", "bea", "trois"});
  const auto avant = t.DuCompte("ana");
  EXPECT_EQ(t.DuCompte("ana"), avant);  // no write between: the same version, not a new one
  const std::vector<Fiche> attendues{{"a", "ana", "un"}, {"b", "ana", "deux"}};
  ASSERT_EQ(copies(avant), attendues);

  t.Poser({"a", "ana", "un bis"});
  t.Poser({"d", "ana", "quatre"});
  t.Effacer("b");
  t.Poser({"e", "bea", "cinq"});
  EXPECT_EQ(copies(avant), attendues);
  // The rewritten "a" still comes before "d", "b" is gone, and the write for bea does not show.
  EXPECT_EQ(copies(t.DuCompte("ana")), (std::vector<Fiche>{{"a", "ana", "un bis"}, {"d", "ana", "quatre"}}));
  EXPECT_EQ(t.Copie("a"), (Fiche{"a", "ana", "un bis"}));

  t.EffacerDuCompte("ana");
  EXPECT_EQ(copies(avant), attendues);
  // An account with no records left still gets a version to dereference, an empty one, whereas
  // Trouver gives a null pointer.
  EXPECT_TRUE(t.DuCompte("ana")->empty());
  EXPECT_EQ(t.Trouver("a"), nullptr);
  EXPECT_EQ(t.Nombre("ana"), 0);
  EXPECT_EQ(t.Nombre("bea"), 2);
}

TEST(TableParCompte, UneFicheQuiChangeDeCompteQuitteLaListeDuPremier) {
  TableParCompte<Fiche> t;
  t.Poser({"a", "ana", "un"});
  const auto ana = t.DuCompte("ana");
  // Same ID, other account: the record must move, not be listed under both.
  t.Poser({"a", "bea", "un"});
  EXPECT_TRUE(t.DuCompte("ana")->empty());
  EXPECT_EQ(copies(t.DuCompte("bea")), (std::vector<Fiche>{{"a", "bea", "un"}}));
  EXPECT_EQ(t.Nombre("ana"), 0);
  EXPECT_EQ(t.Nombre("bea"), 1);
  EXPECT_EQ(copies(ana), (std::vector<Fiche>{{"a", "ana", "un"}}));
  EXPECT_FALSE(t.Effacer("absente"));
}

}  // namespace
