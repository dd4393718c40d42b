/*
 * Builds the PostgreSQL repository by handing one pool to each area's base, then declares the
 * export's keys once those bases exist.
 */
#include "racine/depot/composite_pg.hpp"

DepotPg::DepotPg(pg::Pool& pool, std::shared_ptr<const canal::CoffreJetons> coffreJetons,
                 const PlafondsDesListes& plafonds)
    : identite::ComptePg(pool),
      bornes::PaliersPg(pool),
      solo::StockagePg(pool),
      solo::CarnetsPg(pool, plafonds),
      social::ModerationPg(pool),
      canal::EspacesPg(pool, std::move(coffreJetons), plafonds),
      commun::VocabulairePg(pool),
      coeur::OrganisationPg(pool),
      QuotasPg(pool),
      etat_{pool} {
  // A key declared twice throws here, so the construction fails.
  DeclarerSectionsDesZones();
}

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool) { return std::make_unique<DepotPg>(pool); }
