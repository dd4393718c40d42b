#pragma once
// A long list read a page at a time as its reader takes it, each page a read of its own, in the set
// and order the list had when it began: its identifiers are read first (with the first page, in the
// same read), then its records page by page by those identifiers. A record there throughout comes
// exactly once, in that order, as it stands when its page is read; one deleted meanwhile is left
// out; one created meanwhile is not in it. A list that fits in one page costs one read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"

// What one page holds at most: a number of records, or a number of bytes of their text, whichever
// comes first. The record that passes the bytes is kept whole, so a page may pass them by one.
struct BornePage {
  std::size_t Records = 256;
  std::int64_t Octets = 256 * 1024;
};

// The start of a list: every identifier in the list's order, and the records of the first ones.
template <class T>
struct DebutDeListe {
  std::vector<std::string> IDs{};
  std::vector<T> Page{};  // the records of IDs' first Page.size() identifiers
};

// A page being filled record by record in the list's order: whether the next one, of `octets`
// bytes of text, still goes in. What a memory store's page operations share.
class PageEnCours {
 public:
  explicit PageEnCours(const BornePage& b) : borne_(b) {}
  bool Prend(std::int64_t octets) {
    if (pris_ >= borne_.Records || octets_ >= borne_.Octets) { return false; }
    ++pris_;
    octets_ += octets;
    return true;
  }

 private:
  BornePage borne_;
  std::size_t pris_ = 0;
  std::int64_t octets_ = 0;
};

// A long list's identifiers kept end to end in one buffer: as strings, each would be an allocation
// of its own, about twice what it holds, that no count sees whole.
class IdentifiantsTenus {
 public:
  IdentifiantsTenus() = default;
  explicit IdentifiantsTenus(const std::vector<std::string>& ids) {
    std::size_t n = 0;
    for (const std::string& i : ids) { n += i.size(); }
    texte_.reserve(n);
    fins_.reserve(ids.size());
    for (const std::string& i : ids) {
      texte_ += i;
      fins_.push_back(texte_.size());
    }
  }
  std::size_t Nombre() const { return fins_.size(); }
  // Those from `debut` to `fin`, as the store's page read takes them.
  std::vector<std::string> Tranche(std::size_t debut, std::size_t fin) const {
    std::vector<std::string> v;
    v.reserve(fin - debut);
    for (std::size_t k = debut; k < fin; ++k) {
      const std::size_t de = k == 0 ? 0 : fins_[k - 1];
      v.emplace_back(texte_, de, fins_[k] - de);
    }
    return v;
  }
  std::size_t Octets() const { return texte_.capacity() + fins_.capacity() * sizeof(std::size_t); }

 private:
  std::string texte_{};
  std::vector<std::size_t> fins_{};
};

template <class T>
class ListeEnPages {
 public:
  using LireDebut = std::function<std::expected<DebutDeListe<T>, Erreur>(const Contexte&, const BornePage&)>;
  // The records of those identifiers that still exist, in the given order, within the page's bound.
  using LireParIDs = std::function<std::expected<std::vector<T>, Erreur>(
      const Contexte&, const std::vector<std::string>&, const BornePage&)>;

  ListeEnPages(LireDebut debut, LireParIDs parIDs, std::string T::*id, BornePage borne = {})
      : debut_(std::move(debut)), parIDs_(std::move(parIDs)), id_(id), borne_(borne) {}

  // The next page's records (none when all of its records were deleted meanwhile).
  std::expected<std::vector<T>, Erreur> Suivante(const Contexte& ctx) {
    if (!commencee_) { return commencer(ctx); }
    const std::vector<std::string> demandes =
        ids_.Tranche(suivant_, std::min(ids_.Nombre(), suivant_ + borne_.Records));
    auto lus = parIDs_(ctx, demandes, borne_);
    if (!lus) { return lus; }
    // The page ends with its last record read: the identifiers after it that were asked for are
    // either cut by the bytes or deleted, and asked for again next time either way.
    std::size_t pris = demandes.size();
    if (!lus->empty()) {
      const auto dernier = std::find(demandes.begin(), demandes.end(), lus->back().*id_);
      pris = static_cast<std::size_t>(dernier - demandes.begin()) + 1;
    }
    suivant_ += pris;
    return lus;
  }
  bool Finie() const { return commencee_ && suivant_ >= ids_.Nombre(); }
  // What the identifiers kept take.
  std::size_t Tenus() const { return ids_.Octets(); }
  const BornePage& Borne() const { return borne_; }

