/*
 * Draws random bytes, hashes, compares, and converts raw bytes to and from hexadecimal and Base64.
 * Raw bytes travel in std::string and may contain NUL, so sizes are always taken from the string
 * and not from a terminator. NouveauSecret and Sha256Hex are just the raw functions passed through
 * EncoderHex. The decoders answer nullopt on malformed text and an empty string on empty text, two
 * results a caller must tell apart.
 */
#include "internal/socle/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <climits>

#include "internal/socle/journal.hpp"

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kAlphabetStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kAlphabetURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool estURL(Base64 v) { return v == Base64::URL || v == Base64::URLSansRemplissage; }
bool avecRemplissage(Base64 v) { return v == Base64::Standard || v == Base64::URL; }

// Gives -1 for a non-digit, outside the range 0 to 15, so the caller can test the sign.
int valeurHex(char c) {
  if (c >= '0' && c <= '9') { return c - '0'; }
  if (c >= 'a' && c <= 'f') { return c - 'a' + 10; }
  if (c >= 'A' && c <= 'F') { return c - 'A' + 10; }
  return -1;
}

}  // namespace

std::string OctetsAleatoires(std::size_t n) {
  std::string octets(n, '\0');
  std::size_t fait = 0;
  while (fait < n) {
    // RAND_bytes takes its length as an int, so a request beyond INT_MAX is filled in several
    // pieces.
    int morceau = static_cast<int>(std::min<std::size_t>(n - fait, INT_MAX));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(octets.data() + fait), morceau) != 1) {
      char detail[256];
      ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
      JournalFatal("source aléatoire indisponible : {}", detail);
    }
    fait += static_cast<std::size_t>(morceau);
  }
  return octets;
}

std::string NouveauSecret() { return EncoderHex(OctetsAleatoires(16)); }

std::string Sha256(std::string_view donnees) {
  std::string condensat(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(donnees.data()), donnees.size(),
         reinterpret_cast<unsigned char*>(condensat.data()));
  return condensat;
}

std::string Sha256Hex(std::string_view donnees) { return EncoderHex(Sha256(donnees)); }

std::string EncoderHex(std::string_view octets) {
  std::string texte;
  texte.reserve(octets.size() * 2);
  for (char c : octets) {
    auto o = static_cast<unsigned char>(c);
    texte.push_back(kHex[o >> 4]);
    texte.push_back(kHex[o & 0xF]);
  }
  return texte;
}

std::optional<std::string> DecoderHex(std::string_view texte) {
  // An even length also guarantees that texte[i + 1] exists in the loop.
  if (texte.size() % 2 != 0) { return std::nullopt; }
  std::string octets;
  octets.reserve(texte.size() / 2);
  for (std::size_t i = 0; i < texte.size(); i += 2) {
    int haut = valeurHex(texte[i]);
    int bas = valeurHex(texte[i + 1]);
    if (haut < 0 || bas < 0) { return std::nullopt; }
    // The first digit is the high nibble: "4D" gives 4 << 4 | 13, which is 0x4D.
    octets.push_back(static_cast<char>(haut << 4 | bas));
  }
  return octets;
}

bool EgalEnTempsConstant(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads a.size() bytes from both sides, so the lengths must be equal before the
  // call.
  if (a.size() != b.size()) { return false; }
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string EncoderBase64(std::string_view octets, Base64 variante) {
  std::string_view alphabet = estURL(variante) ? kAlphabetURL : kAlphabetStandard;
  std::string texte;
  // Four characters for each group of three bytes begun: 4 bytes reserve 8. Without padding this
  // is an upper bound.
  texte.reserve((octets.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto octet = [&](std::size_t k) { return static_cast<unsigned char>(octets[k]); };
  for (; i + 3 <= octets.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes from the top: "Man" is 0x4D616E,
    // indexes 19, 22, 5 and 46, written "TWFu".
    unsigned bloc = octet(i) << 16 | octet(i + 1) << 8 | octet(i + 2);
    for (int decalage : {18, 12, 6, 0}) { texte.push_back(alphabet[bloc >> decalage & 0x3F]); }
  }
  std::size_t reste = octets.size() - i;
  if (reste > 0) {
    // The missing bytes count as zero bits. One byte 0x4D gives indexes 19 and 16, "TQ", and the
    // padded variants add "==" to complete the group of four.
    unsigned bloc = octet(i) << 16 | (reste == 2 ? octet(i + 1) << 8 : 0);
    texte.push_back(alphabet[bloc >> 18 & 0x3F]);
    texte.push_back(alphabet[bloc >> 12 & 0x3F]);
    if (reste == 2) { texte.push_back(alphabet[bloc >> 6 & 0x3F]); }
    if (avecRemplissage(variante)) { texte.append(3 - reste, '='); }
  }
  return texte;
}

std::optional<std::string> DecoderBase64(std::string_view texte, Base64 variante) {
  std::string_view alphabet = estURL(variante) ? kAlphabetURL : kAlphabetStandard;
  if (avecRemplissage(variante)) {
    if (texte.size() % 4 != 0) { return std::nullopt; }
    std::size_t egal = 0;
    // At most two "=" are removed. One left over, or one in an unpadded variant, is not in the
    // alphabet and is refused in the loop.
    while (egal < 2 && egal < texte.size() && texte[texte.size() - 1 - egal] == '=') { ++egal; }
    texte.remove_suffix(egal);
  }
  // A lone last character holds six bits: not even one byte.
  if (texte.size() % 4 == 1) { return std::nullopt; }
  std::string octets;
  octets.reserve(texte.size() * 3 / 4);
  unsigned bloc = 0;
  int bits = 0;
  for (char c : texte) {
    std::size_t v = alphabet.find(c);
    if (v == std::string_view::npos) { return std::nullopt; }
    // At most 12 bits are still useful here, so the mask discards only bits already written out
    // and keeps the value small on long texts.
    bloc = (bloc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    // A byte leaves as soon as eight bits are waiting. For "TQ" the second character brings the
    // count to 12; shifting 1232 right by 4 gives back 0x4D.
    if (bits >= 8) {
      bits -= 8;
      octets.push_back(static_cast<char>(bloc >> bits & 0xFF));
    }
  }
  return octets;
}
