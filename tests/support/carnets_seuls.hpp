#pragma once
// The notebook's memory repository alone, for the tests of its own operations. A video's deletion
// spans areas and belongs to the composite repository, which has tests of its own.
#include <expected>
#include <string>

#include "internal/solo/depot_memoire.hpp"

namespace soutien {

class CarnetsSeuls final : public solo::CarnetsMemoire {
 public:
  using solo::CarnetsMemoire::CarnetsMemoire;
  std::expected<void, Erreur> SupprimerVideo(const Contexte&, const std::string&) override {
    return std::unexpected(Erreur("hors de ces tests"));
  }
};

}  // namespace soutien
