#pragma once
// Announcements: a member's published wish to practise, backed by one of their own videos, with
// dated slots and places per role, on the public board or scoped to one circle. Being expired is
// read off the clock; nothing ever writes it.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/parcours.hpp"

namespace coeur {

inline constexpr std::chrono::hours DureeVieAnnonce{336};
inline constexpr int plafondAnnoncesActives = 3;
inline constexpr int placeMax = 99;
// The organiser already has plafondAnnoncesActives visible announcements (CreerAnnonce).
inline const ErreurNommee ErrPlafondAnnonces{"plafond d'annonces actives atteint"};

struct Annonce {
  std::string ID{};
  std::string OrganisateurID{};
  std::string VideoID{};
  std::string DeclarationContexte{};
  bool TiersInformes = false;
  std::string Danse{};
  std::string NiveauVise{};
  std::string Ambiance{};
  int PlacesLeader = 0;
  int PlacesFollower = 0;
  int PlacesIndifferent = 0;
  std::string ZoneID{};
  std::string ZoneQuartier{};
  std::string EspaceID{};  // empty: the public board
  std::string Statut{};    // stored: active or annulee
  std::chrono::system_clock::time_point PublieeLe{};
  std::chrono::system_clock::time_point ExpireLe{};
  std::optional<std::chrono::system_clock::time_point> AnnuleeLe{};

  // Still active at the very instant ExpireLe.
  std::string StatutEffectif(std::chrono::system_clock::time_point maintenant) const;
  bool Visible(std::chrono::system_clock::time_point maintenant) const {
    return StatutEffectif(maintenant) == "active";
  }
};

struct CreneauAnnonce {
  std::string ID{};
  std::string AnnonceID{};
  std::chrono::system_clock::time_point Debut{};
  int DureeMin = 0;  // 0: none given
  int Rang = 0;
};

struct AnnonceSituee {
  Annonce A{};
  std::optional<double> DistanceM{};
};

struct DepotAnnonces {
  virtual ~DepotAnnonces() = default;
  virtual std::expected<std::optional<Annonce>, Erreur> AnnonceParID(const Contexte& ctx, const std::string& id) = 0;
  // Any status, newest publication first.
  virtual std::expected<std::vector<Annonce>, Erreur> AnnoncesDuCompte(const Contexte& ctx,
                                                                       const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), its pages read by AnnoncesParIDs.
  virtual std::expected<DebutDeListe<Annonce>, Erreur> DebutAnnoncesDuCompte(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const BornePage& b) = 0;
  // The pages of the account's list and of a circle's (DebutAnnoncesDeLEspace), whatever their status now.
  virtual std::expected<std::vector<Annonce>, Erreur> AnnoncesParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) = 0;
  // The same list, one record at a time as the store reads it (parcours.hpp).
  virtual std::expected<void, Erreur> ParcourirAnnoncesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                const Visiteur<Annonce>& chaque) = 0;
  // Counts the organiser's announcements visible at `maintenant` and inserts under one lock per
  // organiser: at plafondAnnoncesActives it fails with ErrPlafondAnnonces, so two publications
  // released together never pass the cap.
  virtual std::expected<Annonce, Erreur> CreerAnnonce(const Contexte& ctx, const Annonce& a,
                                                      const std::vector<CreneauAnnonce>& creneaux,
                                                      std::chrono::system_clock::time_point maintenant) = 0;
};

struct DepotAnnoncesComplet : public virtual DepotAnnonces {
  // The public board: no circle, visible at `maintenant`, nearest first, then newest.
  virtual std::expected<std::vector<AnnonceSituee>, Erreur> AnnoncesVisibles(
      const Contexte& ctx, std::chrono::system_clock::time_point maintenant,
      const std::optional<Coordonnee>& depart) = 0;
  // Circle ones included.
  virtual std::expected<std::int64_t, Erreur> CompterAnnoncesActives(
      const Contexte& ctx, const std::string& compteID, std::chrono::system_clock::time_point maintenant) = 0;
  virtual std::expected<std::vector<CreneauAnnonce>, Erreur> CreneauxDeLAnnonce(const Contexte& ctx,
                                                                                const std::string& id) = 0;
  // Ids without slots are missing from the map.
  virtual std::expected<std::map<std::string, std::vector<CreneauAnnonce>>, Erreur> CreneauxDesAnnonces(
      const Contexte& ctx, const std::vector<std::string>& ids) = 0;
  // Rewrites the level, the ambience, the places and the zone; a missing id changes nothing.
  virtual std::expected<void, Erreur> MajAnnonce(const Contexte& ctx, const Annonce& a) = 0;
  // The whole list or nothing.
  virtual std::expected<void, Erreur> RemplacerCreneauxAnnonce(const Contexte& ctx, const std::string& id,
                                                               const std::vector<CreneauAnnonce>& creneaux) = 0;
  // Only a stored-active announcement is cancelled (the first cancellation time stays); its waiting
  // applications become expiree in the same write.
  virtual std::expected<void, Erreur> AnnulerAnnonce(const Contexte& ctx, const std::string& id,
                                                     std::chrono::system_clock::time_point le) = 0;
};

struct DepotAnnoncesEspace {
  virtual ~DepotAnnoncesEspace() = default;
  // Visible at `maintenant`, newest publication first.
  virtual std::expected<std::vector<Annonce>, Erreur> AnnoncesDeLEspace(
      const Contexte& ctx, const std::string& espaceID, std::chrono::system_clock::time_point maintenant) = 0;
  // The same list a page at a time, its pages read by DepotAnnonces::AnnoncesParIDs.
  virtual std::expected<DebutDeListe<Annonce>, Erreur> DebutAnnoncesDeLEspace(
      const Contexte& ctx, const std::string& espaceID, std::chrono::system_clock::time_point maintenant,
      const BornePage& b) = 0;
};

// The writer keeps insertion order: views are written with their keys in ascending byte order.
boost::json::object EnOrdreDeCles(const boost::json::object& o);
boost::json::array CreneauxVues(const std::vector<CreneauAnnonce>& creneaux);
boost::json::object AnnonceVueOrganisateur(const std::vector<CreneauAnnonce>& creneaux,
                                           std::chrono::system_clock::time_point maintenant,
                                           const boost::json::value& extrait, const Annonce& a);
boost::json::object AnnonceVueLecteur(const std::vector<CreneauAnnonce>& creneaux, const Compte* organisateur,
                                      const boost::json::value& extrait, const Annonce& a);

}  // namespace coeur
