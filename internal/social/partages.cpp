/*
 * Holds the rules on a share's action list and on restricted videos that the handlers apply.
 */
#include "internal/social/partages.hpp"

#include "internal/socle/utf8.hpp"

namespace social {

bool ContientAction(std::string_view actions, std::string_view action) {
  std::size_t debut = 0;
  while (true) {
    const std::size_t virgule = actions.find(',', debut);
    // In "voir,copier" the comma is at 4: the first item is substr(0, 4), the second starts at 5
    // and runs to the end.
    const std::string_view item = actions.substr(debut, virgule == std::string_view::npos ? virgule : virgule - debut);
    if (item == action) { return true; }
    if (virgule == std::string_view::npos) { return false; }
    debut = virgule + 1;
  }
}

std::optional<std::string> normaliserActions(const std::vector<std::string>& demandees) {
  bool copier = false;
  for (const std::string& brute : demandees) {
    const std::string action = MinusculesUTF8(RognerEspaces(brute));
    if (action.empty() || action == "voir") { continue; }
    // One unknown value refuses the whole list; repeats collapse, and an empty list gives "voir".
    if (action != "copier") { return std::nullopt; }
    copier = true;
  }
  return copier ? "voir,copier" : "voir";
}

bool Restreinte(const video::Video& v) { return v.Moderation == "restreinte"; }

}  // namespace social
