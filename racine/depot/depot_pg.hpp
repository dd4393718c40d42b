#pragma once
// The PostgreSQL composite repository: every area repository over the one pool.
#include <memory>

#include "internal/canal/depot_pg.hpp"
#include "internal/commun/depot_pg.hpp"
#include "internal/coeur/depot_pg.hpp"
#include "internal/identite/depot_pg.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/social/depot_pg.hpp"
#include "internal/solo/depot_pg.hpp"
#include "internal/solo/stockage_depots.hpp"
#include "racine/depot/depot.hpp"
#include "racine/depot/quotas_pg.hpp"

class DepotPg final : public Depot,
                      public identite::ComptePg,
                      public solo::StockagePg,  // storage usage, deposits of objects
                      // The notebook, the shares and the memberships.
                      public solo::CarnetsPg,
                      public social::ModerationPg,
                      public canal::EspacesPg,
                      public commun::VocabulairePg,
                      public coeur::OrganisationPg,  // zones, places, presences
                      public QuotasPg {              // the bounds on an account's writes
 public:
  // The coffre seals the HelloAsso tokens at rest; without one no link with tokens is written.
  explicit DepotPg(pg::Pool& pool, std::shared_ptr<const canal::CoffreJetons> coffreJetons = {});

  // Full-access grants: no area owns them on PostgreSQL (depot_pg_acces_complet.cpp).
  std::expected<std::vector<bornes::AccesComplet>, Erreur> ListerAccesComplet(const Contexte& ctx) override;
  std::expected<bornes::AccesComplet, Erreur> AccorderAccesComplet(const Contexte& ctx,
                                                                   const bornes::AccesComplet& a) override;
  std::expected<std::optional<bornes::AccesComplet>, Erreur> AccesCompletParEmail(const Contexte& ctx,
                                                                                 const std::string& email) override;
  std::expected<bool, Erreur> RetirerAccesComplet(const Contexte& ctx, const std::string& id) override;

  // The accounts' write of the home zone meets the meetings' port (Profil).
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& compteID,
                                              const std::string& zoneID) override {
    return identite::ComptePg::MajZoneDuCompte(ctx, compteID, zoneID);
  }

  // The orphan-object journal: no area owns it on PostgreSQL (depot_pg_orphelins.cpp).
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override;
  std::expected<std::vector<identite::ObjetOrphelin>, Erreur> ObjetsOrphelins(const Contexte& ctx) override;
  std::expected<void, Erreur> SupprimerObjetOrphelin(const Contexte& ctx, const std::string& cle) override;

  // The back office's counts (depot_pg_statistiques.cpp).
  std::expected<std::int64_t, Erreur> NombreDeLieux(const Contexte& ctx) override;

  // DepotRGPD: one transaction (depot_pg_rgpd.cpp).
  std::expected<void, Erreur> SupprimerCompte(const Contexte& ctx, const std::string& compteID) override;
  // One read-only snapshot of the pool for every read of `lire`.
  std::expected<void, Erreur> LireEnInstantane(const Contexte& ctx, const Lecture& lire) override;

 private:
  magasin::Pg etat_;
};

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool);
