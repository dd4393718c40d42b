#pragma once
// The account's storage usage in each store; the storage repositories (depot_stockage.hpp) build
// on them.
#include "internal/solo/bornes.hpp"
#include "internal/solo/depot_memoire.hpp"

namespace pg { class Pool; }

namespace solo {

class UsageStockagePg : public virtual DepotUsageStockage {
 public:
  explicit UsageStockagePg(pg::Pool& pool) : pool_(pool) {}
  std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte& ctx, const std::string& compteID) override;

 private:
  pg::Pool& pool_;
};

class UsageStockageMemoire : public virtual DepotUsageStockage {
 public:
  explicit UsageStockageMemoire(EtatMemoire& etat) : etat_(etat) {}
  std::expected<solo::UsageStockage, Erreur> UsageStockage(const Contexte& ctx, const std::string& compteID) override;

 private:
  EtatMemoire& etat_;
};

}  // namespace solo
