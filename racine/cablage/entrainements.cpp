/*
 * Builds the training handlers on the server's store and mounts them through a multiplexer that
 * keeps the group alive after this function returns.
 */
#include "racine/cablage/entrainements.hpp"

#include <memory>

#include "internal/solo/entrainements_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

void enregistrerRoutesEntrainements(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<solo::HandlersEntrainements>(solo::HandlersEntrainements{*s.depot});
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesEntrainements(m, *groupe, s);
}
