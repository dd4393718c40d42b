#pragma once
// The accounts as the social side sees them, over the store's account reads.
#include <expected>
#include <optional>
#include <string>

#include "internal/social/partages.hpp"

class Depot;

class comptesPseudonymes final : public social::ComptesPseudonymes {
 public:
  explicit comptesPseudonymes(Depot& depot) : depot_(depot) {}
  std::string InitialePublique(const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::optional<Compte>, Erreur> ParEmail(const Contexte& ctx, const std::string& email) override;

 private:
  Depot& depot_;
};
