#include "racine/depot/composite_pg.hpp"

DepotPg::DepotPg(pg::Pool& pool, std::shared_ptr<const canal::CoffreJetons> coffreJetons)
    : identite::ComptePg(pool), bornes::PaliersPg(pool), solo::StockagePg(pool), solo::CarnetsPg(pool),
      social::ModerationPg(pool), canal::EspacesPg(pool, std::move(coffreJetons)), commun::VocabulairePg(pool),
      coeur::OrganisationPg(pool), QuotasPg(pool), etat_{pool} {
  DeclarerSectionsDesZones();
}

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool) { return std::make_unique<DepotPg>(pool); }
