#pragma once
// Other accounts as the community side shows them: their public initial, and an account found by
// its e-mail, over the server's account store.
#include "internal/canal/espaces.hpp"

class Depot;

class comptesPseudonymes final : public canal::ComptesPseudonymes {
 public:
  explicit comptesPseudonymes(Depot& depot) : depot_(depot) {}

  // canal::ComptesPseudonymes
  std::string InitialePublique(const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::optional<Compte>, Erreur> ParEmail(const Contexte& ctx, const std::string& email) override;

 private:
  Depot& depot_;
};
