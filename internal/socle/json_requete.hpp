#pragma once
// Reading a request body into a request record, declared field by field:
//
//   struct InscriptionReq { std::string Email{}; std::optional<int> Age{}; };
//   template <> inline constexpr auto ChampsJSON<InscriptionReq> =
//       std::tuple{Champ("email", &InscriptionReq::Email), Champ("age", &InscriptionReq::Age)};
//   auto req = DecoderCorps<InscriptionReq>(r);  // std::expected<InscriptionReq, ErreurDecodage>
//
// A record inside an area's namespace may instead carry its own list, which needs no specialisation
// at global scope: `static constexpr auto ChampsJSON() { return std::tuple{Champ(...), ...}; }`.
//
// The rules are those clients were built against: one JSON value is read and whatever follows it
// is ignored; keys match regardless of letter case (an exact match first), the last matching key
// wins, unknown keys are ignored; null leaves a field as it is, except that it empties an optional,
// a list or a map; a value of the wrong type, a fraction or exponent for an integer, or a number
// out of the field's range is a failure. An empty body, malformed JSON or invalid UTF-8 fails too.
#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/socle/http_fwd.hpp"

// For the log only: which key, what was wrong. Clients get the route's own fixed text.
struct ErreurDecodage {
  std::string Description{};
};

template <class T, class M>
struct ChampJSON {
  std::string_view Nom{};
  M T::*Membre = nullptr;
};

template <class T, class M>
constexpr ChampJSON<T, M> Champ(std::string_view nom, M T::*membre) {
  return {nom, membre};
}

// Specialised for each request record (or see the member form above).
template <class T>
inline constexpr std::nullptr_t ChampsJSON = nullptr;

namespace lecture_json {

using Resultat = std::expected<void, ErreurDecodage>;
using Instant = std::chrono::system_clock::time_point;

// One reader per scalar type; null leaves the target as it is.
Resultat Lire(const boost::json::value& v, std::string& cible);
Resultat Lire(const boost::json::value& v, bool& cible);
Resultat Lire(const boost::json::value& v, signed char& cible);
Resultat Lire(const boost::json::value& v, short& cible);
Resultat Lire(const boost::json::value& v, int& cible);
Resultat Lire(const boost::json::value& v, long& cible);
Resultat Lire(const boost::json::value& v, long long& cible);
Resultat Lire(const boost::json::value& v, unsigned char& cible);
Resultat Lire(const boost::json::value& v, unsigned short& cible);
Resultat Lire(const boost::json::value& v, unsigned int& cible);
Resultat Lire(const boost::json::value& v, unsigned long& cible);
Resultat Lire(const boost::json::value& v, unsigned long long& cible);
Resultat Lire(const boost::json::value& v, double& cible);
// An RFC 3339 string; the zero time (0001-01-01T00:00:00Z) reads as Instant{}, a time left out.
Resultat Lire(const boost::json::value& v, Instant& cible);
// Any value, kept as it came (null included).
Resultat Lire(const boost::json::value& v, boost::json::value& cible);

template <class T>
concept AvecChampsMembres = requires { T::ChampsJSON(); };
template <class T>
concept Enregistrement =
    AvecChampsMembres<T> || !std::is_same_v<std::remove_cv_t<decltype(::ChampsJSON<T>)>, std::nullptr_t>;

template <class T>
Resultat Lire(const boost::json::value& v, std::optional<T>& cible);
template <class T, class A>
Resultat Lire(const boost::json::value& v, std::vector<T, A>& cible);
template <class T, class C, class A>
Resultat Lire(const boost::json::value& v, std::map<std::string, T, C, A>& cible);
template <Enregistrement T>
Resultat Lire(const boost::json::value& v, T& cible);

// The small untyped steps the templates are made of.
bool EstNul(const boost::json::value& v);
bool EstObjet(const boost::json::value& v);
std::optional<std::size_t> TailleTableau(const boost::json::value& v);  // nothing when not an array
const boost::json::value& Element(const boost::json::value& v, std::size_t i);
std::size_t TailleObjet(const boost::json::value& v);
std::string_view CleObjet(const boost::json::value& v, std::size_t i);
const boost::json::value& ValeurObjet(const boost::json::value& v, std::size_t i);
std::unexpected<ErreurDecodage> Echec(std::string_view description);
std::unexpected<ErreurDecodage> Dans(std::string_view ou, ErreurDecodage e);
std::unexpected<ErreurDecodage> DansElement(std::size_t i, ErreurDecodage e);
// Index of the field named by cle: an exact match first, then one regardless of letter case; n when none.
std::size_t TrouverChamp(std::string_view cle, const std::string_view* noms, std::size_t n);
// Parses texte (one value, what follows ignored) and hands the value to lire.
Resultat AnalyserPuisLire(std::string_view texte, void* cible, Resultat (*lire)(const boost::json::value&, void*));
std::string_view CorpsDe(const Requete& r);

template <class T>
constexpr auto ChampsDe() {
  if constexpr (AvecChampsMembres<T>) {
    return T::ChampsJSON();
  } else {
    return ::ChampsJSON<T>;
  }
}

template <class Champs, std::size_t... I>
constexpr auto NomsDe(const Champs& champs, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(champs).Nom...};
}

