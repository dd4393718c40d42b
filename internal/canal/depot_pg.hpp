#pragma once
// The circles area's PostgreSQL repository.
#include "internal/canal/adhesions.hpp"

namespace pg { class Pool; }

namespace canal {

class EspacesPg : public virtual DepotAdhesions {
 public:
  explicit EspacesPg(pg::Pool& pool) : pool_(pool) {}

  // DepotAdhesions
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                            const std::string& compteID) override;

 private:
  pg::Pool& pool_;
};

}  // namespace canal
