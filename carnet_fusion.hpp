#pragma once
// Notebook identifiers resolved for an account, as the handlers of the catalogue ask for them.
#include <optional>
#include <string>

#include "carnets_perso.hpp"
#include "internal/solo/qualification.hpp"

class Depot;

// The entry itself when it belongs to the account. A merge's tombstone, once merges are kept,
// adds the one hop from an absorbed identifier to its survivor.
class carnetsResolus final : public solo::CarnetsResolus {
 public:
  explicit carnetsResolus(Depot& depot) : depot_(depot), lieuxEtEvenements_(depot) {}
  std::optional<solo::Prof> ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                         const std::string& profID) override;
  std::optional<solo::LieuPerso> ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;
  std::optional<solo::Evenement> ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;

 private:
  Depot& depot_;
  lieuxEtEvenementsDuDepot lieuxEtEvenements_;
};
