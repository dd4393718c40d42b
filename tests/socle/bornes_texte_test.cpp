// Text bounds counted in code points, and the refusal text that names the field.
#include "internal/socle/bornes_texte.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that text limits count code points rather than bytes, and that a refusal names the field
// and its limit. fois repeats a pattern to build texts of a known length, which the tests place
// exactly at a limit and one past it.
std::string fois(std::string_view motif, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) { s += motif; }
  return s;
}

TEST(BornesTexte, LesPointsDeCodeSontComptesEtNonLesOctets) {
  struct Cas {
    std::string texte;
    std::size_t points;
  };
  const Cas cas[] = {
      {"", 0},
      {"abc", 3},
      {"é", 1},
      {"💃", 1},
      {fois("é", 80), 80},
      {"caf\xe9", 4},  // an invalid byte counts as one
      {"\xf0\x9f", 2},  // a truncated sequence: each byte on its own
  };
  for (const Cas& c : cas) { EXPECT_EQ(PointsDeCode(c.texte), c.points) << c.texte; }
}

TEST(BornesTexte, LaBorneEstAtteinteSansEtreDepassee) {
  // The patterns take one, two, three and four bytes in UTF-8. At a limit of 80 the last one makes
  // 320 bytes and must still pass.
  for (std::string_view motif : {"a", "é", "€", "💃"}) {
    for (std::size_t borne : {std::size_t{1}, BorneLibelle, BorneNom, BorneNote}) {
      EXPECT_FALSE(DepasseBorne(fois(motif, borne), borne)) << motif << " " << borne;
      EXPECT_TRUE(DepasseBorne(fois(motif, borne + 1), borne)) << motif << " " << borne;
    }
  }
  EXPECT_FALSE(DepasseBorne("", 0));
  EXPECT_TRUE(DepasseBorne("a", 0));
}

TEST(BornesTexte, LeRefusNommeLePremierChampTropLong) {
  // nom sits exactly at its limit, 200 code points in 400 bytes, and quartier is one past 80.
  // Adding "x" makes both too long, and then only the first in list order is reported.
  const std::string nom = fois("é", 200), quartier = fois("ß", 81);
  EXPECT_EQ(TexteTropLong({{"nom", nom, BorneNom}, {"quartier", "Vaise", BorneLibelle}}), std::nullopt);
  EXPECT_EQ(TexteTropLong({{"nom", nom, BorneNom}, {"quartier", quartier, BorneLibelle}}),
            "quartier : 80 caractères au plus");
  EXPECT_EQ(TexteTropLong({{"nom", nom + "x", BorneNom}, {"quartier", quartier, BorneLibelle}}),
            "nom : 200 caractères au plus");
  EXPECT_EQ(MessageBorne("note", BorneNote), "note : 10000 caractères au plus");
}

}  // namespace
