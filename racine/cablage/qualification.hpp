#pragma once
// The qualification sheet over the server: the store, the memberships of the circles and the
// resolution of notebook identifiers.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/qualification_handlers.hpp"

struct Serveur;
namespace canal {
struct DepotAdhesions;
}

// The caller's membership of a space, reduced to its status.
class cerclesDuProf final : public solo::CerclesDuProf {
 public:
  explicit cerclesDuProf(canal::DepotAdhesions& adhesions) : adhesions_(adhesions) {}
  std::expected<std::optional<solo::AdhesionAuCours>, Erreur> AdhesionDe(const Contexte& ctx,
                                                                        const std::string& espaceID,
                                                                        const std::string& compteID) override;

 private:
  canal::DepotAdhesions& adhesions_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeQualification {
  explicit groupeQualification(Serveur& s);
  groupeQualification(const groupeQualification&) = delete;
  groupeQualification& operator=(const groupeQualification&) = delete;

  cerclesDuProf cercles;
  solo::CarnetsResolusParFusion carnets;
  solo::HandlersQualification handlers;
};

// Step 11 of the route table, last: the sheet of a video; the group, for the import gate that
// mounts its routes.
std::shared_ptr<groupeQualification> enregistrerRoutesQualification(Multiplexeur& mux, Serveur& s);
