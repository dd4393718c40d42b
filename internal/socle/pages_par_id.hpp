#pragma once
// What a list read a page at a time by its identifiers (liste_en_pages.hpp) takes from a memory
// store's table by identifier.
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

// The start of a list whose identifiers the store has already put in order (`ids`); with the lock held.
template <class T, class Taille>
DebutDeListe<T> DebutDeLaTable(const std::map<std::string, T>& table, std::vector<std::string> ids, const BornePage& b,
                               Taille taille) {
  return DebutEnMemoire<T>(std::move(ids), b, [&](const std::string& id) { return TrouverDans(table, id); }, taille);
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
