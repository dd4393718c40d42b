#pragma once
// The account's storage usage in each store. Its own small repositories for now: the notebook's
// repositories (CarnetsPg, CarnetsMemoire) may take these operations in when they land.
#include "internal/solo/bornes.hpp"

namespace pg { class Pool; }

namespace solo {

class UsageStockagePg : public virtual DepotUsageStockage {
 public:
  explicit UsageStockagePg(pg::Pool& pool) : pool_(pool) {}
  std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte& ctx, const std::string& compteID) override;

 private:
  pg::Pool& pool_;
};

// Until the notebook's memory state holds the video records, the memory store has no arrived copy
// to count: every account uses nothing.
class UsageStockageMemoire : public virtual DepotUsageStockage {
 public:
  std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte& ctx, const std::string& compteID) override;
};

}  // namespace solo
