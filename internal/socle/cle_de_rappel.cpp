/*
 * Builds the key in one pass: each code point is tested as a blank, lower-cased, stripped of its
 * accent and written back as UTF-8.
 */
#include "internal/socle/cle_de_rappel.hpp"

#include <unordered_map>

#include "internal/socle/utf8.hpp"

namespace {

const std::unordered_map<char32_t, char32_t>& tableDiacritiques() {
  static const std::unordered_map<char32_t, char32_t> table = [] {
    std::unordered_map<char32_t, char32_t> t;
    for (const PaireDiacritique& p : registreDiacritiques) { t.emplace(p.Lettre, p.Base); }
    return t;
  }();
  return table;
}

}  // namespace

std::string CleDeRappel(std::string_view s) {
  const auto& table = tableDiacritiques();
  std::string cle;
  cle.reserve(s.size());
  bool espace = false;
  for (std::size_t i = 0; i < s.size();) {
    PointDeCode p = LirePointDeCode(s, i);
    i += p.Octets;
    if (p.Valide && EspaceUnicode(p.Valeur)) {
      // Only remembered here and written before the next letter, so that outer blanks vanish: "  É
      // a " gives "e a".
      espace = true;
      continue;
    }
    // Lower case comes first because the table holds lower-case letters only.
    char32_t c = MinusculeUnicode(p.Valeur);
    if (auto t = table.find(c); t != table.end()) { c = t->second; }
    if (espace && !cle.empty()) { cle.push_back(' '); }
    espace = false;
    AjouterUTF8(cle, c);
  }
  return cle;
}
