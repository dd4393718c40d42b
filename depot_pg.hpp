#pragma once
// The PostgreSQL composite repository: every area repository over the one pool.
#include <memory>

#include "depot.hpp"
#include "internal/identite/depot_pg.hpp"
#include "internal/canal/depot_pg.hpp"
#include "internal/social/depot_pg.hpp"
#include "internal/solo/depot_pg.hpp"
#include "internal/magasin/magasin.hpp"

class DepotPg final : public Depot,
                      public identite::ComptePg,
                      // The notebook, the shares and the memberships.
                      public solo::CarnetsPg,
                      public social::ModerationPg,
                      public canal::EspacesPg {
 public:
  explicit DepotPg(pg::Pool& pool);

 private:
  magasin::Pg etat_;
};

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool);
