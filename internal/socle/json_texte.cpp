#include "internal/socle/json_texte.hpp"

#include <array>
#include <boost/json.hpp>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "internal/socle/utf8.hpp"

namespace json = boost::json;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// What each ASCII byte becomes, padded to eight bytes so that it is copied as one word whatever its
// length: the byte itself, or its escape. "<", ">" and "&" escaped so that a body pasted into HTML
// cannot open a tag or an entity.
struct Echappe {
  std::array<char, 8> octets{};
  std::uint8_t longueur = 1;
};
constexpr std::array<Echappe, 128> kEchappes = [] {
  std::array<Echappe, 128> t{};
  for (int c = 0; c < 128; ++c) {
    Echappe& e = t[c];
    e.octets[0] = static_cast<char>(c);
    auto court = [&e](char x) {
      e.octets[0] = '\\';
      e.octets[1] = x;
      e.longueur = 2;
    };
    switch (c) {
      case '"': court('"'); break;
      case '\\': court('\\'); break;
      case '\n': court('n'); break;
      case '\r': court('r'); break;
      case '\t': court('t'); break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          e.octets = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF], 0, 0};
          e.longueur = 6;
        }
    }
  }
  return t;
}();

// The ASCII that needs no escape, from the table above: copied by runs rather than byte by byte. A
// table: the test runs once per byte of every answer.
constexpr std::array<bool, 256> kSansEchappement = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) { t[c] = kEchappes[c].longueur == 1; }
  return t;
}();
bool SansEchappement(unsigned char c) { return kSansEchappement[c]; }

// The escapes are written through a pointer into room made for the worst case (six bytes for one
// byte read, and a word's slack), a stretch of the input at a time so that the room stays small:
// appended piece by piece, a text of "<" cost more in capacity checks than in the bytes themselves.
constexpr std::size_t kTroncon = 4096;  // input bytes per stretch
constexpr std::size_t kPireParOctet = 6;

char* ecrireOctets(char* o, const char* e, std::size_t n) {
  std::memcpy(o, e, n);
  return o + n;
}

void ecrireChaine(std::string& sortie, std::string_view s) {
  sortie.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t bout = std::min(s.size(), i + kTroncon);
    const std::size_t avant = sortie.size();
    // A code point that starts before `bout` may end past it: its output is at most six bytes, which
    // its first byte's room already holds.
    sortie.resize_and_overwrite(avant + (bout - i) * kPireParOctet + 8, [&](char* d, std::size_t) noexcept {
      char* o = d + avant;
      while (i < bout) {
        std::size_t fin = i;
        while (fin < bout && SansEchappement(static_cast<unsigned char>(s[fin]))) { ++fin; }
        if (fin > i) {
          o = ecrireOctets(o, s.data() + i, fin - i);
          i = fin;
          continue;
        }
        while (i < bout && static_cast<unsigned char>(s[i]) < 0x80 &&
               !SansEchappement(static_cast<unsigned char>(s[i]))) {
          const Echappe& e = kEchappes[static_cast<unsigned char>(s[i++])];
          std::memcpy(o, e.octets.data(), e.octets.size());
          o += e.longueur;
        }
        if (i >= bout || static_cast<unsigned char>(s[i]) < 0x80) { continue; }
        PointDeCode p = LirePointDeCode(s, i);
        if (!p.Valide) {
          o = ecrireOctets(o, "\\ufffd", 6);
        } else if (p.Valeur == 0x2028 || p.Valeur == 0x2029) {
          // Line separators end a line in JavaScript source: a body used as a script must stay one line.
          o = ecrireOctets(o, p.Valeur == 0x2028 ? "\\u2028" : "\\u2029", 6);
        } else {
          o = ecrireOctets(o, s.data() + i, p.Octets);
        }
        i += p.Octets;
      }
      return static_cast<std::size_t>(o - d);
    });
  }
  sortie.push_back('"');
}

// Shortest digits that read back to the same double, without exponent for 1e-6 <= |x| < 1e21.
void ecrireReel(std::string& sortie, double x) {
  if (!std::isfinite(x)) {
    sortie += "null";
    return;
  }
  char tampon[64];
  auto fin = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::scientific).ptr;
  std::string_view sci(tampon, static_cast<std::size_t>(fin - tampon));  // "-1.2345e+20"
  double a = std::fabs(x);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // One exponent digit where to_chars pads to two: "1e-07" is written "1e-7".
    std::size_t e = sci.find('e');
    std::string_view exposant = sci.substr(e + 2);
    sortie.append(sci.substr(0, e + 2));
    if (exposant.size() == 2 && exposant[0] == '0' && sci[e + 1] == '-') { exposant.remove_prefix(1); }
    sortie.append(exposant);
    return;
  }
  bool negatif = sci.front() == '-';
  if (negatif) { sci.remove_prefix(1); }
  std::size_t e = sci.find('e');
  std::string chiffres;
  for (char c : sci.substr(0, e)) {
    if (c != '.') { chiffres.push_back(c); }
  }
  int exposant = 0;
  std::string_view texteExposant = sci.substr(e + 1);
  if (texteExposant.front() == '+') { texteExposant.remove_prefix(1); }
  std::from_chars(texteExposant.data(), texteExposant.data() + texteExposant.size(), exposant);
  if (negatif) { sortie.push_back('-'); }
  if (exposant < 0) {
    sortie += "0.";
    sortie.append(static_cast<std::size_t>(-exposant - 1), '0');
    sortie += chiffres;
    return;
  }
  auto entiers = static_cast<std::size_t>(exposant) + 1;
  if (chiffres.size() <= entiers) {
    sortie += chiffres;
    sortie.append(entiers - chiffres.size(), '0');
    return;
  }
  sortie.append(chiffres, 0, entiers);
  sortie.push_back('.');
  sortie.append(chiffres, entiers);
}

