/*
 * Byte-wise comparison, lower-casing and trimming that depend on no locale and share no state; the
 * two trimmers return a view into the caller's text, so their result lives only as long as that
 * text does.
 */
#include "internal/socle/ascii.hpp"

#include <algorithm>

namespace {

char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// Both views know their size, so texts of different lengths are unequal before a byte is compared.
bool EgalSansCasse(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return minuscule(x) == minuscule(y); });
}

std::string MinusculesASCII(std::string_view s) {
  std::string m(s);
  for (char& c : m) { c = minuscule(c); }
  return m;
}

std::string_view RognerASCII(std::string_view s) {
  while (!s.empty() && blanc(s.front())) { s.remove_prefix(1); }
  while (!s.empty() && blanc(s.back())) { s.remove_suffix(1); }
  return s;
}

std::string_view RognerEspacesHTTP(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) { s.remove_prefix(1); }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) { s.remove_suffix(1); }
  return s;
}
