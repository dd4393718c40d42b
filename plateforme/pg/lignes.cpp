/*
 * Turns libpq results into C++ values. Rows share one Resultat, and the column readers of Ligne go
 * through brut, which checks the position and reports NULL, then through binaire, which tells
 * whether the column came in binary format. Binary values are decoded from big-endian bytes
 * according to their type OID; the others are parsed from PostgreSQL's text. LireInstant and
 * LireTableau do that parsing for instants and arrays and answer bad input with an empty optional,
 * which the column readers turn into an exception.
 */
#include "plateforme/pg/lignes.hpp"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <bit>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace pg {

// Sole owner of a PGresult, cleared on destruction. Copying is deleted because two owners would
// clear the same result twice. The pointers that brut returns lead into this memory, so they last
// only as long as some shared_ptr keeps the object alive.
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

// Takes ownership of r: the caller must not call PQclear on it afterwards.
std::shared_ptr<const Resultat> AdopterResultat(::pg_result* r) { return std::make_shared<const Resultat>(r); }

namespace {

// Reads at most max digits into v, moving i past them, and succeeds if there were at least min. A
// further digit is left in place for the caller's next test to reject. On failure i and v may
// already have changed, so callers give up rather than try another reading.
bool chiffres(std::string_view s, std::size_t& i, std::size_t min, std::size_t max, std::int64_t& v) {
  std::size_t debut = i;
  v = 0;
  while (i < s.size() && i - debut < max && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  return i - debut >= min;
}

// Moves past c only when it comes next; otherwise i stays put, which lets callers probe for
// optional separators.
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

// The types of pg_type that binary columns are read as (their OIDs are fixed in every database).
constexpr unsigned kBool = 16, kNom = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kTexte = 25, kFloat4 = 700,
                   kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kTimestamp = 1114, kTimestamptz = 1184,
                   kUuid = 2950;
// Types made by an extension (citext) come after the built-in ones; those read here send their text.
constexpr unsigned kPremierTypeNonIntegre = 16384;

// A logic_error, where illisible throws invalid_argument: here the column's type or size does not
// suit the reader that was called.
[[noreturn]] void binaireIllisible(std::string_view comme, unsigned type, std::size_t taille) {
  throw std::logic_error(fmt::format("colonne binaire de type {} ({} octets) illisible comme {}", type, taille, comme));
}

// Binary values are big-endian.
std::uint64_t grandBout(std::string_view o) {
  std::uint64_t v = 0;
  for (char c : o) { v = (v << 8) | static_cast<unsigned char>(c); }
  return v;
}
// Type and size must both match. The narrowing casts restore the sign before widening: an int2
// sent as FF FF becomes -1, not 65535.
std::int64_t entierBinaire(std::string_view o, unsigned type) {
  if (type == kInt8 && o.size() == 8) { return static_cast<std::int64_t>(grandBout(o)); }
  if (type == kInt4 && o.size() == 4) { return static_cast<std::int32_t>(grandBout(o)); }
  if (type == kInt2 && o.size() == 2) { return static_cast<std::int16_t>(grandBout(o)); }
  binaireIllisible("entier", type, o.size());
}

// A page of the gallery reads a few hundred identifiers: each is written in place into its final
// length, not appended character by character.
std::string uuidTexte(std::string_view o) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t(36, '-');
  std::size_t j = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // The string starts as 36 dashes, and j steps over one before bytes 4, 6, 8 and 10, leaving
    // those at positions 8, 13, 18 and 23. Byte 4 therefore lands at positions 9 and 10.
    if (i == 4 || i == 6 || i == 8 || i == 10) { ++j; }
    const auto c = static_cast<unsigned char>(o[i]);
    t[j++] = kHex[c >> 4];
    t[j++] = kHex[c & 15];
  }
  return t;
}

// Text types are copied byte for byte, and so is any type numbered 16384 or above, without further
// check. Only extension types whose binary form is their text can therefore be read this way.
std::string texteBinaire(std::string_view o, unsigned type) {
  if (type == kUuid && o.size() == 16) { return uuidTexte(o); }
  if (type == kTexte || type == kVarchar || type == kBpchar || type == kNom || type >= kPremierTypeNonIntegre) {
    return std::string(o);
  }
  binaireIllisible("texte", type, o.size());
}

