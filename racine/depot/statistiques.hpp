#pragma once
// What the back office's statistics count beyond the accounts. Each count reads what its area's
// store holds, so it fills in as that area's records land.
#include <cstdint>
#include <expected>

#include "internal/socle/erreur.hpp"

struct StatistiquesAdmin {
  virtual ~StatistiquesAdmin() = default;
  // The community places, every kind, as the list of places holds them.
  virtual std::expected<std::int64_t, Erreur> NombreDeLieux(const Contexte& ctx) = 0;
};
