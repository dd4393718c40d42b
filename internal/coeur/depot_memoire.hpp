#pragma once
// The meetings area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "internal/coeur/organisation.hpp"

namespace coeur {

struct EtatMemoire {
  std::mutex& Mu;                                           // the root's one mutex, shared by every area
  std::map<std::string, Lieu> Lieux{};                      // by place identifier
  std::map<std::string, Zone> Zones{};                      // by zone identifier
  std::map<std::string, std::set<std::string>> AvisLieu{};  // place → the accounts that reviewed it
  std::map<std::string, Presence> Presences{};              // by presence identifier
  // Annonces, CreneauxAnnonce, Candidatures and Participations join with the announcements.
};

class OrganisationMemoire : public virtual DepotOrganisation {
 public:
  explicit OrganisationMemoire(EtatMemoire& etat) : Etat(etat) {}

  // DepotZones (organisation_memoire_zones.cpp)
  std::expected<Zone, Erreur> CreerZone(const Contexte& ctx, const Zone& z) override;
  std::expected<std::optional<Zone>, Erreur> ZoneParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Zone>, Erreur> Zones(const Contexte& ctx) override;

  // DepotLieux (organisation_memoire_lieux.cpp)
  std::expected<Lieu, Erreur> CreerLieu(const Contexte& ctx, const Lieu& l) override;
  std::expected<std::optional<Lieu>, Erreur> LieuParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<LieuSitue>, Erreur> Referentiel(const Contexte& ctx,
                                                            const std::optional<Coordonnee>& depart) override;
  std::expected<std::vector<Lieu>, Erreur> LieuxDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::vector<std::string>, Erreur> AvisLieuDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<void, Erreur> AjouterAvisLieu(const Contexte& ctx, const std::string& lieuID,
                                              const std::string& compteID) override;
  std::expected<std::int64_t, Erreur> CompterAvisLieu(const Contexte& ctx, const std::string& lieuID) override;
  std::expected<void, Erreur> MarquerLieuVerifie(const Contexte& ctx, const std::string& lieuID) override;
  std::expected<void, Erreur> MajCoordonneesLieu(const Contexte& ctx, const std::string& lieuID, double latitude,
                                                 double longitude) override;

  // DepotPresences (organisation_memoire_presences.cpp)
  std::expected<Presence, Erreur> CreerPresence(const Contexte& ctx, const Presence& p) override;
  std::expected<std::vector<Presence>, Erreur> PresencesDuLieu(
      const Contexte& ctx, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) override;
  std::expected<std::vector<Presence>, Erreur> PresencesDuCompte(const Contexte& ctx,
                                                                 const std::string& compteID) override;
  std::expected<bool, Erreur> SupprimerPresenceDuCompte(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& presenceID) override;

 protected:
  EtatMemoire& Etat;
};

}  // namespace coeur
