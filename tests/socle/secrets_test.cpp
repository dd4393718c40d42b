// Random secrets, digests and encodings, against published answers where there are some.
#include "internal/socle/secrets.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the secret, digest, hexadecimal and Base64 helpers, by known answers where the result is
// fixed and by shape and uniqueness where it is random. Encoders and decoders are tested as pairs:
// what one writes the other must read back, and malformed text must give no value rather than a
// partial one. Byte strings holding a NUL are built with an explicit length, since a bare literal
// would stop there.
bool hexMinuscule(std::string_view s) {
  // An empty text passes as well, so the caller asserts the size first.
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(Secrets, NouveauSecretEst32ChiffresHexaTiresAuHasard) {
  // The set drops duplicates, so 200 entries at the end mean that no two draws were equal.
  std::set<std::string> vus;
  for (int i = 0; i < 200; ++i) {
    std::string s = NouveauSecret();
    ASSERT_EQ(s.size(), 32u);
    ASSERT_TRUE(hexMinuscule(s)) << s;
    vus.insert(s);
  }
  EXPECT_EQ(vus.size(), 200u);
  EXPECT_EQ(OctetsAleatoires(0), "");
  EXPECT_EQ(OctetsAleatoires(1000).size(), 1000u);
}

TEST(Secrets, Sha256ReponsesConnues) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a block, so
  // a second block is hashed.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256("abc").size(), 32u);
}

TEST(Secrets, Hexadecimal) {
  EXPECT_EQ(EncoderHex(std::string_view("\x00\x0a\xff\x7f", 4)), "000aff7f");
  // Both cases are read, though the encoder writes lower case only.
  EXPECT_EQ(DecoderHex("000AfF7f"), std::string("\x00\x0a\xff\x7f", 4));
  for (std::string_view refuse : {"0", "0g", "zz", " 00"}) { EXPECT_FALSE(DecoderHex(refuse)) << refuse; }
  // Empty text is a value, the empty string, and not a refusal.
  EXPECT_EQ(DecoderHex(""), "");
}

TEST(Secrets, ComparaisonEnTempsConstant) {
  EXPECT_TRUE(EgalEnTempsConstant("", ""));
  EXPECT_TRUE(EgalEnTempsConstant("jeton", "jeton"));
  EXPECT_FALSE(EgalEnTempsConstant("jeton", "jetoN"));
  EXPECT_FALSE(EgalEnTempsConstant("jeton", "jeto"));
  EXPECT_FALSE(EgalEnTempsConstant("", "x"));
  // The strings differ only after the NUL, so a comparison that stopped there would call them
  // equal.
  EXPECT_FALSE(EgalEnTempsConstant(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

TEST(Base64, VecteursDeLaNorme) {
  const std::pair<std::string_view, std::string_view> vecteurs[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [clair, code] : vecteurs) {
    EXPECT_EQ(EncoderBase64(clair), code);
    EXPECT_EQ(DecoderBase64(code), clair);
    // Without a '=' find gives npos and substr keeps the whole code.
    std::string sans(code.substr(0, code.find('=')));
    EXPECT_EQ(EncoderBase64(clair, Base64::StandardSansRemplissage), sans);
    EXPECT_EQ(DecoderBase64(sans, Base64::StandardSansRemplissage), clair);
  }
}

TEST(Base64, AlphabetsEtRemplissageStricts) {
  // These 24 bits split into 62, 63, 62, 63, the two values on which the standard and URL
  // alphabets differ.
  const std::string octets("\xfb\xff\xbf", 3);
  EXPECT_EQ(EncoderBase64(octets), "+/+/");
  EXPECT_EQ(EncoderBase64(octets, Base64::URL), "-_-_");
  EXPECT_EQ(EncoderBase64("\xfb\xff", Base64::URL), "-_8=");
  EXPECT_EQ(EncoderBase64("\xfb\xff", Base64::URLSansRemplissage), "-_8");
  EXPECT_EQ(DecoderBase64("-_8", Base64::URLSansRemplissage), "\xfb\xff");
  struct Refus {
    std::string_view texte;
    Base64 variante;
  };
  const Refus refus[] = {
      {"-_8=", Base64::Standard},          {"+/8=", Base64::URL},
      {"Zg", Base64::Standard},            {"Zg==", Base64::StandardSansRemplissage},
      {"Zg=", Base64::Standard},           {"Z===", Base64::Standard},
      {"Z", Base64::StandardSansRemplissage}, {"Zm9v\n", Base64::Standard},
      {"Zm 9v", Base64::Standard},         {"====", Base64::Standard},
      {"Zg==Zg==", Base64::Standard},
  };
  for (const auto& r : refus) { EXPECT_FALSE(DecoderBase64(r.texte, r.variante)) << r.texte; }
  std::string tout;
  for (int i = 0; i < 256; ++i) { tout.push_back(static_cast<char>(i)); }
  for (Base64 v : {Base64::Standard, Base64::StandardSansRemplissage, Base64::URL, Base64::URLSansRemplissage}) {
    for (std::size_t n = 0; n < 6; ++n) {
      // Runs from the last 6 bytes to the last 11, so each remainder modulo 3, hence each padding
      // length, comes up twice.
      std::string morceau = tout.substr(250 - n);
      EXPECT_EQ(DecoderBase64(EncoderBase64(morceau, v), v), morceau);
    }
  }
}

}  // namespace
