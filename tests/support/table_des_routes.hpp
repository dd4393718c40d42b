#pragma once
// The route table the server builds, every optional group armed or none: what the README's list
// and the API reference are both held against.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/mesures/depot_memoire.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/porte_import.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/transverse/postier.hpp"

namespace soutien {

// The patterns in registration order.
inline std::vector<std::string> MotifsEnregistres(bool toutArme) {
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  std::unique_ptr<mesures::Depot> mesures = mesures::NewDepotMemoire();
  Serveur s;
  s.poserDepot(*depot);
  s.mesures = mesures.get();  // start-up always builds a measurements store
  if (toutArme) {
    armerLeCourrier(s, {.courrierActif = true});  // a queue with no mailer: the routes only
    s.helloasso = std::make_shared<ConfigHelloAsso>();
    s.importCLI = construirePorteImport("1", std::string(40, 'k'), "ana@exemple.fr").first;
    EXPECT_TRUE(s.importCLI);
    s.recette = true;
    s.moissonDanses = true;
    auto magasin = std::make_unique<magasinMemoire>("http://127.0.0.1:1/magasin-memoire");
    s.magasinServi = magasin.get();
    s.stockage = std::move(magasin);
  }
  plateforme::Routeur mux;
  const Handler racine = routes(s, mux);  // kept alive while the table is read
  return mux.Motifs();
}

}  // namespace soutien
