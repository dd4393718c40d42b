/*
 * Builds the glossary handlers on the server's store and hands the group to the retaining
 * multiplexer, so the mounted routes keep it alive.
 */
#include "racine/cablage/glossaire.hpp"

#include <memory>

#include "internal/commun/glossaire.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

void enregistrerRoutesGlossaire(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<commun::HandlersGlossaire>(commun::HandlersGlossaire{*s.depot});
  multiplexeurQuiRetient m(mux, groupe);
  commun::EnregistrerRoutesGlossaire(m, *groupe, s);
}
