#include "internal/socle/texte.hpp"

#include <fmt/core.h>

#include "internal/socle/utf8.hpp"

namespace {

// The longest part of a value a quoted text keeps, in bytes of the value.
constexpr std::size_t kQuoterOctetsMax = 512;

struct Plage {
  char32_t debut = 0;
  char32_t fin = 0;
};

// Format characters (soft hyphen, zero-width and direction marks, the byte order mark...), private
// use areas and the noncharacters: present in text, invisible or misleading when read.
constexpr Plage kInvisibles[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F},
    {0xE000, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

bool Visible(char32_t cp) {
  if (cp == U' ') { return true; }
  if (ControleUnicode(cp) || EspaceUnicode(cp)) { return false; }
  if ((cp & 0xFFFE) == 0xFFFE) { return false; }  // U+xFFFE and U+xFFFF of every plane
  for (const Plage& p : kInvisibles) {
    if (cp >= p.debut && cp <= p.fin) { return false; }
  }
  return true;
}

}  // namespace

std::string Quoter(std::string_view s) {
  // A value a client wrote may be as long as its body: one such line would weigh hundreds of
  // kilobytes in the journal. The cut falls before the first character that would pass the bound.
  std::size_t fin = 0;
  while (fin < s.size()) {
    const std::size_t suivant = fin + LirePointDeCode(s, fin).Octets;
    if (suivant > kQuoterOctetsMax) { break; }
    fin = suivant;
  }
  const bool coupe = fin < s.size();
  const std::size_t total = s.size();
  s = s.substr(0, fin);
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  for (std::size_t i = 0; i < s.size();) {
    const PointDeCode pc = LirePointDeCode(s, i);
    if (!pc.Valide) {
      q += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += pc.Octets;
      continue;
    }
    i += pc.Octets;
    const char32_t cp = pc.Valeur;
    switch (cp) {
      case U'"': q += "\\\""; continue;
      case U'\\': q += "\\\\"; continue;
      case U'\a': q += "\\a"; continue;
      case U'\b': q += "\\b"; continue;
      case U'\f': q += "\\f"; continue;
      case U'\n': q += "\\n"; continue;
      case U'\r': q += "\\r"; continue;
      case U'\t': q += "\\t"; continue;
      case U'\v': q += "\\v"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == 0x7F) {
      q += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else if (Visible(cp)) {
      AjouterUTF8(q, cp);
    } else if (cp < 0x10000) {
      q += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
      q += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
    }
  }
  q += '"';
  if (coupe) { q += fmt::format("… ({} octets en tout)", total); }
  return q;
}
