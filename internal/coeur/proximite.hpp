#pragma once
// Proximity: the caller's starting point, distances in metres and the nearest-first order shared
// by the community lists, and the steps served to clients.
#include <boost/json/fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/coeur/zones.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/http_fwd.hpp"

namespace coeur {

struct Cran {
  std::string_view Cle{};
  std::string_view Mot{};
  std::optional<int> SeuilM{};  // none: no distance bound
};

inline constexpr std::array<Cran, 4> Crans{{
    {"quartier", "Mon quartier", 2000},
    {"autour", "Autour de moi", 8000},
    {"ville", "Toute la ville", 25000},
    {"partout", "Je me déplace", std::nullopt},
}};
inline constexpr std::string_view CranParDefaut = "autour";

// The centroid of the account's zone; every failure on the way is no starting point.
std::optional<Coordonnee> PointDeDepart(const Contexte& ctx, DepotZonesPourProximite& zones, const Compte* c);
// "proximite" with a starting point, "recent" without.
std::string_view TriDepuis(const std::optional<Coordonnee>& depart);
// The caller's public zone identifier when there is a starting point, else null.
boost::json::value ZoneDuTri(const Compte& c, const std::optional<Coordonnee>& depart);

// Great-circle distance in metres, on the sphere PostGIS's geography distance uses.
double DistanceVolDOiseau(const Coordonnee& a, const Coordonnee& b);
std::optional<double> DistanceOuNil(const std::optional<Coordonnee>& depart, const std::optional<Coordonnee>& cible);
// Whether row i comes before row j: nearest first, rows without distance last, `egalite` deciding
// equal or absent distances.
bool AvantPar(const std::optional<double>& di, const std::optional<double>& dj, bool egalite);

// The starting point as SQL: parameters n (longitude) and n+1 (latitude) as a geography.
std::string PointDeReference(int n);
// The two parameters of PointDeReference: longitude then latitude, or two NULLs.
std::pair<std::optional<double>, std::optional<double>> LonLatOuNil(const std::optional<Coordonnee>& depart);

// GET /v0/proximite: the steps, reading no state.
void Servir(Reponse& w, const Requete& r, const Compte& c);
void EnregistrerRoutesProximite(Multiplexeur& mux, Gardes& g);

}  // namespace coeur
