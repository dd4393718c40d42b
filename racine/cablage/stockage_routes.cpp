#include "racine/cablage/stockage_routes.hpp"

#include <boost/json.hpp>

#include <memory>
#include <utility>

#include "internal/socle/http.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

groupeStockage::groupeStockage(const Serveur& s)
    : bornes(*s.depot, *s.depot),
      // The store is looked up at each call, never copied: the server's field is the one truth.
      handlers{*s.depot, bornes, *s.depot, *s.depot, [&s]() { return s.stockage.get(); },
               [&s](const Contexte& ctx, const std::string& id) { return s.depot->CompteParID(ctx, id); }} {}

void poserAdresseDeVignette(const Serveur& s, const Contexte& ctx, const solo::Video& v, boost::json::object& vue) {
  groupeStockage g(s);
  g.handlers.PoserAdresseDeVignette(ctx, v, vue);
}

void adressesDeVignettes::PoserAdresseDeVignette(const Contexte& ctx, const solo::Video& v, boost::json::object& vue) {
  poserAdresseDeVignette(s_, ctx, v, vue);
}

std::optional<video::AdresseLecture> adressesDeVignettes::AdresseDeVignette(const Contexte& ctx, const solo::Video& v) {
  if (!s_.stockage || !v.Vignette || !v.Vignette->DeposeLe) { return std::nullopt; }  // spares building the group
  groupeStockage g(s_);
  return g.handlers.AdresseDeVignette(ctx, v);
}

std::shared_ptr<groupeStockage> enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeStockage>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesStockage(m, groupe->handlers, s);
  return groupe;
}
