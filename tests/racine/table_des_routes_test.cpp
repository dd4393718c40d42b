// The route table the README lists is the one the server registers: every optional group armed,
// the patterns in registration order, line for line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/table_des_routes.hpp"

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
  const std::vector<std::string> attendus = soutien::MotifsEnregistres(true);
  const std::vector<std::string> lus = MotifsDuLisezMoi();
  std::string liste;
  for (const std::string& m : attendus) { liste += "- `" + m + "`\n"; }
  EXPECT_EQ(lus, attendus) << "la liste à mettre entre les deux repères du README :\n" << liste;
}

}  // namespace
