#include "internal/socle/json_requete.hpp"

#include <fmt/core.h>

#include <boost/json.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/utf8.hpp"

namespace json = boost::json;

namespace lecture_json {

namespace {

std::string_view nomGenre(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "booléen";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: return "nombre";
    case json::kind::string: return "texte";
    case json::kind::array: return "tableau";
    case json::kind::object: return "objet";
  }
  return "?";
}

// Year 1 at midnight UTC, the time clients send for "no time": it reads as a record's time left
// unset, the absent time of the routes. The clock itself cannot carry year 1, and without this the
// whole body would be unreadable.
bool estLeTempsZero(std::string_view s) {
  constexpr std::string_view debut = "0001-01-01T00:00:00";
  if (!s.starts_with(debut)) { return false; }
  s.remove_prefix(debut.size());
  if (s.starts_with('.')) {
    s.remove_prefix(1);
    const std::size_t zeros = s.find_first_not_of('0');
    if (zeros == 0 || zeros == std::string_view::npos || zeros > 9) { return false; }
    s.remove_prefix(zeros);
  }
  return s == "Z" || s == "+00:00" || s == "-00:00";
}

std::unexpected<ErreurDecodage> attendu(std::string_view quoi, const json::value& v) {
  return Echec(fmt::format("{} attendu, reçu {}", quoi, nomGenre(v)));
}

// Only an integer literal fits an integer field: boost gives a double for any fraction or
// exponent ("1.0", "1e3") and for integers beyond 64 bits, and all of those are refused.
template <class Entier>
Resultat lireEntier(const json::value& v, Entier& cible) {
  if (v.is_null()) { return {}; }
  using Limites = std::numeric_limits<Entier>;
  if (v.is_int64()) {
    std::int64_t n = v.get_int64();
    if constexpr (Limites::is_signed) {
      if (n < static_cast<std::int64_t>(Limites::min()) || n > static_cast<std::int64_t>(Limites::max())) {
        return Echec(fmt::format("entier {} hors limites", n));
      }
    } else {
      if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(Limites::max())) {
        return Echec(fmt::format("entier {} hors limites", n));
      }
    }
    cible = static_cast<Entier>(n);
    return {};
  }
  if (v.is_uint64()) {
    std::uint64_t n = v.get_uint64();
    if (n > static_cast<std::uint64_t>(Limites::max())) { return Echec(fmt::format("entier {} hors limites", n)); }
    cible = static_cast<Entier>(n);
    return {};
  }
  if (v.is_double()) { return Echec("entier attendu, reçu un nombre à virgule ou à exposant"); }
  return attendu("entier", v);
}

// Field names compare folded: ASCII to upper case, other letters through lower then upper case.
std::string plier(std::string_view s) {
  std::string sortie;
  sortie.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      sortie.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    PointDeCode p = LirePointDeCode(s, i);
    AjouterUTF8(sortie, MajusculeUnicode(MinusculeUnicode(p.Valeur)));
    i += p.Octets;
  }
  return sortie;
}

}  // namespace

Resultat Lire(const json::value& v, std::string& cible) {
  if (v.is_null()) { return {}; }
  if (!v.is_string()) { return attendu("texte", v); }
  cible.assign(v.get_string().data(), v.get_string().size());
  return {};
}

Resultat Lire(const json::value& v, bool& cible) {
  if (v.is_null()) { return {}; }
  if (!v.is_bool()) { return attendu("booléen", v); }
  cible = v.get_bool();
  return {};
}

Resultat Lire(const json::value& v, signed char& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, short& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, int& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, long& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, long long& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, unsigned char& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, unsigned short& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, unsigned int& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, unsigned long& cible) { return lireEntier(v, cible); }
Resultat Lire(const json::value& v, unsigned long long& cible) { return lireEntier(v, cible); }

