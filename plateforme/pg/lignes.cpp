#include "plateforme/pg/lignes.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>
#include <limits>
#include <stdexcept>

namespace pg {

class Resultat {
 public:
  explicit Resultat(PGresult* r) : r_(r) {}
  ~Resultat() { PQclear(r_); }
  Resultat(const Resultat&) = delete;
  Resultat& operator=(const Resultat&) = delete;
  PGresult* Brut() const { return r_; }

 private:
  PGresult* r_ = nullptr;
};

std::shared_ptr<const Resultat> AdopterResultat(::pg_result* r) { return std::make_shared<const Resultat>(r); }

namespace {

bool chiffres(std::string_view s, std::size_t& i, std::size_t min, std::size_t max, std::int64_t& v) {
  std::size_t debut = i;
  v = 0;
  while (i < s.size() && i - debut < max && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  return i - debut >= min;
}

bool lu(std::string_view s, std::size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

[[noreturn]] void illisible(std::string_view type, const char* texte) {
  throw std::invalid_argument(fmt::format("valeur PostgreSQL illisible comme {} : {}", type, texte));
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> LireInstant(std::string_view s) {
  using namespace std::chrono;
  using Point = system_clock::time_point;
  if (s == "infinity") { return Point::max(); }
  if (s == "-infinity") { return Point::min(); }
  std::size_t i = 0;
  std::int64_t an = 0, mois = 0, jour = 0, h = 0, mi = 0, se = 0, us = 0;
  if (!chiffres(s, i, 4, 9, an) || !lu(s, i, '-') || !chiffres(s, i, 2, 2, mois) || !lu(s, i, '-') ||
      !chiffres(s, i, 2, 2, jour)) {
    return std::nullopt;
  }
  std::int64_t decalage = 0;  // seconds east of UTC
  if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) {
    ++i;
    if (!chiffres(s, i, 2, 2, h) || !lu(s, i, ':') || !chiffres(s, i, 2, 2, mi) || !lu(s, i, ':') ||
        !chiffres(s, i, 2, 2, se)) {
      return std::nullopt;
    }
    if (lu(s, i, '.')) {
      std::size_t debut = i;
      std::int64_t frac = 0;
      if (!chiffres(s, i, 1, 6, frac)) { return std::nullopt; }
      for (std::size_t n = i - debut; n < 6; ++n) { frac *= 10; }
      us = frac;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; }  // beyond microseconds: dropped
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      int signe = s[i] == '-' ? -1 : 1;
      ++i;
      std::int64_t oh = 0, om = 0, os = 0;
      if (!chiffres(s, i, 2, 2, oh)) { return std::nullopt; }
      if (lu(s, i, ':') && !chiffres(s, i, 2, 2, om)) { return std::nullopt; }
      if (lu(s, i, ':') && !chiffres(s, i, 2, 2, os)) { return std::nullopt; }
      decalage = signe * (oh * 3600 + om * 60 + os);
    } else if (lu(s, i, 'Z')) {
      decalage = 0;
    }
  }
  if (s.substr(i) == " BC") {
    an = 1 - an;  // 1 BC is year 0 of the proleptic calendar
    i = s.size();
  }
  if (i != s.size()) { return std::nullopt; }
  year_month_day ymd{year{static_cast<int>(an)}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
  if (!ymd.ok() || h > 24 || mi > 59 || se > 60) { return std::nullopt; }
  // Counted in microseconds, which reach far beyond the clock's nanosecond range, then checked.
  std::int64_t total = sys_days{ymd}.time_since_epoch().count() * 86'400'000'000LL +
                       ((h * 60 + mi) * 60 + se - decalage) * 1'000'000LL + us;
  constexpr std::int64_t borne = std::numeric_limits<system_clock::rep>::max() / 1000;
  if (total >= borne || total <= -borne) { return std::nullopt; }
  return Point{duration_cast<system_clock::duration>(microseconds{total})};
}

std::optional<std::vector<std::optional<std::string>>> LireTableau(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '[') {  // explicit bounds "[0:2]={...}": the elements are what matter
    auto egal = s.find('=');
    if (egal == std::string_view::npos) { return std::nullopt; }
    i = egal + 1;
  }
  if (!lu(s, i, '{')) { return std::nullopt; }
  std::vector<std::optional<std::string>> elements;
  auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size() && blanc(s[i])) { ++i; }
  if (lu(s, i, '}')) { return i == s.size() ? std::optional(elements) : std::nullopt; }
  for (;;) {
    while (i < s.size() && blanc(s[i])) { ++i; }
    if (i >= s.size() || s[i] == '{') { return std::nullopt; }  // unterminated, or more than one dimension
    std::string e;
    bool cite = false;
    if (lu(s, i, '"')) {
      cite = true;
      for (;;) {
        if (i >= s.size()) { return std::nullopt; }
        char c = s[i++];
        if (c == '"') { break; }
        if (c == '\\') {
          if (i >= s.size()) { return std::nullopt; }
          c = s[i++];
        }
        e += c;
      }
      while (i < s.size() && blanc(s[i])) { ++i; }
    } else {
      std::size_t fin_utile = 0;
      while (i < s.size() && s[i] != ',' && s[i] != '}') {
        char c = s[i++];
        if (c == '\\') {
          if (i >= s.size()) { return std::nullopt; }
          e += s[i++];
          fin_utile = e.size();
          continue;
        }
        e += c;
        if (!blanc(c)) { fin_utile = e.size(); }
      }
      e.resize(fin_utile);
    }
    bool nul = !cite && e.size() == 4 && (e[0] | 0x20) == 'n' && (e[1] | 0x20) == 'u' && (e[2] | 0x20) == 'l' &&
               (e[3] | 0x20) == 'l';
    if (nul) {
      elements.emplace_back(std::nullopt);
    } else {
      elements.emplace_back(std::move(e));
    }
    if (lu(s, i, ',')) { continue; }
    if (lu(s, i, '}')) { break; }
    return std::nullopt;
  }
  if (i != s.size()) { return std::nullopt; }
  return elements;
}

const char* Ligne::brut(int col) const {
  PGresult* r = resultat_->Brut();
  if (col < 0 || col >= PQnfields(r) || ligne_ < 0 || ligne_ >= PQntuples(r)) {
    throw std::out_of_range(fmt::format("colonne {} de la ligne {} absente du résultat", col, ligne_));
  }
  if (PQgetisnull(r, ligne_, col)) { return nullptr; }
  return PQgetvalue(r, ligne_, col);
}

int Ligne::Colonne(std::string_view nom) const {
  // Quoted, so the name matches exactly instead of being folded to lower case.
  std::string cite = "\"";
  for (char c : nom) {
    if (c == '"') { cite += '"'; }
    cite += c;
  }
  cite += '"';
  int i = PQfnumber(resultat_->Brut(), cite.c_str());
  if (i < 0) { throw std::out_of_range(fmt::format("colonne « {} » absente du résultat", nom)); }
  return i;
}

bool Ligne::EstNul(int col) const { return brut(col) == nullptr; }

std::string Ligne::Texte(int col) const {
  const char* v = brut(col);
  return v ? std::string(v) : std::string();
}

std::optional<std::string> Ligne::TexteOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  return std::string(v);
}

std::optional<std::int64_t> Ligne::EntierOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  std::string_view s(v);
  std::int64_t n = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || fin != s.data() + s.size()) { illisible("entier", v); }
  return n;
}
std::int64_t Ligne::Entier(int col) const { return EntierOpt(col).value_or(0); }

