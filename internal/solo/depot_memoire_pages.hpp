#pragma once
// The memory store's page operations over one of its tables, with the lock held by the caller: the
// start takes the ids of the list in its order and copies the first page; a page copies the records
// of the ids asked that are still there. `taille` gives a record's bytes of text.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/parcours.hpp"

namespace solo {

template <class T, class Taille>
DebutDeListe<T> DebutDansTable(const std::map<std::string, T>& table, std::vector<std::string> ids, const BornePage& b,
                               Taille taille) {
  return DebutEnMemoire<T>(std::move(ids), b, [&](const std::string& id) { return TrouverDans(table, id); }, taille);
}

template <class T, class Taille>
std::vector<T> PageDansTable(const std::map<std::string, T>& table, const std::vector<std::string>& ids,
                             const BornePage& b, Taille taille) {
  return PageEnMemoire<T>(ids, b, [&](const std::string& id) { return TrouverDans(table, id); }, taille);
}

// For the records whose texts the account's count leaves out.
inline constexpr auto kSansTexte = [](const auto&) { return std::int64_t{0}; };

}  // namespace solo
