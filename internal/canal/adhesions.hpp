#pragma once
// Memberships of a space (a private circle run by a teacher): the record and the one read the
// notebook makes of it. The spaces themselves and the other operations are in espaces.hpp.
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "internal/socle/erreur.hpp"

namespace canal {

struct Adhesion {
  std::string ID{};
  std::string EspaceID{};
  std::string CompteID{};
  std::string Role{};    // "animateur" or "membre"
  std::string Statut{};  // "actif", "parti" or "exclu"
  std::chrono::system_clock::time_point RejointLe{};
};

struct DepotAdhesions {
  virtual ~DepotAdhesions() = default;
  // The pair's one membership whatever its status; none when the account never joined.
  virtual std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                                    const std::string& compteID) = 0;
};

}  // namespace canal
