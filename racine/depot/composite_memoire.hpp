#pragma once
// The in-memory composite repository: every area repository over the one shared state.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/bornes/depot_memoire.hpp"
#include "internal/canal/depot_memoire.hpp"
#include "internal/commun/depot_memoire.hpp"
#include "internal/coeur/depot_memoire.hpp"
#include "internal/identite/depot_memoire.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/social/depot_memoire.hpp"
#include "internal/solo/depot_memoire.hpp"
#include "internal/solo/depot_stockage.hpp"
#include "internal/mesures/mesures_cablage.hpp"
#include "racine/depot/composite.hpp"

// The account being erased, as the areas know it: the vocabulary names its authors by address.
struct CompteOublie {
  std::string ID{};
  std::string Email{};
};

// One area's part of the erasure in memory, run with the root's lock held: what its foreign keys do
// on PostgreSQL. Either function may be empty when the area keeps nothing of that kind.
struct OubliMemoire {
  std::string Zone{};  // whose part it is, for the reader
  std::function<void(const CompteOublie&)> Compte{};
  std::function<void(const std::string& videoID)> Video{};
};

namespace depot_detail {
// First base, so the state exists before the area repositories built over it.
struct RacineMemoire {
  magasin::Memoire etat;
};
}  // namespace depot_detail

class DepotMemoire final : private depot_detail::RacineMemoire,
                           public Depot,
                           public identite::ComptesMemoire,
                           public bornes::PaliersMemoire,          // full-access grants
                           public solo::StockageMemoire,          // storage usage, deposits of objects
                           // The notebook, the shares and the memberships.
                           public solo::CarnetsMemoire,
                           public social::ModerationMemoire,
                           public canal::EspacesMemoire,
                           public commun::VocabulaireMemoire,
                           public coeur::OrganisationMemoire,  // zones, places, presences
                           public QuotasMemoire {              // the bounds on an account's writes
 public:
  // The clock of the operations that compare times (session expiry and last-seen); empty: the system's.
  // The bounds of the owners' lists: the table's own unless a test gives smaller ones.
  explicit DepotMemoire(identite::Horloge horloge = {}, const PlafondsDesListes& plafonds = {});

  // Spans areas: each area forgets the video under one hold of Mu (DepotLecteur, composite_memoire_rgpd.cpp).
  std::expected<void, Erreur> SupprimerVideo(const Contexte& ctx, const std::string& videoID) override;

  // The shooting zones are on the notebook's videos: the identity area's port meets the notebook's
  // operations here (DepotLieuDePrise).
  std::expected<void, Erreur> MajZonePrise(const Contexte& ctx, const std::string& videoID,
                                           const std::optional<video::ZonePrise>& zone) override {
    return solo::CarnetsMemoire::MajZonePrise(ctx, videoID, zone);
  }
  std::expected<std::int64_t, Erreur> OublierZonesPrise(const Contexte& ctx, const std::string& compteID) override {
    return solo::CarnetsMemoire::OublierZonesPrise(ctx, compteID);
  }

  // The moderation state is a field of the notebook's video records (DepotSocial).
  std::expected<void, Erreur> MajModerationVideo(const Contexte& ctx, const std::string& videoID,
                                                 const std::string& etat) override {
    return solo::CarnetsMemoire::MajModerationVideo(ctx, videoID, etat);
  }
  std::expected<void, Erreur> MarquerVideoSignalee(const Contexte& ctx, const std::string& videoID) override {
    return solo::CarnetsMemoire::MarquerVideoSignalee(ctx, videoID);
  }

  // The journal lives in the identity state; the operations both journal ports declare need their
  // final overriders here (JournalDesOrphelins, DepotOrphelins).
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override {
    return identite::ComptesMemoire::NoterObjetOrphelin(ctx, cle, motif);
  }
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                   const std::string& motif) override {
    return identite::ComptesMemoire::NoterPrefixeOrphelin(ctx, prefixe, motif);
  }

  // DepotDanses (danses.cpp): the harvest reads the notebook's videos.
  std::expected<std::vector<commun::PaireDanseCompte>, Erreur> PairesDanseCompte(const Contexte& ctx) override;
  // The accounts' write of the home zone meets the meetings' port (Profil).
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& compteID,
                                              const std::string& zoneID) override {
    return identite::ComptesMemoire::MajZoneDuCompte(ctx, compteID, zoneID);
  }

  // DepotGalerie (composite_memoire_galerie.cpp): they read the notebook, the dance vocabulary and the
  // circles' spaces.
  std::expected<solo::PageGalerie, Erreur> VideosQualifiees(const Contexte& ctx, const std::string& compteID,
                                                            const solo::FiltreGalerie& f) override;
  std::expected<std::vector<solo::PaquetGalerie>, Erreur> RegroupementVideos(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const std::string& axe) override;
  std::expected<DebutDeListe<solo::PaquetGalerie>, Erreur> DebutRegroupementVideos(const Contexte& ctx,
                                                                                   const std::string& compteID,
                                                                                   const std::string& axe,
                                                                                   const BornePage& b) override;
  std::expected<std::vector<solo::PaquetGalerie>, Erreur> PaquetsParCles(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const std::string& axe,
                                                                         const std::vector<std::string>& cles,
                                                                         const BornePage& b) override;
  // The session, then the page of its account: in memory, one read is no dearer than two.
  std::expected<PageEnSession, EchecPageEnSession> PageDeSession(const Contexte& ctx, const std::string& hashJeton,
                                                                const solo::FiltreGalerie& f) override;

  // StatistiquesAdmin: the counts read each area's state as it lands.
  std::expected<std::int64_t, Erreur> NombreDeLieux(const Contexte& ctx) override;

  // DepotRGPD (composite_memoire_rgpd.cpp): every area's forgetting under one hold of the lock, then
  // the measurements' own store.
  std::expected<void, Erreur> SupprimerCompte(const Contexte& ctx, const std::string& compteID) override;
  void RelierMesures(mesures::Depot* m) override { mesures_ = m; }
  // Adds a store's part before the account's own records go; called while the root is built, before
  // it serves.
  void DeclarerOubli(OubliMemoire o);
  // The accounts whose export runs, marked under the one lock (composite_memoire_export.cpp).
  std::expected<std::unique_ptr<MarqueDExport>, Erreur> PrendreLExport(const Contexte& ctx,
                                                                       const std::string& compteID) override;

 private:
  std::vector<OubliMemoire> oublisDesZones();
  void oublierVideoVerrouille(const std::string& videoID);

  mesures::Depot* mesures_ = nullptr;
  // By account, under etat.Mu: the token of the export that holds it, and when it lapses.
  struct MarqueTenue {
    std::string Jeton{};
    std::chrono::steady_clock::time_point ExpireLe{};
  };
  std::map<std::string, MarqueTenue> exportsEnCours_{};
  class MarqueEnMemoire;
  std::vector<OubliMemoire> oublis_ = oublisDesZones();
};

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge = {});
