#pragma once
// A list handed over one record at a time as the store reads it, for a reader that writes each
// record out before it takes the next (the personal-data export): the list never sits whole in the
// server's memory. The visitor's error stops the reading and comes back from it.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"

template <class T>
using Visiteur = std::function<std::expected<void, Erreur>(const T&)>;

// A list already read whole, handed over the same way.
template <class T>
std::expected<void, Erreur> VisiterLus(const std::expected<std::vector<T>, Erreur>& lus, const Visiteur<T>& chaque) {
  if (!lus) { return std::unexpected(lus.error()); }
  for (const T& e : *lus) {
    if (auto ok = chaque(e); !ok) { return ok; }
  }
  return {};
}

// How many records a memory store copies under its lock at a time.
inline constexpr std::size_t kRecordsParPage = 64;

// A memory store's list given by its identifiers in the list's order: each page of records is
// copied under the store's lock and visited once the lock is let go, so that neither the whole
// list nor the visitor's writing is held under the lock. `trouver` (called with the lock held)
// gives the record of an identifier, or null for one removed since the identifiers were taken.
template <class T, class Trouver>
std::expected<void, Erreur> VisiterParPages(std::mutex& mu, const std::vector<std::string>& ids, Trouver trouver,
                                            const Visiteur<T>& chaque) {
  std::vector<T> page;
  for (std::size_t debut = 0; debut < ids.size(); debut += kRecordsParPage) {
    page.clear();
    {
      std::lock_guard verrou(mu);
      for (std::size_t i = debut; i < std::min(ids.size(), debut + kRecordsParPage); ++i) {
        if (const T* e = trouver(ids[i])) { page.push_back(*e); }
      }
    }
    for (const T& e : page) {
      if (auto ok = chaque(e); !ok) { return ok; }
    }
  }
  return {};
}

// The identifiers of the records of `table` that `garder` keeps, in the order `avant` gives them
// (ties kept in identifier order); with the store's lock held. Only pointers are sorted: no record
// is copied.
template <class T, class Garder, class Avant>
std::vector<std::string> IdsDansLOrdre(const std::map<std::string, T>& table, Garder garder, Avant avant) {
  std::vector<const std::pair<const std::string, T>*> retenus;
  for (const auto& e : table) {
    if (garder(e.second)) { retenus.push_back(&e); }
  }
  std::stable_sort(retenus.begin(), retenus.end(),
                   [&](const auto* a, const auto* b) { return avant(a->second, b->second); });
  std::vector<std::string> ids;
  ids.reserve(retenus.size());
  for (const auto* e : retenus) { ids.push_back(e->first); }
  return ids;
}

// The record of an identifier in `table`, or null; with the store's lock held.
template <class T>
const T* TrouverDans(const std::map<std::string, T>& table, const std::string& id) {
  auto e = table.find(id);
  return e == table.end() ? nullptr : &e->second;
}

// The records of `table` that `garder` keeps, in the order `avant` gives them, visited page by
// page: the identifiers are taken under the lock, then VisiterParPages.
template <class T, class Garder, class Avant>
std::expected<void, Erreur> ParcourirDansLOrdre(std::mutex& mu, const std::map<std::string, T>& table, Garder garder,
                                                Avant avant, const Visiteur<T>& chaque) {
  std::vector<std::string> ids;
  {
    std::lock_guard verrou(mu);
    ids = IdsDansLOrdre(table, garder, avant);
  }
  return VisiterParPages<T>(mu, ids, [&](const std::string& id) { return TrouverDans(table, id); }, chaque);
}
