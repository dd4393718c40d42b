#pragma once
// A list of the notebook read through its port's two page operations: the start (every id of the
// list under `de`, an account or a video, with the first page) and the records by ids. The port is
// held by reference: the list outlives the request that began it, never the store.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace solo {

template <class T, class D>
using DebutDuDepot = std::expected<DebutDeListe<T>, Erreur> (D::*)(const Contexte&, const std::string&,
                                                                   const BornePage&);
template <class T, class D>
using ParIDsDuDepot = std::expected<std::vector<T>, Erreur> (D::*)(const Contexte&, const std::vector<std::string>&,
                                                                   const BornePage&);

template <class T, class D>
ListeEnPages<T> EnPages(D& depot, DebutDuDepot<T, D> debut, ParIDsDuDepot<T, D> parIDs, std::string de,
                        BornePage borne = {}) {
  return ListeEnPages<T>([&depot, debut, de = std::move(de)](const Contexte& ctx,
                                                             const BornePage& b) { return (depot.*debut)(ctx, de, b); },
                         [&depot, parIDs](const Contexte& ctx, const std::vector<std::string>& ids,
                                          const BornePage& b) { return (depot.*parIDs)(ctx, ids, b); },
                         &T::ID, borne);
}

}  // namespace solo
