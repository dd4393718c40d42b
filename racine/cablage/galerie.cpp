// The gallery's wiring: its handler group over the server's store and thumbnail addresses.
#include "racine/cablage/galerie.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

groupeGalerie::groupeGalerie(Serveur& s) : vignettes(s), handlers{*s.depot, vignettes} {}

void enregistrerRoutesRegroupements(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeGalerie>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesGalerie(m, groupe->handlers, s);
}