void ecrire(std::string& sortie, const json::value& v);

void ecrireTableau(std::string& sortie, const json::array& a) {
  sortie.push_back('[');
  bool premier = true;
  for (const json::value& e : a) {
    if (!premier) { sortie.push_back(','); }
    premier = false;
    ecrire(sortie, e);
  }
  sortie.push_back(']');
}

void ecrireObjet(std::string& sortie, const json::object& o) {
  sortie.push_back('{');
  bool premier = true;
  for (const json::key_value_pair& kv : o) {
    if (!premier) { sortie.push_back(','); }
    premier = false;
    ecrireChaine(sortie, kv.key());
    sortie.push_back(':');
    ecrire(sortie, kv.value());
  }
  sortie.push_back('}');
}

template <class Entier>
void ecrireEntier(std::string& sortie, Entier n) {
  char tampon[24];
  auto fin = std::to_chars(tampon, tampon + sizeof tampon, n).ptr;
  sortie.append(tampon, static_cast<std::size_t>(fin - tampon));
}

void ecrire(std::string& sortie, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: sortie += "null"; return;
    case json::kind::bool_: sortie += v.get_bool() ? "true" : "false"; return;
    case json::kind::int64: ecrireEntier(sortie, v.get_int64()); return;
    case json::kind::uint64: ecrireEntier(sortie, v.get_uint64()); return;
    case json::kind::double_: ecrireReel(sortie, v.get_double()); return;
    case json::kind::string: ecrireChaine(sortie, v.get_string()); return;
    case json::kind::array: ecrireTableau(sortie, v.get_array()); return;
    case json::kind::object: ecrireObjet(sortie, v.get_object()); return;
  }
}

// Writes the time at p (at most 40 bytes) and gives the end of what it wrote.
char* ecrireTemps(char* p, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Split into whole seconds and the fraction in plain integers: the day that starts the clock's
  // span lies before its first nanosecond, so a day floor taken in nanoseconds would overflow.
  const std::int64_t total = time_point_cast<nanoseconds>(t).time_since_epoch().count();
  std::int64_t secondesTotales = total / 1'000'000'000;
  std::int64_t reste = total % 1'000'000'000;
  if (reste < 0) {
    reste += 1'000'000'000;
    --secondesTotales;
  }
  const sys_seconds instant{seconds{secondesTotales}};
  const auto jour = floor<days>(instant);
  year_month_day date{jour};
  hh_mm_ss heure{instant - jour};
  // Every view writes several times: digits are placed by hand rather than through a format string.
  auto deux = [&](unsigned v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  // Nanoseconds in 64 bits span the years 1677 to 2262: always four digits.
  const auto an = static_cast<unsigned>(static_cast<int>(date.year()));
  deux(an / 100);
  deux(an % 100);
  *p++ = '-';
  deux(static_cast<unsigned>(date.month()));
  *p++ = '-';
  deux(static_cast<unsigned>(date.day()));
  *p++ = 'T';
  deux(static_cast<unsigned>(heure.hours().count()));
  *p++ = ':';
  deux(static_cast<unsigned>(heure.minutes().count()));
  *p++ = ':';
  deux(static_cast<unsigned>(heure.seconds().count()));
  auto fraction = static_cast<std::uint32_t>(reste);
  if (fraction != 0) {
    char chiffres[9];
    for (int i = 8; i >= 0; --i, fraction /= 10) { chiffres[i] = static_cast<char>('0' + fraction % 10); }
    int n = 9;
    while (chiffres[n - 1] == '0') { --n; }
    *p++ = '.';
    for (int i = 0; i < n; ++i) { *p++ = chiffres[i]; }
  }
  *p++ = 'Z';
  return p;
}

}  // namespace

void AjouterChaineJSON(std::string& sortie, std::string_view s) { ecrireChaine(sortie, s); }
void AjouterReelJSON(std::string& sortie, double x) { ecrireReel(sortie, x); }
void AjouterEntierJSON(std::string& sortie, std::int64_t n) { ecrireEntier(sortie, n); }
void AjouterJSON(std::string& sortie, const json::value& v) { ecrire(sortie, v); }
void AjouterJSON(std::string& sortie, const json::object& o) { ecrireObjet(sortie, o); }
void AjouterJSON(std::string& sortie, const json::array& a) { ecrireTableau(sortie, a); }
char* EcrireTempsRFC3339(char* p, std::chrono::system_clock::time_point t) { return ecrireTemps(p, t); }
