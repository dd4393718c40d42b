#pragma once
// The merge routes over the server, and the notebook's entries as those routes name them.
#include <boost/json/fwd.hpp>

#include <expected>
#include <optional>
#include <string>

#include "internal/solo/fusion_carnets.hpp"

struct Serveur;

// The merge routes' view of the notebook: the notebook's own ownership checks for the path, and the
// same resolution for the body's survivor.
class carnetsDuCompte final : public solo::CarnetsDuCompte {
 public:
  explicit carnetsDuCompte(solo::CarnetsResolus& resolus) : resolus_(resolus) {}
  std::expected<std::string, Refus> ProfDeLURL(const Requete& r, const Compte& c) override;
  std::expected<std::string, Refus> LieuPersoDeLURL(const Requete& r, const Compte& c) override;
  std::expected<std::string, Refus> EvenementDeLURL(const Requete& r, const Compte& c) override;
  std::optional<std::string> SurvivantDuProf(const Contexte& ctx, const std::string& compteID, const std::string& id,
                                             boost::json::object& vue) override;
  std::optional<std::string> SurvivantDuLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                  const std::string& id, boost::json::object& vue) override;
  std::optional<std::string> SurvivantDeLEvenement(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id, boost::json::object& vue) override;

 private:
  solo::CarnetsResolus& resolus_;
};

// Step 13 of the route table.
void enregistrerRoutesFusionCarnets(Multiplexeur& mux, Serveur& s);
