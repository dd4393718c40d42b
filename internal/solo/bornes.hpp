#pragma once
// The free tier as the deposit routes see it: the account's usage, the tier's refusals and the
// port through which deposits ask whether a copy may join the account.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "internal/video/video.hpp"

namespace solo {

// The account's arrived working copies; reservations and thumbnails do not count, but the open
// reservations (not arrived, reserved within AgeReservationExpiree) are counted beside them.
struct UsageStockage {
  int Fichiers = 0;
  std::int64_t VolumeOctets = 0;
  int ReservesOuvertes = 0;
};

// The tier's bounds on an account's arrived working copies.
struct BorneDesCopies {
  int Fichiers = 0;
  std::int64_t VolumeOctets = 0;
};

struct DepotUsageStockage {
  virtual ~DepotUsageStockage() = default;
  // Zero and zero for an account with nothing arrived, or no account at all.
  virtual std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte& ctx,
                                                                   const std::string& compteID) = 0;
};

// The free-tier limits.
inline constexpr double DureeMaxGratuitS = 210;
inline constexpr std::int64_t TailleMaxGratuitOctets = 16 * 1024 * 1024;
inline constexpr std::int64_t VolumeMaxGratuitOctets = 48 * 1024 * 1024;
inline constexpr int VideosMaxGratuit = 3;

// A refusal of the tier (507 with its code), or none when the copy may go on.
using Refus507 = std::optional<Refus>;

// The account already keeps as many copies as the tier allows.
Refus RefusDuQuota();

struct BornesDuCompte {
  virtual ~BornesDuCompte() = default;
  // The tier fragment shown beside the account's usage.
  virtual std::expected<boost::json::object, Erreur> FragmentDuPalier(const Contexte& ctx, const Compte& compte) = 0;
  // Before a copy of `v` is reserved: the account's arrived copies and its other open reservations.
  virtual std::expected<Refus507, Erreur> RefusAuQuota(const Contexte& ctx, const Compte& compte,
                                                       const video::Video& v) = 0;
  // Before an upload address is signed, on the size the client announced.
  virtual std::expected<Refus507, Erreur> RefusAuDepot(const Contexte& ctx, const Compte& compte,
                                                       const video::Video& v, std::int64_t tailleAnnoncee) = 0;
  // The bounds the account's arrived copies stay within; none for an account the tier does not bind.
  virtual std::expected<std::optional<BorneDesCopies>, Erreur> BorneDesCopiesDe(const Contexte& ctx,
                                                                                       const Compte& compte) = 0;
  // When an arrived copy is confirmed, on the size the store described; no duration test.
  virtual std::expected<Refus507, Erreur> RefusALaConfirmation(const Contexte& ctx, const Compte& compte,
                                                               const video::Video& v, std::int64_t tailleReelle) = 0;
};

}  // namespace solo
