/*
 * Builds the storage operations once and lends them to the storage routes and the thumbnail
 * addresses. Setting the depot creates the group, and everything else reaches it through the
 * server record, so poserDepot must run before registration or any signing.
 */
#include "racine/cablage/stockage_routes.hpp"

#include <boost/json.hpp>

#include <memory>
#include <utility>

#include "internal/socle/http.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

// The lambdas and the group keep referring to this server, which must therefore stay at its
// address while they are in use. Members build on one another: bornes, then purge, then handlers.
groupeStockage::groupeStockage(const Serveur& s)
    : bornes(*s.depot, *s.depot),
      // The store is looked up at each call, never copied: the server's field is the one truth.
      purge{*s.depot, bornes, *s.depot, *s.depot, [&s]() { return s.stockage.get(); },
            [&s](const Contexte& ctx, const std::string& id) { return s.depot->CompteParID(ctx, id); }},
      handlers{*s.depot, bornes, *s.depot, [&s]() { return s.stockage.get(); }, purge} {}

void Serveur::poserDepot(Depot& d) {
  // Must be set first, because the group's constructor dereferences it.
  depot = &d;
  operationsStockage = std::make_shared<const groupeStockage>(*this);
}

void poserAdresseDeVignette(const Serveur& s, const Contexte& ctx, const solo::Video& v, boost::json::object& vue) {
  // The view is left as it was, with no address added.
  if (!s.stockage) { return; }  // nothing to sign
  s.operationsStockage->handlers.PoserAdresseDeVignette(ctx, v, vue);
}

void adressesDeVignettes::PoserAdresseDeVignette(const Contexte& ctx, const solo::Video& v, boost::json::object& vue) {
  poserAdresseDeVignette(s_, ctx, v, vue);
}

std::optional<video::AdresseLecture> adressesDeVignettes::AdresseDeVignette(const Contexte& ctx, const solo::Video& v) {
  if (!s_.stockage) { return std::nullopt; }  // nothing to sign
  return s_.operationsStockage->handlers.AdresseDeVignette(ctx, v);
}

std::shared_ptr<const groupeStockage> enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s) {
  // Takes the existing group rather than building a second one, so routes and views share the same
  // operations.
  auto groupe = s.operationsStockage;
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesStockage(m, groupe->handlers, s);
  return groupe;
}