std::optional<double> Ligne::ReelOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  std::string_view s(v);
  double d = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || fin != s.data() + s.size()) { illisible("réel", v); }
  return d;
}
double Ligne::Reel(int col) const { return ReelOpt(col).value_or(0); }

bool Ligne::Booleen(int col) const {
  const char* v = brut(col);
  if (!v) { return false; }
  std::string_view s(v);
  if (s == "t") { return true; }
  if (s == "f") { return false; }
  illisible("booléen", v);
}

std::optional<std::chrono::system_clock::time_point> Ligne::InstantOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  auto t = LireInstant(v);
  if (!t) { illisible("instant", v); }
  return t;
}
std::chrono::system_clock::time_point Ligne::Instant(int col) const {
  return InstantOpt(col).value_or(std::chrono::system_clock::time_point{});
}

std::vector<std::string> Ligne::TableauTexte(int col) const {
  const char* v = brut(col);
  if (!v) { return {}; }
  auto t = LireTableau(v);
  if (!t) { illisible("tableau", v); }
  std::vector<std::string> textes;
  textes.reserve(t->size());
  for (auto& e : *t) { textes.push_back(e.value_or("")); }
  return textes;
}

std::string Ligne::Uuid(int col) const { return Texte(col); }

Lignes::Lignes(std::shared_ptr<const Resultat> r) : resultat_(std::move(r)) {
  nombre_ = resultat_ ? PQntuples(resultat_->Brut()) : 0;
}

std::int64_t Lignes::Affectees() const {
  if (!resultat_) { return 0; }
  std::string_view s(PQcmdTuples(resultat_->Brut()));
  std::int64_t n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);  // empty for commands that count nothing: 0
  return n;
}

std::string Lignes::Commande() const { return resultat_ ? std::string(PQcmdStatus(resultat_->Brut())) : ""; }

}  // namespace pg
