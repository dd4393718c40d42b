// The route table the README lists is the one the server registers: every optional group armed,
// the patterns in registration order, line for line.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "internal/mesures/mesures_depot_memoire.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/transverse/cli_import.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"

namespace {

constexpr std::string_view kDebut = "<!-- table des routes : début -->";
constexpr std::string_view kFin = "<!-- table des routes : fin -->";

// The README's lines "- `METHOD /path`" between the two markers.
std::vector<std::string> MotifsDuLisezMoi() {
  std::ifstream f(std::string(VELKOR_SOURCE) + "/README.md");
  std::vector<std::string> motifs;
  bool dedans = false;
  for (std::string ligne; std::getline(f, ligne);) {
    if (ligne == kDebut) {
      dedans = true;
    } else if (ligne == kFin) {
      break;
    } else if (dedans && ligne.starts_with("- `") && ligne.find('`', 3) != std::string::npos) {
      motifs.push_back(ligne.substr(3, ligne.find('`', 3) - 3));
    }
  }
  return motifs;
}

TEST(TableDesRoutes, LeLisezMoiListeChaqueMotifDansLOrdreDEnregistrement) {
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  std::unique_ptr<mesures::Depot> mesures = mesures::NewDepotMemoire();
  Serveur s;
  s.depot = depot.get();
  s.mesures = mesures.get();
  s.courrierActif = true;
  s.helloasso = std::make_shared<configHelloAsso>();
  s.importCLI = construirePorteImport("1", std::string(40, 'k'), "ana@exemple.fr").first;
  ASSERT_TRUE(s.importCLI);
  s.recette = true;
  s.moissonDanses = true;
  auto magasin = std::make_unique<magasinMemoire>("http://127.0.0.1:1/magasin-memoire");
  s.magasinServi = magasin.get();
  s.stockage = std::move(magasin);
  plateforme::Routeur mux;
  const Handler racine = routes(s, mux);  // kept alive while the table is read

  const std::vector<std::string> attendus = mux.Motifs();
  const std::vector<std::string> lus = MotifsDuLisezMoi();
  std::string liste;
  for (const std::string& m : attendus) { liste += "- `" + m + "`\n"; }
  EXPECT_EQ(lus, attendus) << "la liste à mettre entre les deux repères du README :\n" << liste;
}

}  // namespace
