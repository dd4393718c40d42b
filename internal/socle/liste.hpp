#pragma once
// A list answer: {cle: [views]} in the store's order, or the failed read logged and answered 500.
// The views go into the body one after the other: an owner's list may hold thousands of records,
// and no tree of the whole list is built beside the text.
#include <boost/json.hpp>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"

// The list as an array, each view written as soon as it is made; after each one, `suite` tells
// whether the list goes on (false: the text is dropped anyway).
template <class T, class Vue, class Suite>
void EcrireListe(EcrivainJSON& e, const std::vector<T>& elements, Vue& vue, Suite suite) {
  e.Tableau();
  for (const T& x : elements) {
    e.Valeur(vue(x));
    if (!suite()) { return; }
  }
  e.FinTableau();
}

template <class T, class Vue>
void EcrireListe(EcrivainJSON& e, const std::vector<T>& elements, Vue& vue) {
  EcrireListe(e, elements, vue, [] { return true; });
}

// Where a record's list goes among the record's keys, given in byte order: before the first key that
// sorts after `cle`.
inline boost::json::object::const_iterator PlaceDeLaListe(const boost::json::object& parent, std::string_view cle) {
  return std::find_if(parent.begin(), parent.end(),
                      [&](const boost::json::key_value_pair& kv) { return std::string_view(kv.key()) > cle; });
}

inline void EcrireCles(EcrivainJSON& e, boost::json::object::const_iterator debut,
                       boost::json::object::const_iterator fin) {
  for (; debut != fin; ++debut) {
    e.Cle(debut->key());
    e.Valeur(debut->value());
  }
}

// What a list answer gathers before it hands its text to the answer.
inline constexpr std::size_t kMorceauDeListe = 64 * 1024;

// A record's view with one of its lists among its keys (a playlist and its tracks): the view's own
// keys, given in byte order, and the list under `cle` at its place in that order, written item by
// item. The view holds no key `cle`; an empty view answers {cle: [views]}. The text goes to the
// answer a piece at a time, so that a long list is counted against what may wait on clients as it
// is written (the listener holds what passes its memory on disk) rather than once whole in memory;
// once the answer cannot be held, the rest of the list is not written.
template <class T, class Vue>
void RepondreAvecListe(Reponse& w, int statut, const boost::json::object& parent, std::string_view cle,
                       const std::vector<T>& elements, Vue vue) {
  w.DefinirEnTete("Content-Type", "application/json; charset=utf-8");
  w.EcrireStatut(statut);
  std::string corps;
  EcrivainJSON e(corps);
  const auto verser = [&] {
    if (corps.size() < kMorceauDeListe) { return true; }
    w.Ecrire(corps);
    corps.clear();
    return !w.Rompue();
  };
  const auto place = PlaceDeLaListe(parent, cle);
  e.Objet();
  EcrireCles(e, parent.begin(), place);
  e.Cle(cle);
  EcrireListe(e, elements, vue, verser);
  EcrireCles(e, place, parent.end());
  e.FinObjet();
  corps.push_back('\n');
  w.Ecrire(corps);
}

template <class T, class Vue>
void RepondreListe(Reponse& w, const Requete& r, const std::expected<std::vector<T>, Erreur>& lus,
                   std::string_view cle, Vue vue) {
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  RepondreAvecListe(w, 200, boost::json::object{}, cle, *lus, std::move(vue));
}
