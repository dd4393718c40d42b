/*
 * Declares the repository that serves zones, places, their reviews and presences from PostgreSQL
 * through the DepotOrganisation interface. The object holds just a reference to a connection pool.
 * Results come back as std::expected, so a failure is returned as an Erreur beside the value.
 */
#pragma once
// The meetings area's PostgreSQL repository: distances are PostGIS's, over the GiST indexes of the
// place and zone points.
#include "internal/coeur/organisation.hpp"

namespace pg {
// Declared but not defined: a reference is all this header needs, which spares its users the
// pool's own header.
class Pool;
}

namespace coeur {

// The inheritance is virtual so that a class combining this one with other implementations of
// DepotOrganisation holds a single copy of the interface, provided they inherit it virtually too.
class OrganisationPg : public virtual DepotOrganisation {
 public:
  // Explicit, so a pool never turns into a repository by implicit conversion.
  explicit OrganisationPg(pg::Pool& pool) : Pool(pool) {}

  // DepotZones (organisation_pg_zones.cpp)
  std::expected<Zone, Erreur> CreerZone(const Contexte& ctx, const Zone& z) override;
  // Three outcomes to tell apart: an Erreur, a success with no zone, or the zone itself. LieuParID
  // has the same shape.
  std::expected<std::optional<Zone>, Erreur> ZoneParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Zone>, Erreur> Zones(const Contexte& ctx) override;

  // DepotLieux (organisation_pg_lieux.cpp)
  std::expected<Lieu, Erreur> CreerLieu(const Contexte& ctx, const Lieu& l) override;
  std::expected<std::optional<Lieu>, Erreur> LieuParID(const Contexte& ctx, const std::string& id) override;
  // The starting point is optional, so callers must be ready for places that come without a
  // distance.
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

  // DepotPresences (organisation_pg_presences.cpp)
  std::expected<Presence, Erreur> CreerPresence(const Contexte& ctx, const Presence& p) override;
  // The current time comes from the caller, which lets one request use a single instant
  // throughout.
  std::expected<std::vector<Presence>, Erreur> PresencesDuLieu(
      const Contexte& ctx, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) override;
  std::expected<std::vector<Presence>, Erreur> PresencesDuCompte(const Contexte& ctx,
                                                                 const std::string& compteID) override;
  // The account is passed along with the presence so that ownership can be part of the deletion;
  // the bool is separate from an Erreur.
  std::expected<bool, Erreur> SupprimerPresenceDuCompte(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& presenceID) override;

 protected:
  // Not owned: the pool must outlive this object. Protected, so derived classes can run their own
  // queries on it.
  pg::Pool& Pool;
};

}  // namespace coeur
