#pragma once
// The owner check of every route that reads a record of its account by identifier.
//
// A malformed identifier, an unknown one and another account's record all get the same 404 with the
// route's own text: an answer must never tell which identifiers exist. A failed read is logged with
// the request and answers 500 with the fixed text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/identifiants.hpp"

// Whose a record is: its CompteID, unless the route says otherwise.
struct CompteIDDe {
  template <class T>
  const std::string& operator()(const T& t) const {
    return t.CompteID;
  }
};

namespace detail_possession {
template <class R>
struct lu;
// A plain read: none without error when the identifier is unknown.
template <class T>
struct lu<std::expected<std::optional<T>, Erreur>> {
  using type = T;
};
// A resolver that already counts a failure as none (it logs it itself).
template <class T>
struct lu<std::optional<T>> {
  using type = T;
};
}  // namespace detail_possession

// `lire(id)` reads the record: std::expected<std::optional<T>, Erreur>, or std::optional<T> for a
// resolver that answers none on a failure. `id` is empty when the identifier did not decode.
template <class Lire, class CompteDe = CompteIDDe>
auto DuCompte(const Requete& r, const Compte& c, const std::optional<std::string>& id,
              std::string_view introuvable, Lire&& lire, CompteDe compteDe = {})
    -> std::expected<typename detail_possession::lu<std::invoke_result_t<Lire&, const std::string&>>::type, Refus> {
  auto absent = [&] { return std::unexpected(Refus{404, std::string(introuvable)}); };
  if (!id) { return absent(); }
  auto lu = lire(*id);
  if constexpr (std::is_same_v<decltype(lu), std::optional<typename decltype(lu)::value_type>>) {
    if (!lu || compteDe(*lu) != c.ID) { return absent(); }
    return std::move(*lu);
  } else {
    if (!lu) { return std::unexpected(RefusEchec(r, lu.error())); }
    if (!*lu || compteDe(**lu) != c.ID) { return absent(); }
    return std::move(**lu);
  }
}

// The same, for the identifier of the path wildcard `param` in domain d.
template <class Lire, class CompteDe = CompteIDDe>
auto PossedeDeLURL(const Requete& r, const Compte& c, Domaine d, std::string_view introuvable, Lire&& lire,
                   CompteDe compteDe = {}, std::string_view param = "id") {
  return DuCompte(r, c, IDDeLURL(r, param, d), introuvable, std::forward<Lire>(lire), std::move(compteDe));
}
