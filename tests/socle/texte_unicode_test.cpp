// Unicode text helpers: recall key, e-mail normalisation, UTF-8 cutting.
#include <gtest/gtest.h>

#include <set>

#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/utf8.hpp"
#include "tests/socle/cas_cle_de_rappel.hpp"

namespace {

TEST(CleDeRappel, CasPartagesAvecLeJumeauSQL) {
  for (const auto& c : kCasCleDeRappel) { EXPECT_EQ(CleDeRappel(c.entree), c.cle) << c.entree; }
}

TEST(CleDeRappel, CasPropresAUnicode) {
  const std::pair<std::string_view, std::string_view> cas[] = {
      {"Éva", "eva"},                                  // capital lowered, then its accent removed
      {"ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝŸ", "aaaaaaceeeeiiiinooooouuuuyy"},
      {"ŒUVRE", "œuvre"},                              // the ligature is not in the table
      {"Ø Æ ẞ", "ø æ ß"},
      {"salsa\u00a0cubaine", "salsa cubaine"},         // no-break space
      {"\u3000a\u2003\u2028b\u0085c\u202f", "a b c"},  // other Unicode spaces, at the ends too
      {"a\u200ab\u2000c\u1680d", "a b c d"},         // the ends of the space-separator ranges
      {"a\u200bb", "a\u200bb"},                        // a zero-width space is not white space
      {"ΣΟΦΊΑ Москва", "σοφία москва"},                // Greek and Cyrillic lower case (not stripped)
      {"İ", "i"},                                      // simple mapping: one code point
      {"a\xff b\xe2\x82", "a\uFFFD b\uFFFD\uFFFD"},   // invalid bytes
      {"\xff", "\uFFFD"},
      {"ǅ", "ǆ"},
  };
  for (const auto& [entree, cle] : cas) { EXPECT_EQ(CleDeRappel(entree), cle) << entree; }
}

TEST(CleDeRappel, LeRegistreEstLaTableDeReference) {
  // The SQL twin translates with these two strings; the registry must be the same pairs in the same order.
  std::string sources, cibles;
  std::set<char32_t> vues;
  for (const auto& p : registreDiacritiques) {
    AjouterUTF8(sources, p.Lettre);
    AjouterUTF8(cibles, p.Base);
    EXPECT_TRUE(vues.insert(p.Lettre).second);
    EXPECT_EQ(MinusculeUnicode(p.Lettre), p.Lettre) << "only lower-case letters";
  }
  EXPECT_EQ(sources, "àáâãäåçèéêëìíîïñòóôõöùúûüýÿāăąćĉċčďēĕėęěĝğġģĥĩīĭįĵķĺļľńņňōŏőŕŗřśŝşšţťũūŭůűųŵŷźżž");
  EXPECT_EQ(cibles, "aaaaaaceeeeiiiinooooouuuuyyaaaccccdeeeeegggghiiiijklllnnnooorrrssssttuuuuuuwyzzz");
}

TEST(NormaliserEmail, RogneEtMetEnMinuscules) {
  const std::pair<std::string_view, std::string_view> cas[] = {
      {"  Alice.Martin+Salsa@Example.FR \n", "alice.martin+salsa@example.fr"},
      {"\u00a0ÉLODIE@exemple.fr\u3000", "élodie@exemple.fr"},  // accents stay
      {"a b@c.d", "a b@c.d"},                                  // inner space is not this function's business
      {"   ", ""},
      {"", ""},
      {"X\xffY@Z", "x\uFFFDy@z"},
  };
  for (const auto& [entree, attendu] : cas) { EXPECT_EQ(NormaliserEmail(entree), attendu) << entree; }
}

TEST(Utf8, CasseSimple) {
  const std::pair<char32_t, char32_t> minuscules[] = {
      {U'A', U'a'}, {U'z', U'z'}, {U'É', U'é'}, {U'Þ', U'þ'}, {U'×', U'×'}, {U'Ÿ', U'ÿ'}, {U'Ā', U'ā'},
      {U'Ł', U'ł'}, {U'Ǆ', U'ǆ'}, {U'Ω', U'ω'}, {U'Ж', U'ж'}, {U'Ё', U'ё'}, {U'Ա', U'ա'}, {U'Ａ', U'ａ'},
      {U'Ⅻ', U'ⅻ'}, {U'ẞ', U'ß'}, {U'K', U'k'} /* Kelvin sign */, {U'𐐀', U'𐐨'}, {U'1', U'1'},
  };
  for (const auto& [c, m] : minuscules) { EXPECT_EQ(MinusculeUnicode(c), m) << static_cast<std::uint32_t>(c); }
  EXPECT_EQ(MajusculeUnicode(U'é'), U'É');
  EXPECT_EQ(MajusculeUnicode(U'ÿ'), U'Ÿ');
  EXPECT_EQ(MajusculeUnicode(U'ß'), U'ß');
  EXPECT_EQ(MajusculeUnicode(U'ſ'), U'S');
  EXPECT_EQ(MajusculeUnicode(U'ω'), U'Ω');
}

TEST(Utf8, DecodageOctetParOctetDesSequencesInvalides) {
  struct Cas {
    std::string_view octets;
    std::u32string points;
  };
  const Cas cas[] = {
      {"a\xc3\xa9", U"aé"},
      {"\xf0\x9f\x95\xba", U"🕺"},
      {"\xc3", U"\uFFFD"},
      {"\xc3(", U"\uFFFD("},
      {"\xe2\x82(", U"\uFFFD\uFFFD("},
      {"\xc0\x80", U"\uFFFD\uFFFD"},          // overlong
      {"\xe0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xed\xb0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xef\xbf\xbd", U"\uFFFD"},
  };
  for (const auto& c : cas) {
    std::u32string lus;
    for (std::size_t i = 0; i < c.octets.size();) {
      PointDeCode p = LirePointDeCode(c.octets, i);
      lus.push_back(p.Valeur);
      i += p.Octets;
    }
    EXPECT_EQ(lus, c.points) << c.octets;
  }
  EXPECT_TRUE(UTF8Valide("été \xef\xbf\xbd"));
  EXPECT_FALSE(UTF8Valide("\xed\xa0\x80"));
}

TEST(Utf8, CouperAUneFrontiereDeCaractere) {
  struct Cas {
    std::string_view entree;
    std::size_t max;
    std::string_view attendu;
  };
  const Cas cas[] = {
      {"Mozilla/5.0", 200, "Mozilla/5.0"},
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"", 10, ""},
      {"aé", 2, "a"},            // é is two bytes: it does not fit in the second one
      {"aé", 3, "aé"},
      {"a🕺", 4, "a"},
      {"a🕺", 5, "a🕺"},
      {"a\nb\tc\x7f", 100, "a\uFFFDb\uFFFDc\uFFFD"},  // control characters
      {"a\u0085b", 100, "a\uFFFDb"},                  // C1 control
      {"a\xff", 100, "a\uFFFD"},
      {"ab\xff", 4, "ab"},      // the replacement takes three bytes
      {"ab\xff", 5, "ab\uFFFD"},
      {"abc", 0, ""},
  };
  for (const auto& c : cas) {
    std::string coupe = CouperUTF8(c.entree, c.max);
    EXPECT_EQ(coupe, c.attendu) << c.entree << " / " << c.max;
    EXPECT_LE(coupe.size(), c.max);
    EXPECT_TRUE(UTF8Valide(coupe));
  }
  std::string long_(300, 'x');
  long_.replace(199, 2, "é");  // a two-byte letter across the 200-byte mark
  EXPECT_EQ(CouperUTF8(long_, 200), std::string(199, 'x'));
}

TEST(Utf8, Rogner) {
  EXPECT_EQ(RognerEspaces(" \t\u00a0a b\u2029\n"), "a b");
  EXPECT_EQ(RognerEspaces("\xff "), "\xff");
  EXPECT_EQ(RognerEspaces(" \u3000 "), "");
}

}  // namespace
