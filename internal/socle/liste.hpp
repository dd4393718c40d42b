#pragma once
// A list answer: {cle: [views]} in the store's order, or the failed read logged and answered 500.
// The views go into the body one after the other: an owner's list may hold thousands of records,
// and no tree of the whole list is built beside the text.
#include <boost/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

// The list as an array, each view written as soon as it is made.
template <class T, class Vue>
void EcrireListe(EcrivainJSON& e, const std::vector<T>& elements, Vue& vue) {
  e.Tableau();
  for (const T& x : elements) { e.Valeur(vue(x)); }
  e.FinTableau();
}

// A record's view with one of its lists among its keys (a playlist and its tracks): the view's own
// keys, given in byte order, and the list under `cle` at its place in that order, written item by
// item. The view holds no key `cle`; an empty view answers {cle: [views]}.
template <class T, class Vue>
void RepondreAvecListe(Reponse& w, int statut, const boost::json::object& parent, std::string_view cle,
                       const std::vector<T>& elements, Vue vue) {
  std::string corps;
  EcrivainJSON e(corps);
  e.Objet();
  bool ecrite = false;
  for (const auto& [k, v] : parent) {
    if (!ecrite && std::string_view(k) > cle) {
      e.Cle(cle);
      EcrireListe(e, elements, vue);
      ecrite = true;
    }
    e.Cle(k);
    e.Valeur(v);
  }
  if (!ecrite) {
    e.Cle(cle);
    EcrireListe(e, elements, vue);
  }
  e.FinObjet();
  WriteJSONTexte(w, statut, std::move(corps));
}

template <class T, class Vue>
void RepondreListe(Reponse& w, const Requete& r, const std::expected<std::vector<T>, Erreur>& lus,
                   std::string_view cle, Vue vue) {
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  RepondreAvecListe(w, 200, boost::json::object{}, cle, *lus, std::move(vue));
}
