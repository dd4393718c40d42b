/*
 * Mounts the profile routes on a shared group made of the store and a narrow account lookup over
 * that same store.
 */
#include "racine/cablage/profil.hpp"

#include <memory>
#include <utility>

#include "internal/socle/http.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<Compte>, Erreur> comptesPourProfil::CompteParID(const Contexte& ctx,
                                                                            const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

// The order of the members matters: comptes must exist before the handlers that receive it.
groupeProfil::groupeProfil(Depot& depot) : comptes(depot), handlers{depot, comptes} {}

void enregistrerRoutesProfil(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeProfil>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesProfil(m, groupe->handlers, s);
}