Resultat Lire(const json::value& v, double& cible) {
  if (v.is_null()) { return {}; }
  if (v.is_int64()) {
    cible = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    cible = static_cast<double>(v.get_uint64());
  } else if (v.is_double()) {
    // A literal beyond the double range parses as an infinity; it does not fit the field.
    if (!std::isfinite(v.get_double())) { return Echec("nombre hors limites"); }
    cible = v.get_double();
  } else {
    return attendu("nombre", v);
  }
  return {};
}

Resultat Lire(const json::value& v, Instant& cible) {
  if (v.is_null()) { return {}; }
  if (!v.is_string()) { return attendu("date RFC 3339", v); }
  if (estLeTempsZero(v.get_string())) {
    cible = Instant{};
    return {};
  }
  auto t = LireRFC3339(v.get_string());
  if (!t) { return Echec("date RFC 3339 invalide"); }
  cible = *t;
  return {};
}

Resultat Lire(const json::value& v, json::value& cible) {
  cible = v;
  return {};
}

bool EstNul(const json::value& v) { return v.is_null(); }
bool EstObjet(const json::value& v) { return v.is_object(); }

std::optional<std::size_t> TailleTableau(const json::value& v) {
  if (!v.is_array()) { return std::nullopt; }
  return v.get_array().size();
}

const json::value& Element(const json::value& v, std::size_t i) { return v.get_array()[i]; }
std::size_t TailleObjet(const json::value& v) { return v.get_object().size(); }
std::string_view CleObjet(const json::value& v, std::size_t i) { return v.get_object().begin()[i].key(); }
const json::value& ValeurObjet(const json::value& v, std::size_t i) { return v.get_object().begin()[i].value(); }

std::unexpected<ErreurDecodage> Echec(std::string_view description) {
  return std::unexpected(ErreurDecodage{std::string(description)});
}

std::unexpected<ErreurDecodage> Dans(std::string_view ou, ErreurDecodage e) {
  return std::unexpected(ErreurDecodage{fmt::format("clé \"{}\" : {}", ou, e.Description)});
}

std::unexpected<ErreurDecodage> DansElement(std::size_t i, ErreurDecodage e) {
  return std::unexpected(ErreurDecodage{fmt::format("élément {} : {}", i, e.Description)});
}

std::size_t TrouverChamp(std::string_view cle, const std::string_view* noms, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (noms[i] == cle) { return i; }
  }
  std::string pliee = plier(cle);
  for (std::size_t i = 0; i < n; ++i) {
    if (plier(noms[i]) == pliee) { return i; }
  }
  return n;
}

namespace {

// Whether any text of the value (a string or a key, at any depth) holds U+0000. PostgreSQL's text
// cuts there, so such a text would be stored as another one on one store than on the other.
bool ContientNul(const json::value& racine) {
  std::vector<const json::value*> pile{&racine};
  while (!pile.empty()) {
    const json::value* v = pile.back();
    pile.pop_back();
    if (v->is_string()) {
      if (std::string_view(v->get_string()).find('\0') != std::string_view::npos) { return true; }
    } else if (v->is_array()) {
      for (const json::value& e : v->get_array()) { pile.push_back(&e); }
    } else if (v->is_object()) {
      for (const auto& [cle, e] : v->get_object()) {
        if (cle.find('\0') != std::string_view::npos) { return true; }
        pile.push_back(&e);
      }
    }
  }
  return false;
}

}  // namespace

Resultat AnalyserPuisLire(std::string_view texte, void* cible, Resultat (*lire)(const json::value&, void*)) {
  json::parse_options options;
  options.max_depth = 10000;
  json::stream_parser analyseur({}, options);
  boost::system::error_code ec;
  // One value is read; what follows it is left unread, as a streaming decoder leaves it.
  analyseur.write_some(texte.data(), texte.size(), ec);
  if (!ec && !analyseur.done()) { analyseur.finish(ec); }
  if (ec) { return Echec(fmt::format("JSON illisible : {}", ec.message())); }
  json::value v = analyseur.release();
  if (ContientNul(v)) { return Echec("texte contenant U+0000"); }
  return lire(v, cible);
}

std::string_view CorpsDe(const Requete& r) { return r.Corps; }

}  // namespace lecture_json
