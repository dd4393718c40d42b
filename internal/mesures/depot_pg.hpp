#pragma once
// The measurements on PostgreSQL, in the table `mesures`, over the server's pool.
#include <memory>

#include "internal/mesures/mesures_cablage.hpp"

namespace pg { class Pool; }

namespace mesures {

class DepotPg final : public Depot {
 public:
  explicit DepotPg(pg::Pool& pool) : pool_(pool) {}

  // Depot
  std::expected<void, Erreur> Enregistrer(const Contexte& ctx, const std::string& compteID,
                                          const std::vector<Mesure>& lot, Instant recueLe) override;
  std::expected<std::int64_t, Erreur> Purger(const Contexte& ctx, Instant limite) override;
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte& ctx, const std::string& compteID) override;

 private:
  pg::Pool& pool_;
};

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool);

}  // namespace mesures
