#include "internal/solo/carnets_perso.hpp"

#include "internal/socle/utf8.hpp"

namespace solo {

namespace {

bool chiffres(std::string_view s, int& valeur) {
  valeur = 0;
  for (char c : s) {
    if (c < '0' || c > '9') { return false; }
    valeur = valeur * 10 + (c - '0');
  }
  return true;
}

// The days an instant of the system clock can hold at its precision; a day beyond would wrap.
constexpr int kPremiereAnnee = 1678;
constexpr int kDerniereAnnee = 2261;

}  // namespace

std::expected<std::optional<std::chrono::system_clock::time_point>, Erreur> dateOuNil(std::string_view s) {
  using namespace std::chrono;
  const std::string_view t = RognerEspaces(s);
  if (t.empty()) { return std::nullopt; }
  int an = 0, mois = 0, jour = 0;
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !chiffres(t.substr(0, 4), an) ||
      !chiffres(t.substr(5, 2), mois) || !chiffres(t.substr(8, 2), jour)) {
    return std::unexpected(Erreur("date attendue au format AAAA-MM-JJ"));
  }
  const year_month_day date{year{an}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
  if (!date.ok() || an < kPremiereAnnee || an > kDerniereAnnee) {
    return std::unexpected(Erreur("date impossible"));
  }
  return time_point_cast<system_clock::duration>(sys_days{date});
}

}  // namespace solo
