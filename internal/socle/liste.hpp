#pragma once
// A list answer: {cle: [views]} in the store's order, or the failed read logged and answered 500.
#include <boost/json.hpp>

#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

template <class T, class Vue>
void RepondreListe(Reponse& w, const Requete& r, const std::expected<std::vector<T>, Erreur>& lus,
                   std::string_view cle, Vue vue) {
  if (!lus) { return RepondreEchec(w, r, lus.error()); }
  boost::json::array vues;
  vues.reserve(lus->size());
  for (const T& l : *lus) { vues.push_back(vue(l)); }
  WriteJSON(w, 200, boost::json::object{{cle, std::move(vues)}});
}