  // The same list, not begun, each page made by `completer` into the records shown: a T with what a
  // further read of that page adds (an announcement with its slots). That read's failure is the
  // page's, so that a later page never shows a record without what it carries.
  template <class U, class Completer>
    requires std::is_base_of_v<T, U>
  ListeEnPages<U> Completee(Completer completer) && {
    return ListeEnPages<U>(
        [debut = std::move(debut_), completer](const Contexte& ctx,
                                               const BornePage& b) -> std::expected<DebutDeListe<U>, Erreur> {
          auto d = debut(ctx, b);
          if (!d) { return std::unexpected(d.error()); }
          auto page = completer(ctx, std::move(d->Page));
          if (!page) { return std::unexpected(page.error()); }
          return DebutDeListe<U>{.IDs = std::move(d->IDs), .Page = std::move(*page)};
        },
        [parIDs = std::move(parIDs_), completer](const Contexte& ctx, const std::vector<std::string>& ids,
                                                 const BornePage& b) -> std::expected<std::vector<U>, Erreur> {
          auto lus = parIDs(ctx, ids, b);
          if (!lus) { return std::unexpected(lus.error()); }
          return completer(ctx, std::move(*lus));
        },
        id_, borne_);
  }

 private:
  std::expected<std::vector<T>, Erreur> commencer(const Contexte& ctx) {
    auto d = debut_(ctx, borne_);
    if (!d) { return std::unexpected(d.error()); }
    commencee_ = true;
    ids_ = IdentifiantsTenus(d->IDs);
    suivant_ = d->Page.size();
    return std::move(d->Page);
  }

  LireDebut debut_;
  LireParIDs parIDs_;
  std::string T::*id_;
  BornePage borne_;
  bool commencee_ = false;
  IdentifiantsTenus ids_{};
  std::size_t suivant_ = 0;
};

// A store's list paged by two operations of its port: `debut` reads the start of the list of `cle` (an
// account, a parent record), `parIDs` a page by identifiers, given `cle` too when it takes it.
template <class Port, class Cle, class Debut, class ParIDs, class T>
ListeEnPages<T> ListeDuDepot(Port& depot, Cle cle, Debut debut, ParIDs parIDs, std::string T::* id,
                             BornePage borne = {}) {
  return ListeEnPages<T>(
      [&depot, cle, debut](const Contexte& ctx, const BornePage& b) { return std::invoke(debut, depot, ctx, cle, b); },
      [&depot, cle, parIDs](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
        if constexpr (std::is_invocable_v<ParIDs, Port&, const Contexte&, const Cle&, const std::vector<std::string>&,
                                          const BornePage&>) {
          return std::invoke(parIDs, depot, ctx, cle, ids, b);
        } else {
          return std::invoke(parIDs, depot, ctx, ids, b);
        }
      },
      id, borne);
}

// A list of the whole store (the back office's), which takes no key.
template <class Port, class Debut, class ParIDs, class T>
ListeEnPages<T> ListeDeToutLeDepot(Port& depot, Debut debut, ParIDs parIDs, std::string T::* id, BornePage borne = {}) {
  return ListeEnPages<T>(
      [&depot, debut](const Contexte& ctx, const BornePage& b) { return std::invoke(debut, depot, ctx, b); },
      [&depot, parIDs](const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
        return std::invoke(parIDs, depot, ctx, ids, b);
      },
      id, borne);
}

// A memory store's page operations over a list whose identifiers it gives in order (`ids`, with the
// lock held): the start reads them with the first page; `trouver` gives the record of an identifier
// or null (or, for a record made of several, it or an empty optional), `taille` its bytes of text.
template <class T, class Trouver, class Taille>
DebutDeListe<T> DebutEnMemoire(std::vector<std::string> ids, const BornePage& b, Trouver trouver, Taille taille) {
  DebutDeListe<T> d;
  PageEnCours page(b);
  for (const std::string& id : ids) {
    const auto e = trouver(id);
    if (!e || !page.Prend(taille(*e))) { break; }
    d.Page.push_back(*e);
  }
  d.IDs = std::move(ids);
  return d;
}
template <class T, class Trouver, class Taille>
std::vector<T> PageEnMemoire(const std::vector<std::string>& ids, const BornePage& b, Trouver trouver,
                             Taille taille) {
  std::vector<T> lus;
  PageEnCours page(b);
  for (const std::string& id : ids) {
    const auto e = trouver(id);
    if (!e) { continue; }
    if (!page.Prend(taille(*e))) { break; }
    lus.push_back(*e);
  }
  return lus;
}