template <std::size_t N>
constexpr bool NomsDistincts(const std::array<std::string_view, N>& noms) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (noms[i] == noms[j]) { return false; }
    }
  }
  return true;
}

template <class T, class Champs, std::size_t... I>
Resultat LireChamp(const Champs& champs, std::size_t i, const boost::json::value& v, T& cible,
                   std::index_sequence<I...>) {
  Resultat r{};
  ((i == I ? (void)(r = Lire(v, cible.*(std::get<I>(champs).Membre))) : void()), ...);
  return r;
}

template <class T>
Resultat Lire(const boost::json::value& v, std::optional<T>& cible) {
  if (EstNul(v)) {
    cible.reset();
    return {};
  }
  if (!cible) { cible.emplace(); }
  return Lire(v, *cible);
}

template <class T, class A>
Resultat Lire(const boost::json::value& v, std::vector<T, A>& cible) {
  if (EstNul(v)) {
    cible.clear();
    return {};
  }
  std::optional<std::size_t> n = TailleTableau(v);
  if (!n) { return Echec("tableau attendu"); }
  std::vector<T, A> lus;
  lus.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    T element{};
    if (auto r = Lire(Element(v, i), element); !r) { return DansElement(i, std::move(r.error())); }
    lus.push_back(std::move(element));
  }
  cible = std::move(lus);
  return {};
}

template <class T, class C, class A>
Resultat Lire(const boost::json::value& v, std::map<std::string, T, C, A>& cible) {
  if (EstNul(v)) {
    cible.clear();
    return {};
  }
  if (!EstObjet(v)) { return Echec("objet attendu"); }
  for (std::size_t i = 0, n = TailleObjet(v); i < n; ++i) {
    T element{};
    if (auto r = Lire(ValeurObjet(v, i), element); !r) { return Dans(CleObjet(v, i), std::move(r.error())); }
    cible.insert_or_assign(std::string(CleObjet(v, i)), std::move(element));
  }
  return {};
}

template <Enregistrement T>
Resultat Lire(const boost::json::value& v, T& cible) {
  static constexpr auto champs = ChampsDe<T>();
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(champs)>>;
  static constexpr std::array<std::string_view, n> noms = NomsDe(champs, std::make_index_sequence<n>{});
  static_assert(NomsDistincts(noms), "two fields of a request record share a JSON key");
  if (EstNul(v)) { return {}; }
  if (!EstObjet(v)) { return Echec("objet attendu"); }
  for (std::size_t k = 0, taille = TailleObjet(v); k < taille; ++k) {
    std::size_t i = TrouverChamp(CleObjet(v, k), noms.data(), n);
    if (i == n) { continue; }
    if (auto r = LireChamp(champs, i, ValeurObjet(v, k), cible, std::make_index_sequence<n>{}); !r) {
      return Dans(noms[i], std::move(r.error()));
    }
  }
  return {};
}

}  // namespace lecture_json

// Reads one JSON value of texte into a fresh T.
template <class T>
std::expected<T, ErreurDecodage> DecoderJSON(std::string_view texte) {
  T resultat{};
  auto r = lecture_json::AnalyserPuisLire(texte, &resultat, [](const boost::json::value& v, void* cible) {
    return lecture_json::Lire(v, *static_cast<T*>(cible));
  });
  if (!r) { return std::unexpected(std::move(r.error())); }
  return resultat;
}

// The request body; its size bound was applied before the handler ran.
template <class T>
std::expected<T, ErreurDecodage> DecoderCorps(const Requete& r) {
  return DecoderJSON<T>(lecture_json::CorpsDe(r));
}

// Reads an already parsed value into an existing T, with the same rules.
template <class T>
std::expected<void, ErreurDecodage> DecoderValeur(const boost::json::value& v, T& cible) {
  return lecture_json::Lire(v, cible);
}
