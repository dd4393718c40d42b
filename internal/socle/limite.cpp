/*
 * Parses the whole text with from_chars, after dropping the one leading '+' that from_chars would
 * refuse.
 */
#include "internal/socle/limite.hpp"

#include <charconv>
#include <limits>
#include <system_error>

std::optional<int> LireLimite(std::string_view texte) {
  std::string_view chiffres = texte;
  if (chiffres.starts_with('+')) {
    chiffres.remove_prefix(1);
    // from_chars reads a '-' itself: "+-5" is no number.
    if (chiffres.starts_with('-')) { return std::nullopt; }
  }
  int n = 0;
  auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), n);
  // Checked before overflow: "99999999999x" is out of range too, but must give no value.
  if (fin != chiffres.data() + chiffres.size()) { return std::nullopt; }
  if (erreur == std::errc::result_out_of_range) {
    return chiffres.starts_with('-') ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
  }
  // Reached by empty text or a lone "+", where fin already equals the end.
  if (erreur != std::errc()) { return std::nullopt; }
  return n;
}
