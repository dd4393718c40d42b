#include "racine/transverse/limite_de_lot.hpp"

#include <algorithm>
#include <string>

#include "internal/socle/http.hpp"
#include "internal/socle/refus.hpp"

std::expected<int, Refus> limiteDeLot(const Requete& r, int defaut, int plafond) {
  const std::string brut = r.ParametreRequete("limite");
  if (brut.empty()) { return defaut; }
  std::string_view chiffres = brut;
  bool negatif = false;
  if (chiffres.front() == '+' || chiffres.front() == '-') {
    negatif = chiffres.front() == '-';
    chiffres.remove_prefix(1);
  }
  const bool entier = !chiffres.empty() && std::all_of(chiffres.begin(), chiffres.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  const bool nul = entier && std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c == '0'; });
  if (!entier || negatif || nul) { return std::unexpected(Refus{400, "limite doit être un entier positif"}); }
  // Compared as digits: any length, no overflow.
  chiffres.remove_prefix(std::min(chiffres.find_first_not_of('0'), chiffres.size()));
  if (chiffres.size() > 9) { return plafond; }
  return std::min(std::stoi(std::string(chiffres)), plafond);
}
