#pragma once
// Other accounts as the community side shows them: their public initial, and an account found by
// its e-mail, over the server's account store. The circles and the social side declare the same
// port; one adapter meets both.
#include <expected>
#include <optional>
#include <string>

#include "internal/canal/espaces.hpp"
#include "internal/social/partages.hpp"

class Depot;

class comptesPseudonymes final : public canal::ComptesPseudonymes, public social::ComptesPseudonymes {
 public:
  explicit comptesPseudonymes(Depot& depot) : depot_(depot) {}

  // canal::ComptesPseudonymes, social::ComptesPseudonymes
  std::string InitialePublique(const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::optional<Compte>, Erreur> ParEmail(const Contexte& ctx, const std::string& email) override;

 private:
  Depot& depot_;
};
