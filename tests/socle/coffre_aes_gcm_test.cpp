// The vault's key as the settings give it.
#include "internal/socle/coffre_aes_gcm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that a key text is accepted as 64 hexadecimal digits in either case, or as base64 with or
// without padding, when it gives exactly 32 bytes. Sixty-four letters "a" would also be base64,
// but for 48 bytes, so their acceptance shows that the hexadecimal reading counts. The last check
// compares the decoded bytes themselves, because the table only tells accepted from refused.
TEST(CleChiffrement, SeLitEnHexadecimalOuEnBase64DeTrenteDeuxOctets) {
  const std::string cle(32, '\x07');
  struct Cas {
    std::string texte;
    bool valide;
  };
  const Cas cas[] = {
      {std::string(64, 'a'), true},
      {std::string(64, 'A'), true},
      {"BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc=", true},  // standard, padded
      {"BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc", true},   // unpadded
      {"_____________________________________________w", false},  // 34 bytes
      {std::string(62, 'a'), false},                                // 31 bytes in hexadecimal
      {std::string(64, 'g'), false},
      {"BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBw==", false},  // 31 bytes
      {"", false},
      {"une phrase de passe assez longue pour faire illusion", false},
  };
  for (const Cas& c : cas) { EXPECT_EQ(CleAESDepuisTexte(c.texte).has_value(), c.valide) << c.texte; }
  EXPECT_EQ(CleAESDepuisTexte("BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc=").value(), cle);
}

}  // namespace
