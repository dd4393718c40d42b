// The ASCII rules: a case only for A to Z, white space only for the C0 blanks.
#include "internal/socle/ascii.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, EgalSansCasse) {
  struct Cas {
    std::string_view a, b;
    bool egal;
  };
  const Cas cas[] = {
      {"Content-Type", "content-type", true},
      {"BEARER", "bearer", true},
      {"", "", true},
      {"https", "http", false},   // a prefix is not the same text
      {"http", "https", false},
      {"@", "`", false},          // the bytes beside A and Z have no case
      {"[", "{", false},
      {"É", "é", false},          // only ASCII letters: UTF-8 bytes compare as they are
      {"\xC9", "\xE9", false},
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(EgalSansCasse(c.a, c.b), c.egal) << '"' << c.a << "\" ~ \"" << c.b << '"';
    EXPECT_EQ(EgalSansCasse(c.b, c.a), c.egal) << "symétrie : " << c.a;
  }
}

TEST(Ascii, MinusculesASCII) {
  struct Cas {
    std::string_view entree, minuscules;
  };
  const Cas cas[] = {
      {"Content-Type", "content-type"},
      {"AZaz09", "azaz09"},
      {"@[`{", "@[`{"},  // the bytes beside A and Z have no case
      {"ÉCOLE", "École"},  // only ASCII letters: the UTF-8 bytes of É stay
      {"\xC9\xD0", "\xC9\xD0"},  // nor do Latin-1 capitals, whatever the locale says of them
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
  };
  for (const Cas& c : cas) { EXPECT_EQ(MinusculesASCII(c.entree), c.minuscules) << '"' << c.entree << '"'; }
}

TEST(Ascii, RognerASCII) {
  struct Cas {
    std::string_view entree, rognee;
  };
  const Cas cas[] = {
      {"  valeur\t", "valeur"},
      {"\r\n\v\f x y \f\v\n\r", "x y"},  // the inner blanks stay
      {"", ""},
      {" \t\r\n", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is no ASCII blank
      {std::string_view("\0x\0", 3), std::string_view("\0x\0", 3)},
  };
  for (const Cas& c : cas) { EXPECT_EQ(RognerASCII(c.entree), c.rognee) << '"' << c.entree << '"'; }
}

TEST(Ascii, RognerEspacesHTTP) {
  struct Cas {
    std::string_view entree, rognee;
  };
  const Cas cas[] = {
      {" \t chunked\t ", "chunked"},
      {"a b", "a b"},
      {"\r x \n", "\r x \n"},  // CR and LF are no optional white space
      {"", ""},
      {" \t", ""},
  };
  for (const Cas& c : cas) { EXPECT_EQ(RognerEspacesHTTP(c.entree), c.rognee) << '"' << c.entree << '"'; }
}

}  // namespace