// Microseconds since 2000-01-01 UTC, the infinities at the ends of int64, read to what LireInstant
// reads from the same value written as text, out-of-range instants refused the same way.
std::optional<std::chrono::system_clock::time_point> instantBinaire(std::string_view o, unsigned type) {
  using namespace std::chrono;
  using Point = system_clock::time_point;
  if ((type != kTimestamptz && type != kTimestamp) || o.size() != 8) { binaireIllisible("instant", type, o.size()); }
  const auto us = static_cast<std::int64_t>(grandBout(o));
  // The infinities must be recognised before the range check, which would refuse them.
  if (us == std::numeric_limits<std::int64_t>::max()) { return Point::max(); }
  if (us == std::numeric_limits<std::int64_t>::min()) { return Point::min(); }
  constexpr std::int64_t k2000 = 946'684'800'000'000LL;  // 2000-01-01 in microseconds since 1970
  constexpr std::int64_t borne = std::numeric_limits<system_clock::rep>::max() / 1000;
  // The epoch shift is moved to the constant side, because us + k2000 could overflow for values
  // near the ends of int64. Once past this line, both the addition and the conversion to the
  // clock's unit fit.
  if (us >= borne - k2000 || us <= -borne - k2000) { return std::nullopt; }
  return Point{duration_cast<system_clock::duration>(microseconds{us + k2000})};
}

// A one-dimension binary array: f(element or nullopt for NULL, element type) for each element.
template <class F>
void parcourirTableau(std::string_view o, F&& f) {
  // Reads the next four bytes as a signed integer and advances i, throwing if fewer remain.
  auto mot = [&o](std::size_t& i) {
    if (i + 4 > o.size()) { throw std::logic_error("tableau binaire tronqué"); }
    const auto v = static_cast<std::int32_t>(grandBout(o.substr(i, 4)));
    i += 4;
    return v;
  };
  // The header holds the dimension count, a NULL flag and the element type, then the element count
  // and lower bound; each element follows its own length, negative for NULL. The text array
  // {ab,NULL} reads as 1, 1, 25, 2, 1, then 2 and "ab", then -1. An empty array has zero
  // dimensions and ends after the third word.
  std::size_t i = 0;
  const std::int32_t dimensions = mot(i);
  mot(i);  // whether it holds a NULL
  const auto type = static_cast<unsigned>(mot(i));
  if (dimensions == 0) { return; }
  if (dimensions != 1) { throw std::logic_error("tableau binaire de plus d'une dimension"); }
  const std::int32_t n = mot(i);
  mot(i);  // lower bound
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t taille = mot(i);
    if (taille < 0) {
      f(std::optional<std::string_view>(), type);
      continue;
    }
    if (i + static_cast<std::size_t>(taille) > o.size()) { throw std::logic_error("tableau binaire tronqué"); }
    f(std::optional<std::string_view>(o.substr(i, static_cast<std::size_t>(taille))), type);
    i += static_cast<std::size_t>(taille);
  }
}

}  // namespace

// Reads ISO-style dates and timestamps. Without a time the instant is midnight, and without an
// offset it is taken as UTC. Malformed text, leftover characters and impossible dates give
// nullopt.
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
      // Scales the digits read up to microseconds: ".5" gives 5, multiplied by ten five times to
      // make 500000.
      for (std::size_t n = i - debut; n < 6; ++n) { frac *= 10; }
      us = frac;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; }  // beyond microseconds: dropped
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      // The sign applies to the whole offset, minutes and seconds included: "-03:30" is -(3 * 3600
      // + 30 * 60) = -12600 seconds.
      int signe = s[i] == '-' ? -1 : 1;
      ++i;
      std::int64_t oh = 0, om = 0, os = 0;
      if (!chiffres(s, i, 2, 2, oh)) { return std::nullopt; }
      if (lu(s, i, ':') && !chiffres(s, i, 2, 2, om)) { return std::nullopt; }
      if (lu(s, i, ':') && !chiffres(s, i, 2, 2, os)) { return std::nullopt; }
      // An offset east of UTC is positive and is subtracted in the total below, so 12:00:00+02
      // becomes 10:00 UTC.
      decalage = signe * (oh * 3600 + om * 60 + os);
    } else if (lu(s, i, 'Z')) {
      decalage = 0;
    }
  }
  // The era comes last in the text, after any offset, and must be consumed before the check for
  // leftovers. 44 BC becomes year -43.
  if (s.substr(i) == " BC") {
    an = 1 - an;  // 1 BC is year 0 of the proleptic calendar
    i = s.size();
  }
  if (i != s.size()) { return std::nullopt; }
  year_month_day ymd{year{static_cast<int>(an)}, month{static_cast<unsigned>(mois)}, day{static_cast<unsigned>(jour)}};
  // Hour 24 and second 60 pass on purpose of the sum below, which carries them over: 2024-03-01
  // 24:00:00 becomes midnight on 2024-03-02.
  if (!ymd.ok() || h > 24 || mi > 59 || se > 60) { return std::nullopt; }
  // Counted in microseconds, which reach far beyond the clock's nanosecond range, then checked.
  std::int64_t total = sys_days{ymd}.time_since_epoch().count() * 86'400'000'000LL +
                       ((h * 60 + mi) * 60 + se - decalage) * 1'000'000LL + us;
  constexpr std::int64_t borne = std::numeric_limits<system_clock::rep>::max() / 1000;
  if (total >= borne || total <= -borne) { return std::nullopt; }
  return Point{duration_cast<system_clock::duration>(microseconds{total})};
}

