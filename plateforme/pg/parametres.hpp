#pragma once
// Statement parameters: every C++ value travels as PostgreSQL text (or NULL), never spliced into SQL.
// Integers go as their decimal text: the statement casts where the type matters ($1::int8).
#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pg {

// One parameter as sent: its text, or NULL.
using Parametre = std::optional<std::string>;

Parametre EnParametre(std::string_view v);
Parametre EnParametre(const std::string& v);
// Without it a string literal would pick the bool overload (pointer to bool beats a user conversion).
Parametre EnParametre(const char* v);
Parametre EnParametre(bool v);
Parametre EnParametre(double v);
// RFC 3339 in UTC with microseconds, PostgreSQL's own precision; the statement casts ::timestamptz.
Parametre EnParametre(std::chrono::system_clock::time_point v);
Parametre EnParametre(std::nullopt_t);

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
Parametre EnParametre(T v) {
  return std::to_string(v);
}

template <class T>
Parametre EnParametre(const std::optional<T>& v) {
  if (!v) { return std::nullopt; }
  return EnParametre(*v);
}

// An array literal: every element double-quoted with \ and " escaped, NULL unquoted.
std::string LitteralTableau(const std::vector<Parametre>& elements);

template <class T>
Parametre EnParametre(const std::vector<T>& v) {
  std::vector<Parametre> elements;
  elements.reserve(v.size());
  if constexpr (std::is_same_v<T, bool>) {
    for (bool b : v) { elements.push_back(EnParametre(b)); }
  } else {
    for (const T& e : v) { elements.push_back(EnParametre(e)); }
  }
  return LitteralTableau(elements);
}

// The columns of a list of records as one vector per member, for unnest($n::type[], ...):
//   auto [titres, ordres] = Colonnes(pistes, &Piste::Titre, &Piste::Ordre);
template <class R, class... M>
std::tuple<std::vector<std::remove_cvref_t<M>>...> Colonnes(const std::vector<R>& lignes, M R::*... membres) {
  std::tuple<std::vector<std::remove_cvref_t<M>>...> colonnes;
  std::apply([&](auto&... c) { (c.reserve(lignes.size()), ...); }, colonnes);
  for (const R& l : lignes) {
    std::apply([&](auto&... c) { (c.push_back(l.*membres), ...); }, colonnes);
  }
  return colonnes;
}

// A value one area's statement takes from tables another area owns: an SQL expression of one bound
// parameter, written by the area that owns them. The statement that holds it gives the parameter its
// number, so that neither area reads the other's text.
class Expression {
 public:
  // `gabarit` writes the parameter {} (as often as it needs): a constant of the area, never a value.
  Expression(std::string_view gabarit, Parametre valeur) : gabarit_(gabarit), valeur_(std::move(valeur)) {}
  // The expression with its parameter written `place` ("$3").
  std::string Ecrire(std::string_view place) const;
  const Parametre& Valeur() const { return valeur_; }

 private:
  std::string_view gabarit_;
  Parametre valeur_;
};

}  // namespace pg
