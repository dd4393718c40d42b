#pragma once
// The composite repository: one object that meets every area's port. Handler groups receive it seen
// through their own ports. Each base below is one area's port; `DepotMemoire` and `DepotPg` inherit
// the area repositories that implement them (virtual inheritance lets the area repository's override
// be the final one), and implement themselves only the operations that span several areas.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/bornes/acces_complet.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/identite/conditions.hpp"
#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/canal/adhesions.hpp"
#include "internal/canal/espaces.hpp"
#include "internal/coeur/organisation.hpp"
#include "internal/canal/billetterie.hpp"
#include "internal/social/partages.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/galerie.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/rattrapage_vignettes.hpp"
#include "internal/solo/reglages_lecture.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/identite/verification_email.hpp"
#include "internal/identite/orphelins.hpp"
#include "internal/identite/lieu_de_prise.hpp"
#include "internal/solo/orphelins.hpp"
#include "racine/depot/donnees_personnelles.hpp"
#include "racine/depot/galerie_en_session.hpp"
#include "racine/depot/statistiques.hpp"
#include "internal/commun/danses.hpp"
#include "internal/commun/glossaire.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/seances.hpp"
#include "internal/socle/document_par_cles.hpp"
#include "internal/socle/quotas.hpp"

class Depot : public virtual identite::DepotComptes,       // identite: accounts
              public virtual identite::DepotSessions,      // identite: opening and resolving sessions
              public virtual identite::FinDeSession,       // identite: sign-out
              public virtual identite::DepotIdentitesIdP,  // identite: links to outside identities
              public virtual identite::DepotEtatsConsommes,  // identite: spent sign-in states
              public virtual identite::DepotClesServeur,     // identite: keys shared by the servers
              public virtual identite::DepotProfil,        // identite: dancer profile
              // tiers: full-access grants and the storage usage
              public virtual bornes::DepotAccesComplet,
              public virtual solo::DepotUsageStockage,
              public virtual solo::DepotStockage,  // solo: the working copy and the thumbnail of a video
              // Video records and what their deletion reads.
              public virtual solo::DepotLecteur,      // solo: records and markers (SupprimerVideo spans areas)
              public virtual solo::DepotVideos,       // solo: the account's records, the dimension queue
              public virtual social::DepotSocial,     // social: contacts, shares, reports, moderation
              public virtual canal::DepotAdhesions,  // canal: memberships of a space
              public virtual canal::DepotCanal,      // canal: spaces, memberships, invitations
              public virtual canal::DepotBilletterie,  // canal: HelloAsso links, projections, viewed orders
              // solo: the notebook catalogue (teachers and their links, the sheets)
              public virtual solo::DepotQualification,
              // solo: the gallery's pages and grouping counts (in memory, the composite's own)
              public virtual solo::DepotGalerie,
              // The gallery's page with the session that asks for it, in one read (the composite's own)
              public virtual DepotGalerieEnSession,
              // identite: local sign-in, terms, sessions screen, e-mail verification
              public virtual identite::DepotConditions,
              public virtual identite::DepotSessionsVisibles,
              public virtual identite::DepotVerificationEmail,
              // solo: personal places, events and the tag cloud
              public virtual solo::DepotCarnetsPerso,
              public virtual solo::DepotReglagesLecture,  // solo: playback settings
              // identite: the shooting-zone regime and the zones of the videos
              public virtual identite::DepotLieuDePrise,
              // The orphan-object journal: noted by the removers of stored objects (solo's port),
              // listed and purged by the back office (identite's).
              public virtual solo::JournalDesOrphelins,
              public virtual identite::DepotOrphelins,
              // solo: analysis traces, the workers' thumbnail queue
              public virtual solo::DepotAnalyses,
              public virtual solo::DepotRattrapageVignettes,
              // solo: notebook merges and their tombstones
              public virtual solo::DepotFusionCarnets,
              // The back office's counts of other areas' records (the composite's own)
              public virtual StatistiquesAdmin,
              // commun: the dance vocabulary and the glossary
              public virtual commun::DepotDanses,
              public virtual commun::DepotGlossaire,
              // solo: Leitner cards, trainings and their sessions
              public virtual solo::DepotEntrainements,
              // solo: music playlists, composed practice sessions
              public virtual solo::DepotPlaylists,
              public virtual solo::DepotSeances,
              // coeur: zones, places and reviews, presences; the account's zone is the accounts' write
              public virtual coeur::DepotOrganisation,
              public virtual coeur::Profil,
              // The account's erasure, over every area (the composite's own)
              public virtual DepotRGPD,
              // The bounds on what one account writes, every area's (counted in the store)
              public virtual DepotQuotas {
 public:
  ~Depot() override = default;

  // Both journal ports declare them: one operation meets both, and a call through the composite is
  // not ambiguous.
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override = 0;
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                                   const std::string& motif) override = 0;
  // The accounts' operation, also the meetings' port: one declaration for calls through the composite.
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& compteID,
                                              const std::string& zoneID) override = 0;

  // The export's keys in byte order (composite_sections_export.cpp), each area's written over the
  // store's own ports. A store added to the root declares its own while the root is built, before
  // it serves; a key declared twice is a programming error (std::logic_error).
  const std::map<std::string, CleDocument, std::less<>>& ClesExport() const { return cles_; }
  void DeclarerCleExport(CleDocument c);

 protected:
  // Called by each store's constructor, once every base is built.
  void DeclarerSectionsDesZones();

 private:
  std::map<std::string, CleDocument, std::less<>> cles_;
};