// Reads a one-dimension array literal. The outer optional is empty when the text is malformed, an
// inner one when the element is NULL: {a,"b,c",NULL,"NULL"} gives a, then b,c, then no value, then
// the four-letter text NULL.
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
  // An empty array has to leave here, since the loop below takes for granted that an element comes
  // next and would read {} as one empty string.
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
        // A backslash makes the next character literal, so an escaped quote does not close the
        // element.
        if (c == '\\') {
          if (i >= s.size()) { return std::nullopt; }
          c = s[i++];
        }
        e += c;
      }
      while (i < s.size() && blanc(s[i])) { ++i; }
    } else {
      // Length of e up to its last character that counts. Blanks inside an unquoted element stay
      // and trailing ones are cut, unless escaped: "a b  " before a comma gives "a b".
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
    // Only an unquoted NULL, in any letter case, means no value. Setting bit 0x20 folds ASCII
    // capitals to lower case.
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

// Returns the value's bytes inside the shared result, or nullptr for SQL NULL. Rows and columns
// count from 0. The position is checked first because libpq would report a bad one as NULL, and a
// wrong column number would pass for missing data.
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
    // A quote within the name is doubled, as in an SQL identifier: a"b is looked up as "a""b".
    if (c == '"') { cite += '"'; }
    cite += c;
  }
  cite += '"';
  int i = PQfnumber(resultat_->Brut(), cite.c_str());
  if (i < 0) { throw std::out_of_range(fmt::format("colonne « {} » absente du résultat", nom)); }
  return i;
}

// v must be the non-null pointer brut gave for the same column. An empty answer means the column
// came as text. The length is taken from libpq because binary values may contain zero bytes, and
// the view is valid only while the result lives.
std::optional<Ligne::Binaire> Ligne::binaire(int col, const char* v) const {
  PGresult* r = resultat_->Brut();
  if (PQfformat(r, col) != 1) { return std::nullopt; }
  return Binaire{.octets = std::string_view(v, static_cast<std::size_t>(PQgetlength(r, ligne_, col))),
                 .type = static_cast<unsigned>(PQftype(r, col))};
}

bool Ligne::EstNul(int col) const { return brut(col) == nullptr; }

// NULL reads as an empty string here, just as Entier and Reel give 0; callers who must tell them
// apart use the Opt form.
std::string Ligne::Texte(int col) const { return TexteOpt(col).value_or(std::string()); }

std::optional<std::string> Ligne::TexteOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  if (auto b = binaire(col, v)) { return texteBinaire(b->octets, b->type); }
  return std::string(v);
}

std::optional<std::int64_t> Ligne::EntierOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  if (auto b = binaire(col, v)) { return entierBinaire(b->octets, b->type); }
  std::string_view s(v);
  std::int64_t n = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be consumed: "12.5" stops at the point and throws rather than yielding 12,
  // as does a number too large for int64.
  if (ec != std::errc() || fin != s.data() + s.size()) { illisible("entier", v); }
  return n;
}
std::int64_t Ligne::Entier(int col) const { return EntierOpt(col).value_or(0); }

std::optional<double> Ligne::ReelOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  if (auto b = binaire(col, v)) {
    if (b->type == kFloat8 && b->octets.size() == 8) { return std::bit_cast<double>(grandBout(b->octets)); }
    if (b->type == kFloat4 && b->octets.size() == 4) {
      // The text of a real is its shortest decimal, which reads to the double nearest to it, not
      // to the float's own value: read through that decimal, both formats give one double.
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(grandBout(b->octets)));
      char tampon[32];
      auto fin = std::to_chars(tampon, tampon + sizeof tampon, f).ptr;
      double d = 0;
      std::from_chars(tampon, fin, d);
      return d;
    }
    // Other binary columns must be integers, or entierBinaire throws. Beyond 2^53 the double may
    // be rounded.
    return static_cast<double>(entierBinaire(b->octets, b->type));
  }
  std::string_view s(v);
  double d = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || fin != s.data() + s.size()) { illisible("réel", v); }
  return d;
}
double Ligne::Reel(int col) const { return ReelOpt(col).value_or(0); }

