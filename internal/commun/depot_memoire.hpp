#pragma once
// The vocabulary area's in-memory state.
#include <map>
#include <mutex>
#include <string>

#include "internal/commun/danses_amorcees.hpp"

namespace commun {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // By recall key; the composite memory repository seeds it with DansesAmorcees.
  std::map<std::string, Danse> Danses{};
};

}  // namespace commun
