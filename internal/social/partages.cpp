#include "internal/social/partages.hpp"

namespace social {

bool ContientAction(std::string_view actions, std::string_view action) {
  std::size_t debut = 0;
  while (true) {
    const std::size_t virgule = actions.find(',', debut);
    const std::string_view item = actions.substr(debut, virgule == std::string_view::npos ? virgule : virgule - debut);
    if (item == action) { return true; }
    if (virgule == std::string_view::npos) { return false; }
    debut = virgule + 1;
  }
}

}  // namespace social
