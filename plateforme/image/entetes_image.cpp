/*
 * Finds the pixel width and height near the start of a JPEG or PNG without decoding any pixels.
 * FormeDepuisEntete looks at the leading bytes and hands the whole view to FormeJPEG or FormePNG,
 * which check the signature again and so can also be called directly. The JPEG path walks from
 * segment to segment by their lengths until it meets a start of frame, while the PNG path reads
 * fixed offsets in the first chunk. Failures leave through refus as an error message, and calls
 * share nothing but constant tables.
 */
#include "plateforme/image/entetes_image.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace plateforme {

namespace {

constexpr std::string_view kSignaturePNG{"\x89PNG\r\n\x1a\n", 8};

std::unexpected<Erreur> refus(std::string message) { return std::unexpected(Erreur(std::move(message))); }

// Big-endian reads; callers have checked that the bytes are there.
std::uint32_t lire16(std::string_view o, std::size_t i) {
  // The casts to unsigned char matter where plain char is signed: 0xD8 would otherwise widen to
  // 0xFFFFFFD8 and spoil the high bits.
  return (std::uint32_t{static_cast<unsigned char>(o[i])} << 8) | static_cast<unsigned char>(o[i + 1]);
}
std::uint32_t lire32(std::string_view o, std::size_t i) { return (lire16(o, i) << 16) | lire16(o, i + 2); }

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool debutDeTrame(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
// Markers that carry no length.
bool autonome(unsigned char m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }

// Remainder of each byte value under the reflected CRC-32 polynomial, so that crc32 can advance a
// whole byte per lookup. kCRC has it computed at compile time.
constexpr std::array<std::uint32_t, 256> tableCRC() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) { c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }
    t[n] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kCRC = tableCRC();

std::uint32_t crc32(std::string_view o) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (char x : o) { c = kCRC[(c ^ static_cast<unsigned char>(x)) & 0xFF] ^ (c >> 8); }
  return c ^ 0xFFFFFFFFu;
}

// The bit depths each colour type allows.
bool profondeurValide(unsigned type, unsigned profondeur) {
  switch (type) {
    case 0: return profondeur == 1 || profondeur == 2 || profondeur == 4 || profondeur == 8 || profondeur == 16;
    case 3: return profondeur == 1 || profondeur == 2 || profondeur == 4 || profondeur == 8;
    case 2:
    case 4:
    case 6: return profondeur == 8 || profondeur == 16;
    default: return false;
  }
}

}  // namespace

std::expected<FormeImage, Erreur> FormeJPEG(std::string_view o) {
  if (o.size() < 2 || static_cast<unsigned char>(o[0]) != 0xFF || static_cast<unsigned char>(o[1]) != 0xD8) {
    return refus("JPEG sans marqueur de début d'image");
  }
  std::size_t i = 2;
  // At the top of each turn, i stands where a marker must begin.
  for (;;) {
    if (i >= o.size()) { return refus("JPEG tronqué avant la trame"); }
    if (static_cast<unsigned char>(o[i]) != 0xFF) { return refus("JPEG : octet hors segment"); }
    // Any number of fill bytes may precede a marker.
    while (i < o.size() && static_cast<unsigned char>(o[i]) == 0xFF) { ++i; }
    if (i >= o.size()) { return refus("JPEG tronqué avant la trame"); }
    const auto m = static_cast<unsigned char>(o[i]);
    ++i;
    if (autonome(m)) { continue; }
    // Past a start of scan come compressed data that carry no segment length, so the walk could
    // not go on.
    if (m == 0xD9 || m == 0xDA) { return refus("JPEG sans trame avant ses données"); }
    if (o.size() - i < 2) { return refus("JPEG tronqué dans un segment"); }
    const std::uint32_t longueur = lire16(o, i);  // counts its own two bytes
    if (longueur < 2) { return refus("JPEG : segment de longueur nulle"); }
    // Comparing with the bytes left, rather than adding to i, cannot wrap. It also covers the
    // frame reads below and keeps i within the view after the jump.
    if (o.size() - i < longueur) { return refus("JPEG tronqué dans un segment"); }
    if (debutDeTrame(m)) {
      // Precision (1 byte), height (2), width (2), component count (1).
      if (longueur < 8) { return refus("JPEG : trame trop courte"); }
      // i is still on the length field, so height sits 2 + 1 bytes further. The bytes 00 11 08 01
      // E0 02 80 give a height of 480 and a width of 640.
      const std::uint32_t hauteur = lire16(o, i + 3);
      const std::uint32_t largeur = lire16(o, i + 5);
      if (hauteur == 0) { return refus("JPEG : hauteur renvoyée à plus tard (DNL)"); }
      if (largeur == 0) { return refus("JPEG : largeur nulle"); }
      return FormeImage{largeur, hauteur};
    }
    // The length includes its own two bytes: with i at 4 and a length of 16, the next marker is
    // expected at 20.
    i += longueur;
  }
}

std::expected<FormeImage, Erreur> FormePNG(std::string_view o) {
  if (!o.starts_with(kSignaturePNG)) { return refus("PNG sans signature"); }
  // Length, type, 13 bytes of IHDR, CRC.
  constexpr std::size_t kFinIHDR = 8 + 4 + 4 + 13 + 4;
  // Sixteen bytes cover the signature, the chunk length and its type, enough for the next two
  // checks to name the precise refusal.
  if (o.size() < 16) { return refus("PNG tronqué avant son premier bloc"); }
  if (o.substr(12, 4) != "IHDR") { return refus("PNG dont le premier bloc n'est pas IHDR"); }
  if (lire32(o, 8) != 13) { return refus("PNG : IHDR d'une longueur autre que 13"); }
  if (o.size() < kFinIHDR) { return refus("PNG tronqué dans IHDR"); }
  // The CRC covers the type and the 13 data bytes, offsets 12 to 28, but not the length field; it
  // is stored right after them, at 29.
  if (crc32(o.substr(12, 4 + 13)) != lire32(o, 29)) { return refus("PNG : somme de contrôle d'IHDR fausse"); }
  const std::uint32_t largeur = lire32(o, 16);
  const std::uint32_t hauteur = lire32(o, 20);
  if (largeur == 0 || hauteur == 0 || largeur > 0x7FFFFFFFu || hauteur > 0x7FFFFFFFu) {
    return refus("PNG : dimensions hors de 1 à 2^31-1");
  }
  // The depth is at offset 24 and the colour type at 25, the reverse of the parameter order.
  if (!profondeurValide(static_cast<unsigned char>(o[25]), static_cast<unsigned char>(o[24]))) {
    return refus("PNG : profondeur et type de couleur incompatibles");
  }
  return FormeImage{largeur, hauteur};
}

std::expected<FormeImage, Erreur> FormeDepuisEntete(std::string_view o) {
  if (o.size() >= 2 && static_cast<unsigned char>(o[0]) == 0xFF && static_cast<unsigned char>(o[1]) == 0xD8) {
    return FormeJPEG(o);
  }
  if (o.starts_with(kSignaturePNG)) { return FormePNG(o); }
  if (o.size() >= 12 && o.substr(0, 4) == "RIFF" && o.substr(8, 4) == "WEBP") {
    return refus("format WebP, dont l'en-tête n'est pas lu");
  }
  return refus("format d'image non reconnu (JPEG et PNG seulement)");
}

}  // namespace plateforme
