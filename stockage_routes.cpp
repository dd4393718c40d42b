#include "stockage_routes.hpp"

#include <memory>
#include <utility>

#include "depot.hpp"
#include "internal/socle/http.hpp"
#include "retenue.hpp"
#include "serveur.hpp"

groupeStockage::groupeStockage(Serveur& s)
    : bornes(*s.depot, *s.depot),
      // The store is looked up at each call, never copied: the server's field is the one truth.
      handlers{*s.depot, bornes, [&s]() { return s.stockage.get(); }} {}

void enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeStockage>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesStockage(m, groupe->handlers, s);
}
