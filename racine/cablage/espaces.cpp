#include "racine/cablage/espaces.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/transverse/personas.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

// Paid or no longer there (its link was deleted): none. The time the refund was found otherwise.
std::expected<std::optional<canal::Instant>, Erreur> billetterieDuCercle::RemboursementDe(
    const Contexte& ctx, const std::string& commandeVueID) {
  auto c = depot_.CommandeVueParID(ctx, commandeVueID);
  if (!c) { return std::unexpected(c.error()); }
  if (!*c || (*c)->Etat != "remboursee") { return std::optional<canal::Instant>(); }
  return std::optional<canal::Instant>((*c)->RelueLe);
}

groupeEspaces::groupeEspaces(Depot& depot)
    : comptes(depot), billetterie(depot), handlers{depot, comptes, billetterie, depot} {}

void enregistrerRoutesEspaces(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeEspaces>(*s.depot);
  // The personas' spaces keep their fixed codes in the store; without the mode those admit no one.
  if (!s.recette) { groupe->handlers.CodeEcarte = estCodeDePersona; }
  multiplexeurQuiRetient m(mux, groupe);
  canal::EnregistrerRoutesCanal(m, groupe->handlers, s);
}
