#pragma once
// Presences: a person's word that they will be at a public place for one slot of at most a day.
// Only those not yet over are listed; nothing removes the others but their author.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"

namespace coeur {

inline constexpr std::chrono::hours dureeMaxPresence{24};

struct Presence {
  std::string ID{};
  std::string LieuID{};
  std::string CompteID{};
  std::chrono::system_clock::time_point Debut{};
  std::chrono::system_clock::time_point Fin{};  // strictly after Debut
  std::chrono::system_clock::time_point CreeLe{};

  bool AVenir(std::chrono::system_clock::time_point maintenant) const { return Fin > maintenant; }
};

struct DepotPresences {
  virtual ~DepotPresences() = default;
  virtual std::expected<Presence, Erreur> CreerPresence(const Contexte& ctx, const Presence& p) = 0;
  // Those still to come at `maintenant`, earliest start first.
  virtual std::expected<std::vector<Presence>, Erreur> PresencesDuLieu(
      const Contexte& ctx, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) = 0;
  // Past ones included, earliest start first.
  virtual std::expected<std::vector<Presence>, Erreur> PresencesDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID) = 0;
  // False, without error, for a missing presence and for another account's.
  virtual std::expected<bool, Erreur> SupprimerPresenceDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& presenceID) = 0;
};

struct Pseudonymes {
  virtual ~Pseudonymes() = default;
  // The account's public initial; empty when it cannot be read.
  virtual std::string InitialeDe(const Contexte& ctx, const std::string& compteID) = 0;
};

boost::json::object presenceVue(const Presence& p, const std::string& initiale);

}  // namespace coeur
