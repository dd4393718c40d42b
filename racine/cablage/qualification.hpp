#pragma once
// The notebook catalogue's handler group over the server: the store, the links, the memberships,
// the resolution of notebook identifiers and the thumbnail addresses.
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/solo/qualification_handlers.hpp"
#include "racine/cablage/carnet_fusion.hpp"
#include "racine/cablage/stockage_routes.hpp"

class Depot;
struct Serveur;
namespace canal {
struct DepotAdhesions;
}

// The teachers' links, forwarded unchanged to the store.
class liensDesProfs final : public solo::LiensDeProfs {
 public:
  explicit liensDesProfs(Depot& depot) : depot_(depot) {}
  std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                 const std::string& profID,
                                                 const std::vector<solo::LienProf>& liens) override;

 private:
  Depot& depot_;
};

// The caller's membership of a space, reduced to its status.
class cerclesDuProf final : public solo::CerclesDuProf {
 public:
  explicit cerclesDuProf(canal::DepotAdhesions& adhesions) : adhesions_(adhesions) {}
  std::expected<std::optional<solo::AdhesionM16>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                                    const std::string& compteID) override;

 private:
  canal::DepotAdhesions& adhesions_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeQualification {
  explicit groupeQualification(Serveur& s);
  groupeQualification(const groupeQualification&) = delete;
  groupeQualification& operator=(const groupeQualification&) = delete;

  liensDesProfs liens;
  cerclesDuProf cercles;
  carnetsResolus carnets;
  adressesDeVignettes vignettes;
  solo::HandlersM16 handlers;
};

// Step 11 of the route table; the group, for the import gate that mounts some of its handlers.
std::shared_ptr<groupeQualification> enregistrerRoutesQualification(Multiplexeur& mux, Serveur& s);
