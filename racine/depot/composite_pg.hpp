#pragma once
// The PostgreSQL composite repository: every area repository over the one pool.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/bornes/depot_pg.hpp"
#include "internal/canal/depot_pg.hpp"
#include "internal/commun/depot_pg.hpp"
#include "internal/coeur/depot_pg.hpp"
#include "internal/identite/depot_pg.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/social/depot_pg.hpp"
#include "internal/solo/depot_pg.hpp"
#include "internal/solo/depot_stockage.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/quotas_pg.hpp"

// One area's part of the erasure on PostgreSQL, run in the erasure's one transaction before the
// account's row goes; the foreign keys on that row do the rest.
struct OubliPg {
  std::string Zone{};  // whose part it is, for the reader
  std::function<std::expected<void, Erreur>(pg::Transaction&, const std::string& compteID)> Compte{};
};

class DepotPg final : public Depot,
                      public identite::ComptePg,
                      public bornes::PaliersPg,  // full-access grants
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
  // The bounds of the owners' lists: the table's own unless a test gives smaller ones.
  explicit DepotPg(pg::Pool& pool, std::shared_ptr<const canal::CoffreJetons> coffreJetons = {},
                   const PlafondsDesListes& plafonds = {});

  // The accounts' write of the home zone meets the meetings' port (Profil).
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& compteID,
                                              const std::string& zoneID) override {
    return identite::ComptePg::MajZoneDuCompte(ctx, compteID, zoneID);
  }

  // The journal lives with the accounts; the operations both journal ports declare need their
  // final overriders here (JournalDesOrphelins, DepotOrphelins).
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override {
    return identite::ComptePg::NoterObjetOrphelin(ctx, cle, motif);
  }
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                   const std::string& motif) override {
    return identite::ComptePg::NoterPrefixeOrphelin(ctx, prefixe, motif);
  }

  // The session and the page in one batch, one round trip (composite_pg_galerie.cpp).
  std::expected<PageEnSession, EchecPageEnSession> PageDeSession(const Contexte& ctx, const std::string& hashJeton,
                                                                const solo::FiltreGalerie& f) override;

  // The back office's counts (composite_pg_statistiques.cpp).
  std::expected<std::int64_t, Erreur> NombreDeLieux(const Contexte& ctx) override;

  // DepotRGPD: each area's part in the declared order, in one transaction (composite_pg_rgpd.cpp).
  std::expected<void, Erreur> SupprimerCompte(const Contexte& ctx, const std::string& compteID) override;
  // Adds a store's part before the account's row goes; called while the root is built, before it serves.
  void DeclarerOubli(OubliPg o);
  // One read-only snapshot of the pool for every read of `lire`.
  std::expected<void, Erreur> LireEnInstantane(const Contexte& ctx, const Lecture& lire) override;
  // A lease row of the account's, taken in one statement (composite_pg_export.cpp).
  std::expected<std::unique_ptr<MarqueDExport>, Erreur> PrendreLExport(const Contexte& ctx,
                                                                       const std::string& compteID) override;

 private:
  static std::vector<OubliPg> oublisDesZones();

  magasin::Pg etat_;
  std::vector<OubliPg> oublis_ = oublisDesZones();
};

std::unique_ptr<Depot> NewDepotPg(pg::Pool& pool);
