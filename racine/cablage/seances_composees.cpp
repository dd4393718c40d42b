/*
 * Mounts the composed session routes on handlers built straight from the store; no adapter is
 * needed, so the handlers themselves are the shared object.
 */
#include "racine/cablage/seances_composees.hpp"

#include <memory>

#include "internal/solo/seances_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

void enregistrerRoutesSeancesComposees(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<solo::HandlersSeances>(solo::HandlersSeances{*s.depot});
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesSeances(m, *groupe, s);
}
