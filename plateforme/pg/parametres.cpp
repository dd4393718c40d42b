#include "plateforme/pg/parametres.hpp"

#include <fmt/format.h>

#include <cmath>

namespace pg {

Parametre EnParametre(std::string_view v) { return std::string(v); }
Parametre EnParametre(const std::string& v) { return v; }
Parametre EnParametre(const char* v) {
  if (v == nullptr) { return std::nullopt; }
  return std::string(v);
}
Parametre EnParametre(bool v) { return std::string(v ? "true" : "false"); }
Parametre EnParametre(std::nullopt_t) { return std::nullopt; }

Parametre EnParametre(double v) {
  // PostgreSQL's spellings; fmt would write "inf" and "nan", which float8 refuses.
  if (std::isnan(v)) { return std::string("NaN"); }
  if (std::isinf(v)) { return std::string(v > 0 ? "Infinity" : "-Infinity"); }
  return fmt::format("{}", v);  // shortest text that reads back to the same double
}

Parametre EnParametre(std::chrono::system_clock::time_point v) {
  using namespace std::chrono;
  // The clock's extremes stand for PostgreSQL's infinities, so they survive a round trip.
  if (v == system_clock::time_point::max()) { return std::string("infinity"); }
  if (v == system_clock::time_point::min()) { return std::string("-infinity"); }
  auto us = floor<microseconds>(v);
  auto jour = floor<days>(us);
  year_month_day ymd{jour};
  hh_mm_ss hms{us - jour};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::string LitteralTableau(const std::vector<Parametre>& elements) {
  std::string s = "{";
  bool premier = true;
  for (const Parametre& e : elements) {
    if (!premier) { s += ','; }
    premier = false;
    if (!e) {
      s += "NULL";
      continue;
    }
    // Always quoted: an unquoted element would turn "NULL", "" or " a " into something else.
    s += '"';
    for (char c : *e) {
      if (c == '"' || c == '\\') { s += '\\'; }
      s += c;
    }
    s += '"';
  }
  s += '}';
  return s;
}

std::string Expression::Ecrire(std::string_view place) const {
  std::string e;
  std::string_view reste = gabarit_;
  for (auto i = reste.find("{}"); i != std::string_view::npos; i = reste.find("{}")) {
    e.append(reste.substr(0, i)).append(place);
    reste.remove_prefix(i + 2);
  }
  return e.append(reste);
}

}  // namespace pg
