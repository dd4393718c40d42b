#include "internal/socle/bornes_texte.hpp"

#include "internal/socle/utf8.hpp"

std::size_t PointsDeCode(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += LirePointDeCode(s, i).Octets) { ++n; }
  return n;
}

bool DepasseBorne(std::string_view s, std::size_t borne) {
  // A code point is at most 4 bytes and at least 1: the byte count settles most texts at once.
  if (s.size() <= borne) { return false; }
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += LirePointDeCode(s, i).Octets) {
    if (++n > borne) { return true; }
  }
  return false;
}

std::string MessageBorne(std::string_view champ, std::size_t borne) {
  return std::string(champ) + " : " + std::to_string(borne) + " caractères au plus";
}

std::optional<std::string> TexteTropLong(std::initializer_list<BorneTexte> champs) {
  for (const BorneTexte& b : champs) {
    if (DepasseBorne(b.Texte, b.Max)) { return MessageBorne(b.Champ, b.Max); }
  }
  return std::nullopt;
}
