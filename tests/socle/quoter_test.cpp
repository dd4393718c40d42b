#include "internal/socle/texte.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Quoter, UneLigneLisibleQuelQueSoitLeTexte) {
  const std::pair<std::string, std::string> cas[] = {
      {"", "\"\""},
      {"Bienvenue", "\"Bienvenue\""},
      {"Vérifiez « ça » 💃", "\"Vérifiez « ça » 💃\""},
      {"dit \"oui\" \\ non", "\"dit \\\"oui\\\" \\\\ non\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {"\a\b\f\v", "\"\\a\\b\\f\\v\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\""},
      {"caf\xe9", "\"caf\\xe9\""},           // an invalid byte stays visible as such
      {"\xc3", "\"\\xc3\""},                  // a truncated sequence
      {"\xc2\x85", "\"\\u0085\""},            // C1 control
      {"a\xc2\xa0z", "\"a\\u00a0z\""},        // no-break space: not the plain space
      {"\xe2\x80\x8b", "\"\\u200b\""},        // zero-width space
      {"\xe2\x80\xae", "\"\\u202e\""},        // right-to-left override
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // private use, above the basic plane
  };
  for (const auto& [texte, attendu] : cas) { EXPECT_EQ(Quoter(texte), attendu) << attendu; }
}

// A value as long as a request body must not make a log line of the same size: the quoted part
// keeps at most 512 bytes of the value and never splits a character.
TEST(Quoter, UneLongueValeurEstCoupeeA512OctetsSurUneFrontiereDeCaractere) {
  struct Cas {
    std::string valeur;
    std::string garde;  // what stands between the quotes
  };
  const std::string a512(512, 'a');
  const Cas cas[] = {
      {a512, a512},
      {a512 + "b", a512},
      {std::string(511, 'a') + "é", std::string(511, 'a')},        // 2 bytes: 513 would split it
      {std::string(510, 'a') + "é" + "z", std::string(510, 'a') + "é"},
      {std::string(509, 'a') + "💃", std::string(509, 'a')},       // 4 bytes
      {std::string(300000, 'x'), std::string(512, 'x')},
  };
  for (const Cas& c : cas) {
    const std::string q = Quoter(c.valeur);
    const bool coupe = c.garde.size() < c.valeur.size();
    const std::string attendu =
        "\"" + c.garde + "\"" + (coupe ? "… (" + std::to_string(c.valeur.size()) + " octets en tout)" : "");
    EXPECT_EQ(q, attendu) << c.valeur.size();
  }
  // An escaped value is cut on its own bytes, so its line stays bounded too.
  const std::string q = Quoter(std::string(1000, '\n'));
  EXPECT_EQ(q.substr(0, 5), "\"\\n\\n");
  EXPECT_EQ(q.size(), 2 + 512 * 2 + std::string("… (1000 octets en tout)").size());
}

}  // namespace
