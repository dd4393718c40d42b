/*
 * Ties the space handlers to the store and registers their routes. The group is built once per
 * registration and shared with each handler, so it outlives this call.
 */
#include "racine/espaces.hpp"

#include <memory>

#include "racine/depot.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<canal::Instant>, Erreur> billetterieDuCercle::RemboursementDe(const Contexte&,
                                                                                         const std::string&) {
  // A success holding no instant, so callers see "no refund" and not an error.
  return std::nullopt;
}

groupeEspaces::groupeEspaces(Depot& depot) : comptes(depot), handlers{depot, comptes, billetterie} {}

void enregistrerRoutesEspaces(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeEspaces>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  canal::EnregistrerRoutesCanal(m, groupe->handlers, s);
}
