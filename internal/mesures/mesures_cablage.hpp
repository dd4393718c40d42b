#pragma once
// What devices report of their real work, sent in batches by a signed-in account and kept 30 days
// from reception: the record, the port of its store and the bounds of a batch. The store stands
// beside the composite repository, with its own lock in memory. Nothing reads measurements back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"

namespace mesures {

using Instant = std::chrono::system_clock::time_point;
// Empty: the system's clock.
using Horloge = std::function<Instant()>;

inline constexpr std::size_t LotMax = 500;      // measurements per batch
inline constexpr std::size_t NomMax = 64;       // bytes of a name
inline constexpr std::size_t FaitsMax = 4096;   // bytes of encoded facts a store keeps whole
inline constexpr int RetentionJours = 30;
inline constexpr std::size_t CorpsMax = 1 << 20;  // bytes of a request body

struct Mesure {
  std::string Nom{};
  std::int64_t A = 0;  // the device's clock, milliseconds since the Unix epoch, never corrected
  std::string Seance{};
  std::string Faits = "null";  // the facts as compact JSON text, as received
};

// Facts too large are not refused: every store keeps this marker in their place, so that a device
// that reports a whole state in each measurement costs no more in one store than in the other.
inline constexpr std::string_view FaitsTronques = R"({"tronque":true})";
inline std::string FaitsGardes(std::string_view faits) {
  return std::string(faits.size() > FaitsMax ? FaitsTronques : faits);
}

struct Depot {
  virtual ~Depot() = default;
  // The whole batch or nothing.
  virtual std::expected<void, Erreur> Enregistrer(const Contexte& ctx, const std::string& compteID,
                                                  const std::vector<Mesure>& lot, Instant recueLe) = 0;
  // Removes what was received strictly before `limite`, whatever the device's time; how many went.
  virtual std::expected<std::int64_t, Erreur> Purger(const Contexte& ctx, Instant limite) = 0;
  // Removes every measurement of the account (its erasure); how many went.
  virtual std::expected<std::int64_t, Erreur> OublierCompte(const Contexte& ctx, const std::string& compteID) = 0;
};

}  // namespace mesures
