#pragma once
// Zones: the shared referential of neighbourhoods and towns, each with at most one centroid, and the
// account's home zone from which the community lists are ordered.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

namespace coeur {

// The longest zone name, in code points.
inline constexpr std::size_t NomMax = 80;
// A name whose CleNom another zone already has.
inline const ErreurNommee ErrDejaLa{"zone déjà au référentiel"};

struct Zone {
  std::string ID{};
  std::string Nom{};      // trimmed
  std::string CreePar{};  // empty once detached
  std::chrono::system_clock::time_point CreeLe{};
  std::optional<Coordonnee> Centroide{};
};

struct DepotZonesPourProximite {
  virtual ~DepotZonesPourProximite() = default;
  virtual std::expected<std::optional<Zone>, Erreur> ZoneParID(const Contexte& ctx, const std::string& id) = 0;
};

struct DepotZones : public virtual DepotZonesPourProximite {
  // A duplicate name (by CleNom) fails with ErrDejaLa.
  virtual std::expected<Zone, Erreur> CreerZone(const Contexte& ctx, const Zone& z) = 0;
  // By recall key of the name, byte order, then identifier.
  virtual std::expected<std::vector<Zone>, Erreur> Zones(const Contexte& ctx) = 0;
};

struct Profil {
  virtual ~Profil() = default;
  // An empty zone clears it; an unknown account changes nothing.
  virtual std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& compteID,
                                                      const std::string& zoneID) = 0;
};

struct GeocodeurZones {
  virtual ~GeocodeurZones() = default;
  virtual std::expected<std::optional<Coordonnee>, Erreur> Chercher(const Contexte& ctx, const std::string& texte) = 0;
};

// The duplicate key of zone names: trimmed and lower-cased.
std::string CleNom(std::string_view nom);
// Latitude within -90..90 and longitude within -180..180, bounds included; NaN is not in the world.
bool CoordonneeDansLeMonde(double latitude, double longitude);
boost::json::value VueCoordonnee(const std::optional<Coordonnee>& c);
boost::json::object VueZone(const Zone& z);
// A public zone identifier sent by a client, resolved to a stored zone.
std::expected<Zone, Refus> Resoudre(const Contexte& ctx, DepotZones& depot, std::string_view brut);

}  // namespace coeur
