#include "internal/solo/qualification.hpp"

#include <set>

namespace solo {

std::vector<std::string> etiquettesNormalisees(const std::vector<std::string>& brutes) {
  std::vector<std::string> gardees;
  std::set<std::string, std::less<>> vues;  // a body may carry many thousands of tags
  for (const std::string& brute : brutes) {
    std::string e = NomNormalise(brute);
    if (e.empty() || !vues.insert(e).second) { continue; }
    gardees.push_back(std::move(e));
  }
  return gardees;
}

}  // namespace solo
