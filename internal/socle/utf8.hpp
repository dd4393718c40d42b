#pragma once
// UTF-8 walking with the replacement rule every text helper shares: a byte that does not start a
// valid sequence (truncated, overlong, surrogate, above U+10FFFF) stands for U+FFFD on its own.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kRemplacement = U'\uFFFD';

struct PointDeCode {
  char32_t Valeur = 0;
  std::size_t Octets = 0;  // bytes read: 1 for an invalid byte
  bool Valide = false;
};

// The code point starting at s[i] (i < s.size()).
PointDeCode LirePointDeCode(std::string_view s, std::size_t i);
void AjouterUTF8(std::string& sortie, char32_t cp);
bool UTF8Valide(std::string_view s);

// Unicode White_Space: tab to carriage return, space, U+0085, U+00A0 and the space separators.
bool EspaceUnicode(char32_t cp);
// Unicode simple case mappings (one code point to one code point).
char32_t MinusculeUnicode(char32_t cp);
char32_t MajusculeUnicode(char32_t cp);
// C0 controls, DEL and C1 controls.
bool ControleUnicode(char32_t cp);

// The whole text lowered; invalid bytes become U+FFFD.
std::string MinusculesUTF8(std::string_view s);
// The text without leading and trailing Unicode white space (invalid bytes are not white space).
std::string_view RognerEspaces(std::string_view s);
// At most maxOctets bytes, cut at a character boundary; invalid bytes and control characters
// become U+FFFD first, so the result is always valid UTF-8 that any header or column accepts.
std::string CouperUTF8(std::string_view s, std::size_t maxOctets);

