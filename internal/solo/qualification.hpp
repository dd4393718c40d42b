#pragma once
// The qualification sheet of a video: what the dancer says of it. The places and events notebooks
// read and edit the sheets that name their entries; the teacher links live beside the sheets.
#include <chrono>
#include <string>
#include <vector>

namespace solo {

struct Qualification {
  std::string VideoID{};  // at most one sheet per video
  std::string CompteID{};
  std::string Niveau{};       // empty, "debutant", "intermediaire" or "avance"
  std::string LieuPersoID{};  // empty when none
  std::string EvenementID{};  // empty when none
  std::string EspaceID{};     // the course; empty when none
  std::vector<std::string> Etiquettes{};  // trimmed, lower case, distinct
  std::vector<std::string> ProfIDs{};
  std::chrono::system_clock::time_point MajLe{};
};

}  // namespace solo
