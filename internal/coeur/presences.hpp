#pragma once
// Presences: a person's word that they will be at a public place for one slot of at most a day.
// Only those not yet over are listed; nothing removes the others but their author.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <map>
#include <optional>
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

// Every reader of a place's list reads each of them: one account keeps at most this many to come.
inline constexpr int PresencesAVenirParLieu = 3;
inline constexpr int PresencesAVenirEnTout = 20;

// The presence written, or, past a bound, which bound and when its earliest presence to come ends.
struct PresenceDeclaree {
  std::optional<Presence> Creee{};
  bool BorneDuLieu = false;  // refused: the place's bound (otherwise the account's whole bound)
  std::chrono::system_clock::time_point LibreLe{};
};

struct DepotPresences {
  virtual ~DepotPresences() = default;
  virtual std::expected<Presence, Erreur> CreerPresence(const Contexte& ctx, const Presence& p) = 0;
  // As CreerPresence, within the account's bounds on presences to come at `maintenant`: the count
  // and the write are one step, so presences declared together never pass them.
  virtual std::expected<PresenceDeclaree, Erreur> DeclarerPresence(
      const Contexte& ctx, const Presence& p, std::chrono::system_clock::time_point maintenant) = 0;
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
  // The public initials of these accounts, read in one batch; an account that is no more is absent.
  virtual std::expected<std::map<std::string, std::string>, Erreur> InitialesDe(
      const Contexte& ctx, const std::vector<std::string>& compteIDs) = 0;
};

boost::json::object presenceVue(const Presence& p, const std::string& initiale);

}  // namespace coeur
