#pragma once
// What a list read a page at a time by its identifiers (liste_en_pages.hpp) takes from a memory
// store's table by identifier, and from a port that gives its start and its pages.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/parcours.hpp"

// The start of the list of `table`'s records that `garder` keeps, in the order `avant` gives them
// (ties in identifier order); with the store's lock held.
template <class T, class Garder, class Avant, class Taille>
DebutDeListe<T> DebutDeLaTable(const std::map<std::string, T>& table, const BornePage& b, Garder garder, Avant avant,
                               Taille taille) {
  return DebutEnMemoire<T>(
      IdsDansLOrdre(table, garder, avant), b, [&](const std::string& id) { return TrouverDans(table, id); }, taille);
}

// The records of `ids` still in `table`, in that order, within the bound; with the store's lock held.
template <class T, class Taille>
std::vector<T> PageDeLaTable(const std::map<std::string, T>& table, const std::vector<std::string>& ids,
                             const BornePage& b, Taille taille) {
  return PageEnMemoire<T>(ids, b, [&](const std::string& id) { return TrouverDans(table, id); }, taille);
}

// A record that carries none of its account's counted text: its page is bounded by its number.
template <class T>
std::int64_t SansTexte(const T&) {
  return 0;
}

// A port's list of one key (an account, a record) a page at a time: `debut` with the key, then
// `parIDs`. The port outlives the list (a handler's store does), the key is kept by copy.
template <class T, class Depot, class Port, class Cle>
ListeEnPages<T> ListeDuDepot(
    Depot& d, std::expected<DebutDeListe<T>, Erreur> (Port::*debut)(const Contexte&, const Cle&, const BornePage&),
    std::expected<std::vector<T>, Erreur> (Port::*parIDs)(const Contexte&, const std::vector<std::string>&,
                                                          const BornePage&),
    Cle cle, BornePage borne = {}) {
  Port& p = d;
  return ListeEnPages<T>(
      [&p, debut, cle = std::move(cle)](const Contexte& ctx, const BornePage& b) { return (p.*debut)(ctx, cle, b); },
      [&p, parIDs](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
        return (p.*parIDs)(ctx, ids, b);
      },
      &T::ID, borne);
}
