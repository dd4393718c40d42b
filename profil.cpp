/*
 * Registers the profile routes on the given multiplexer, served by a group built over the server's
 * store. Nothing but the registered handlers keeps that group alive once the registering function
 * returns.
 */
#include "profil.hpp"

#include <memory>
#include <utility>

#include "depot.hpp"
#include "internal/socle/http.hpp"
#include "serveur.hpp"

std::expected<std::optional<Compte>, Erreur> comptesPourProfil::CompteParID(const Contexte& ctx, const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

groupeProfil::groupeProfil(Depot& depot) : comptes(depot), handlers{depot, comptes} {}

namespace {

// Passes every registration on, each handler holding a share of the group it calls into.
class multiplexeurQuiRetient final : public Multiplexeur {
 public:
  multiplexeurQuiRetient(Multiplexeur& mux, std::shared_ptr<const void> retenu) : mux_(mux), retenu_(std::move(retenu)) {}
  void Handle(std::string_view motif, Handler h, OptionsRoute options) override {
    // The capture copies retenu_ because this wrapper dies at the end of enregistrerRoutesProfil;
    // without that copy, h could run against a group already destroyed.
    mux_.Handle(motif, [retenu = retenu_, h = std::move(h)](Reponse& w, const Requete& r) { h(w, r); }, options);
  }

 private:
  Multiplexeur& mux_;
  std::shared_ptr<const void> retenu_;
};

}  // namespace

void enregistrerRoutesProfil(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeProfil>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesProfil(m, groupe->handlers, s);
}