// NULL reads as false. In text, PostgreSQL writes a boolean as "t" or "f", and any other spelling
// throws.
bool Ligne::Booleen(int col) const {
  const char* v = brut(col);
  if (!v) { return false; }
  if (auto b = binaire(col, v)) {
    if (b->type != kBool || b->octets.size() != 1) { binaireIllisible("booléen", b->type, b->octets.size()); }
    return b->octets[0] != 0;
  }
  std::string_view s(v);
  if (s == "t") { return true; }
  if (s == "f") { return false; }
  illisible("booléen", v);
}

std::optional<std::chrono::system_clock::time_point> Ligne::InstantOpt(int col) const {
  const char* v = brut(col);
  if (!v) { return std::nullopt; }
  if (auto b = binaire(col, v)) {
    auto t = instantBinaire(b->octets, b->type);
    if (!t) { throw std::invalid_argument("instant PostgreSQL binaire hors de l'horloge"); }
    return t;
  }
  auto t = LireInstant(v);
  if (!t) { illisible("instant", v); }
  return t;
}
// NULL becomes the clock's epoch, which cannot be told from a stored 1970-01-01 00:00 UTC;
// InstantOpt keeps the difference.
std::chrono::system_clock::time_point Ligne::Instant(int col) const {
  return InstantOpt(col).value_or(std::chrono::system_clock::time_point{});
}

// A NULL array and an empty one both give an empty vector. A NULL element becomes an empty string
// instead of being skipped, so positions still match those of the array.
std::vector<std::string> Ligne::TableauTexte(int col) const {
  const char* v = brut(col);
  if (!v) { return {}; }
  std::vector<std::string> textes;
  if (auto b = binaire(col, v)) {
    parcourirTableau(b->octets, [&textes](std::optional<std::string_view> e, unsigned type) {
      textes.push_back(e ? texteBinaire(*e, type) : std::string());
    });
    return textes;
  }
  auto t = LireTableau(v);
  if (!t) { illisible("tableau", v); }
  textes.reserve(t->size());
  for (auto& e : *t) { textes.push_back(e.value_or("")); }
  return textes;
}

std::vector<std::chrono::system_clock::time_point> Ligne::TableauInstants(int col) const {
  const char* v = brut(col);
  if (!v) { return {}; }
  std::vector<std::chrono::system_clock::time_point> instants;
  // A NULL element and an unreadable one both arrive as an empty t, and nul separates them: the
  // first is stored as the epoch, the second throws.
  auto lire = [&instants](std::optional<std::chrono::system_clock::time_point> t, bool nul) {
    if (!nul && !t) { throw std::invalid_argument("instant PostgreSQL illisible dans un tableau"); }
    instants.push_back(t.value_or(std::chrono::system_clock::time_point{}));
  };
  if (auto b = binaire(col, v)) {
    parcourirTableau(b->octets, [&](std::optional<std::string_view> e, unsigned type) {
      lire(e ? instantBinaire(*e, type) : std::nullopt, !e);
    });
    return instants;
  }
  auto t = LireTableau(v);
  if (!t) { illisible("tableau", v); }
  for (auto& e : *t) { lire(e ? LireInstant(*e) : std::nullopt, !e); }
  return instants;
}

// Both formats give the same kind of text, since TexteOpt spells out a 16-byte binary uuid in its
// dashed form. NULL gives an empty string.
std::string Ligne::Uuid(int col) const { return Texte(col); }

// A null pointer is accepted and counts as zero rows. The count is read from resultat_ because r
// has already been moved from.
Lignes::Lignes(std::shared_ptr<const Resultat> r) : resultat_(std::move(r)) {
  nombre_ = resultat_ ? PQntuples(resultat_->Brut()) : 0;
}

// libpq gives the affected-row count as text, hence the parsing; a missing result also counts as
// 0.
std::int64_t Lignes::Affectees() const {
  if (!resultat_) { return 0; }
  std::string_view s(PQcmdTuples(resultat_->Brut()));
  std::int64_t n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);  // empty for commands that count nothing: 0
  return n;
}

// The command tag as the server sent it, such as "INSERT 0 1", or an empty string without a
// result.
std::string Lignes::Commande() const { return resultat_ ? std::string(PQcmdStatus(resultat_->Brut())) : ""; }

}  // namespace pg
