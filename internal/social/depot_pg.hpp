#pragma once
// The sharing area's PostgreSQL repository.
#include "internal/social/partages.hpp"

namespace pg { class Pool; }

namespace social {

class ModerationPg : public virtual DepotPartages {
 public:
  explicit ModerationPg(pg::Pool& pool) : pool_(pool) {}

  // DepotPartages
  std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) override;
  std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx, const std::string& videoID) override;

 private:
  pg::Pool& pool_;
};

}  // namespace social
