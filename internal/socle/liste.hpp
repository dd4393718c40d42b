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

template <class T, class Vue>
void RepondreListe(Reponse& w, const Requete& r, const std::expected<std::vector<T>, Erreur>& lus,
                   std::string_view cle, Vue vue) {
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  std::string corps;
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle(cle);
  e.Tableau();
  for (const T& l : *lus) { e.Valeur(vue(l)); }
  e.FinTableau();
  e.FinObjet();
  WriteJSONTexte(w, 200, std::move(corps));
}
