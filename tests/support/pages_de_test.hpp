#pragma once
// A store's list read a page at a time (liste_en_pages.hpp) as a list answer reads it, for the
// contract tests that hold it to the whole read of the same list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/socle/contexte.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace soutien {

// Two records a page, so that five make three pages.
inline constexpr BornePage kPagesDeDeux{.Records = 2};

template <class T>
std::vector<std::string> IDsDe(const std::vector<T>& lus) {
  std::vector<std::string> ids;
  for (const T& x : lus) { ids.push_back(x.ID); }
  return ids;
}

// The identifiers of every page of `liste` to its end; `entre` runs once, after the first page, to
// change the store between two pages.
template <class T>
std::vector<std::string> IDsDesPages(
    ListeEnPages<T> liste, const Contexte& ctx, const std::function<void()>& entre = [] {}) {
  std::vector<std::string> ids;
  bool premiere = true;
  while (!liste.Finie()) {
    auto page = liste.Suivante(ctx);
    EXPECT_TRUE(page) << (page ? "" : page.error().Message());
    if (!page) { break; }
    for (const T& x : *page) { ids.push_back(x.ID); }
    if (premiere) {
      premiere = false;
      entre();
    }
  }
  return ids;
}

// The ids of `avant` without `retire`, in their order.
inline std::vector<std::string> Sans(std::vector<std::string> avant, const std::string& retire) {
  std::erase(avant, retire);
  return avant;
}

}  // namespace soutien
