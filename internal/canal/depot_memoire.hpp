#pragma once
// The circles area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/canal/adhesions.hpp"

namespace canal {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // InvitationsEspace, LiaisonsHelloAsso, ProjectionsBilletterie and CommandesVues join with their
  // features.
  std::map<std::string, Adhesion> Adhesions{};  // by membership identifier
  std::map<std::string, Espace> Espaces{};      // by space identifier
};

class EspacesMemoire : public virtual DepotAdhesions {
 public:
  explicit EspacesMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotAdhesions
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                            const std::string& compteID) override;

 private:
  EtatMemoire& mem_;
};

}  // namespace canal
