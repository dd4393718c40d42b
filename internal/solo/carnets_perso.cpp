/*
 * Cuts the tag cloud into pages and reads days written as text. The first page comes with every
 * label of the cloud; later pages are asked by label and matched with fresh counts. Both stop at
 * the first tag the page bound refuses, so a page keeps the order it was given.
 */
#include "internal/solo/carnets_perso.hpp"

#include <utility>

#include "internal/socle/utf8.hpp"

namespace solo {

namespace {

// Accepts decimal digits only, so a sign or a space fails; "2024" goes 2, 20, 202, 2024. Callers
// pass two or four characters, which cannot overflow.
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

namespace {

std::int64_t octetsDe(const Etiquette& e) { return static_cast<std::int64_t>(e.Libelle.size()); }

}  // namespace

DebutDeListe<Etiquette> DebutDuNuage(std::vector<Etiquette> nuage, const BornePage& b) {
  DebutDeListe<Etiquette> d;
  d.IDs.reserve(nuage.size());
  // Labels are copied before the loop below moves the tags away.
  for (const Etiquette& e : nuage) { d.IDs.push_back(e.Libelle); }
  PageEnCours page(b);
  for (Etiquette& e : nuage) {
    if (!page.Prend(octetsDe(e))) { break; }
    d.Page.push_back(std::move(e));
  }
  return d;
}

std::vector<Etiquette> PageDuNuage(const std::vector<std::string>& libelles,
                                   const std::map<std::string, std::int64_t, std::less<>>& comptes,
                                   const BornePage& b) {
  std::vector<Etiquette> lues;
  PageEnCours page(b);
  for (const std::string& l : libelles) {
    auto n = comptes.find(l);
    // Skipped before the bound is asked, so a vanished tag takes no room on the page.
    if (n == comptes.end()) { continue; }
    Etiquette e{.Libelle = l, .Nb = n->second};
    if (!page.Prend(octetsDe(e))) { break; }
    lues.push_back(std::move(e));
  }
  return lues;
}

std::expected<std::optional<std::chrono::system_clock::time_point>, Erreur> dateOuNil(std::string_view s) {
  using namespace std::chrono;
  const std::string_view t = RognerEspaces(s);
  if (t.empty()) { return std::nullopt; }
  int an = 0, mois = 0, jour = 0;
  // The length is tested first, which keeps the indexes and slices inside the text: "2024-3-5" has
  // 8 characters and is refused here.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !chiffres(t.substr(0, 4), an) ||
      !chiffres(t.substr(5, 2), mois) || !chiffres(t.substr(8, 2), jour)) {
    return std::unexpected(Erreur("date attendue au format AAAA-MM-JJ"));
  }
  const year_month_day date{year{an}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
  // "2024-02-30" has the right shape but is no calendar day, and fails here.
  if (!date.ok() || an < kPremiereAnnee || an > kDerniereAnnee) {
    return std::unexpected(Erreur("date impossible"));
  }
  return time_point_cast<system_clock::duration>(sys_days{date});
}

}  // namespace solo
