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

}  // namespace
