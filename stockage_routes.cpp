#include "stockage_routes.hpp"

#include <memory>
#include <utility>

#include "depot.hpp"
#include "internal/socle/http.hpp"
#include "serveur.hpp"

groupeStockage::groupeStockage(Serveur& s)
    : bornes(*s.depot, *s.depot),
      // The store is looked up at each call, never copied: the server's field is the one truth.
      handlers{*s.depot, bornes, [&s]() { return s.stockage.get(); }} {}

namespace {

// Passes every registration on, each handler holding a share of the group it calls into.
class multiplexeurQuiRetient final : public Multiplexeur {
 public:
  multiplexeurQuiRetient(Multiplexeur& mux, std::shared_ptr<const void> retenu) : mux_(mux), retenu_(std::move(retenu)) {}
  void Handle(std::string_view motif, Handler h, OptionsRoute options) override {
    mux_.Handle(motif, [retenu = retenu_, h = std::move(h)](Reponse& w, const Requete& r) { h(w, r); }, options);
  }

 private:
  Multiplexeur& mux_;
  std::shared_ptr<const void> retenu_;
};

}  // namespace

void enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeStockage>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesStockage(m, groupe->handlers, s);
}
