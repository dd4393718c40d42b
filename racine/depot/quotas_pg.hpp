#pragma once
// The bounds on an account's writes, counted in PostgreSQL (table quota_compte).
#include "internal/socle/quotas.hpp"

namespace pg { class Pool; }

class QuotasPg : public virtual DepotQuotas {
 public:
  explicit QuotasPg(pg::Pool& pool) : pool_(pool) {}

  // DepotQuotas
  std::expected<Decompte, Erreur> Consommer(const Contexte& ctx, const std::string& compteID, const Quota& q,
                                            std::chrono::system_clock::time_point maintenant, int poids) override;
  std::expected<void, Erreur> Rendre(const Contexte& ctx, std::int64_t ticket) override;

 private:
  pg::Pool& pool_;
};
