#pragma once
// Video shares: one owner grants one contact access to one of the owner's videos, by reference.
// Only what the video library needs so far: creating a share and listing a video's shares.
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"

namespace social {

struct Partage {
  std::string ID{};
  std::string ProprietaireID{};
  std::string BeneficiaireID{};
  std::string VideoID{};
  std::string Actions{};  // comma-separated, "voir" then "copier": "voir" or "voir,copier"
  std::string Statut{};   // "actif" or "revoque"
  std::chrono::system_clock::time_point CreeLe{};
};

struct DepotPartages {
  virtual ~DepotPartages() = default;
  // Stored "actif", whatever the given status; the result carries its identifier and creation time.
  virtual std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) = 0;
  // Every share of the video, revoked ones included, oldest first.
  virtual std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx,
                                                                      const std::string& videoID) = 0;
};

// One of the comma-separated items is exactly the action: no trimming, letter case counts.
bool ContientAction(std::string_view actions, std::string_view action);

}  // namespace social
