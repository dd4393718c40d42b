/*
 * Turns JSON values into text, puts object keys in order, and converts times to and from RFC 3339.
 * The encoders only collect what AjouterJSON appends and sort nothing, so any reordering has to
 * happen before they are called. Reading a time checks the fixed-width fields first, then the
 * optional fraction, the offset and the clock's range; a failure at any step gives nullopt.
 */
#include "internal/socle/json.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <utility>
#include <vector>

#include "internal/socle/json_texte.hpp"

namespace json = boost::json;

namespace {

// Accepts exactly n ASCII digits from debut, with no sign or space. On failure valeur may hold a
// partial number, so it counts only after true.
bool chiffres(std::string_view s, std::size_t debut, std::size_t n, int& valeur) {
  if (debut + n > s.size()) { return false; }
  valeur = 0;
  for (std::size_t i = debut; i < debut + n; ++i) {
    if (s[i] < '0' || s[i] > '9') { return false; }
    valeur = valeur * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string EncoderJSON(const json::value& v) {
  std::string sortie;
  AjouterJSON(sortie, v);
  return sortie;
}

std::string EncoderJSON(const json::object& o) {
  std::string sortie;
  AjouterJSON(sortie, o);
  return sortie;
}

std::string EncoderJSON(const json::array& a) {
  std::string sortie;
  AjouterJSON(sortie, a);
  return sortie;
}

void TrierCles(json::object& o) {
  auto parCle = [](const json::key_value_pair& a, const json::key_value_pair& b) { return a.key() < b.key(); };
  // Views built in key order are only checked; the others are rebuilt once, values moved, not copied.
  if (std::is_sorted(o.begin(), o.end(), parCle)) { return; }
  // Pointers are sorted because key_value_pair cannot be assigned. They point into o, which must
  // stay unchanged until the values are moved out.
  std::vector<json::key_value_pair*> ordre;
  ordre.reserve(o.size());
  for (json::key_value_pair& kv : o) { ordre.push_back(&kv); }
  std::sort(ordre.begin(), ordre.end(), [&](const auto* a, const auto* b) { return parCle(*a, *b); });
  // Sharing o's storage lets the values and the finished object be moved; with different storage
  // Boost.JSON would copy them.
  json::object triee(o.storage());
  triee.reserve(o.size());
  for (json::key_value_pair* kv : ordre) { triee.emplace(kv->key(), std::move(kv->value())); }
  o = std::move(triee);
}

void TrierPartout(json::value& v) {
  if (auto* o = v.if_object()) {
    // Sorting comes before the descent because it may rebuild the object, which would invalidate
    // references to its values.
    TrierCles(*o);
    for (auto& kv : *o) { TrierPartout(kv.value()); }
  } else if (auto* a = v.if_array()) {
    for (auto& e : *a) { TrierPartout(e); }
  }
}

std::string TempsRFC3339(std::chrono::system_clock::time_point t) {
  char tampon[40];
  return std::string(tampon, static_cast<std::size_t>(EcrireTempsRFC3339(tampon, t) - tampon));
}

std::optional<std::chrono::system_clock::time_point> LireRFC3339(std::string_view s) {
  using namespace std::chrono;
  int an = 0, mois = 0, jourMois = 0, h = 0, mi = 0, se = 0;
  // The size test precedes the direct indexing: 19 is the length of "2006-01-02T15:04:05".
  if (!chiffres(s, 0, 4, an) || s.size() < 19 || s[4] != '-' || !chiffres(s, 5, 2, mois) || s[7] != '-' ||
      !chiffres(s, 8, 2, jourMois) || s[10] != 'T' || !chiffres(s, 11, 2, h) || s[13] != ':' ||
      !chiffres(s, 14, 2, mi) || s[16] != ':' || !chiffres(s, 17, 2, se)) {
    return std::nullopt;
  }
  if (h > 23 || mi > 59 || se > 59) { return std::nullopt; }
  year_month_day date{year{an}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jourMois)}};
  // Refuses dates the calendar lacks, such as month 13 or 30 February.
  if (!date.ok()) { return std::nullopt; }
  std::size_t i = 19;
  nanoseconds fraction{0};
  if (i < s.size() && s[i] == '.') {
    std::size_t debut = ++i;
    std::int64_t valeur = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Past nine digits the text is refused anyway; stopping there keeps the sum from overflowing.
      if (i - debut == 9) { return std::nullopt; }
      valeur = valeur * 10 + (s[i++] - '0');
    }
    std::size_t n = i - debut;
    if (n == 0) { return std::nullopt; }
    // Scales to nanoseconds: ".25" gives 25 with n = 2, and seven multiplications make 250000000.
    for (std::size_t k = n; k < 9; ++k) { valeur *= 10; }
    fraction = nanoseconds{valeur};
  }
  minutes decalage{0};
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int dh = 0, dm = 0;
    if (!chiffres(s, i + 1, 2, dh) || i + 3 >= s.size() || s[i + 3] != ':' || !chiffres(s, i + 4, 2, dm)) {
      return std::nullopt;
    }
    if (dh > 23 || dm > 59) { return std::nullopt; }
    // The offset is subtracted below to reach UTC: 10:00:00+02:00 becomes 08:00:00.
    decalage = hours{dh} + minutes{dm};
    if (s[i] == '-') { decalage = -decalage; }
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) { return std::nullopt; }
  // The clock counts nanoseconds in 64 bits, from about 1678 to 2262: a time outside that span
  // would overflow on conversion, so it does not read, like any other malformed time.
  const sys_seconds secondes = sys_days{date} + hours{h} + minutes{mi} + seconds{se} - decalage;
  constexpr sys_seconds premiere = ceil<seconds>(system_clock::time_point::min());
  // One second is held back because the fraction is added after this check and could pass the
  // maximum.
  constexpr sys_seconds derniere = floor<seconds>(system_clock::time_point::max()) - seconds{1};
  if (secondes < premiere || secondes > derniere) { return std::nullopt; }
  return time_point_cast<system_clock::duration>(secondes) + fraction;
}

json::value NilSiZero(std::int64_t n) {
  if (n == 0) { return nullptr; }
  return n;
}

// Only an empty optional gives null; the epoch itself is still written as text.
json::value TempsOuNul(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) { return nullptr; }
  return json::string(TempsRFC3339(*t));
}
