// The small rules every handler of the video library shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/vocabulaires.hpp"

namespace {

// Trimming goes past ASCII: the no-break space U+00A0 is removed like a tab, and É becomes é with
// its accent kept. Inner spaces stay as typed, so "coast  swing" with two spaces remains a
// different name from the one with a single space.
TEST(NomNormalise, RogneEtMetEnMinusculesSansToucherAuxAccentsNiAuxEspacesInterieurs) {
  EXPECT_EQ(solo::NomNormalise("  West Coast  SWING\t"), "west coast  swing");
  EXPECT_EQ(solo::NomNormalise("\u00a0Kizomba Éclair "), "kizomba éclair");
  EXPECT_EQ(solo::NomNormalise("   "), "");
}

// The result has two layers. The outer one is missing when the text is refused; the inner one is
// missing when the text is blank, which is accepted as "no instant". An offset is folded into UTC:
// 11:26:53.25+02:00 comes back as 09:26:53.25Z.
TEST(InstantOuNil, UnTexteBlancNEstRienEtLeResteDoitEtreRFC3339) {
  struct Cas {
    std::string texte;
    bool valide;
    std::string attendu;  // in UTC; empty: no instant
  };
  for (const Cas& c : std::vector<Cas>{{"", true, ""},
                                       {"  \t ", true, ""},
                                       {"2026-03-14T09:26:53Z", true, "2026-03-14T09:26:53Z"},
                                       {" 2026-03-14T11:26:53.25+02:00 ", true, "2026-03-14T09:26:53.25Z"},
                                       {"2026-03-14", false, ""},
                                       {"2026-03-14 09:26:53Z", false, ""},
                                       {"2026-03-14T09:26:53", false, ""},
                                       {"hier", false, ""}}) {
    auto t = solo::InstantOuNil(c.texte);
    ASSERT_EQ(t.has_value(), c.valide) << c.texte;
    // A refused text has no inner layer, so the checks below must not dereference it.
    if (!t) { continue; }
    EXPECT_EQ(t->has_value(), !c.attendu.empty()) << c.texte;
    if (*t) { EXPECT_EQ(TempsRFC3339(**t), c.attendu); }
  }
}

TEST(DimensionPlausible, DeUnA32768Pixels) {
  for (long long px : {1LL, 2LL, 1080LL, 32768LL}) { EXPECT_TRUE(solo::dimensionPlausible(px)) << px; }
  for (long long px : {0LL, -5LL, 32769LL, 1LL << 40}) { EXPECT_FALSE(solo::dimensionPlausible(px)) << px; }
}

TEST(Vocabulaires, LesSourcesDeDateEtLesTypesAcceptes) {
  // The empty text is itself an accepted source, while matching is exact about case.
  EXPECT_TRUE(solo::Parmi(solo::sourcesDatePrise, ""));
  EXPECT_TRUE(solo::Parmi(solo::sourcesDatePrise, "fichier"));
  EXPECT_FALSE(solo::Parmi(solo::sourcesDatePrise, "Fichier"));
  EXPECT_EQ(solo::ExtensionDe(solo::TypesAcceptes, "video/quicktime"), ".mov");
  // A type outside the table gives no extension at all rather than an empty one.
  EXPECT_FALSE(solo::ExtensionDe(solo::TypesAcceptes, "image/jpeg"));
  EXPECT_EQ(solo::ExtensionDe(solo::TypesVignetteAcceptes, "image/webp"), ".webp");
}

}  // namespace
