/*
 * Turns an account's zone into an optional starting point and derives the rest from it: the name
 * of the sort, the distances, the row order and the SQL parameters. An absent point travels
 * through these functions as an empty optional, which gives recent order, no distance and NULL
 * parameters. A separate route serves the constant table of steps.
 */
#include "internal/coeur/proximite.hpp"

#include <fmt/core.h>
#include <boost/json.hpp>

#include <cmath>
#include <functional>
#include <numbers>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"

namespace coeur {

std::optional<Coordonnee> PointDeDepart(const Contexte& ctx, DepotZonesPourProximite& zones, const Compte* c) {
  if (c == nullptr || c->ZoneID.empty()) { return std::nullopt; }
  auto z = zones.ZoneParID(ctx, c->ZoneID);
  if (!z || !*z) { return std::nullopt; }
  return (*z)->Centroide;
}

std::string_view TriDepuis(const std::optional<Coordonnee>& depart) { return depart ? "proximite" : "recent"; }

boost::json::value ZoneDuTri(const Compte& c, const std::optional<Coordonnee>& depart) {
  if (!depart) { return nullptr; }
  return EncoderIDOuNil(Domaine::Zone, c.ZoneID);
}

double DistanceVolDOiseau(const Coordonnee& a, const Coordonnee& b) {
  constexpr double rad = std::numbers::pi / 180;
  const double pa = a.Latitude * rad, pb = b.Latitude * rad;
  const double sdp = std::sin((pb - pa) / 2), sdl = std::sin((b.Longitude - a.Longitude) * rad / 2);
  // Haversine formula: h is the squared sine of half the central angle, and the factor below is
  // the sphere's diameter in metres. One degree of latitude along a meridian gives about 111,195
  // m.
  const double h = sdp * sdp + std::cos(pa) * std::cos(pb) * sdl * sdl;
  return 12742017.542830119 * std::asin(std::sqrt(h));
}

std::optional<double> DistanceOuNil(const std::optional<Coordonnee>& depart, const std::optional<Coordonnee>& cible) {
  if (!depart || !cible) { return std::nullopt; }
  return DistanceVolDOiseau(*depart, *cible);
}

bool AvantPar(const std::optional<double>& di, const std::optional<double>& dj, bool egalite) {
  // With 300 m, 500 m and no distance, the order is 300, 500, none. To sort with this, egalite
  // must itself be a strict order, false for a row against itself.
  if (di && dj) { return *di != *dj ? *di < *dj : egalite; }
  if (di) { return true; }
  return !dj && egalite;
}

std::string PointDeReference(int n) {
  // PostGIS takes x before y, hence longitude first. With n = 3 the text uses $3 and $4, so the
  // query's next free parameter is $5.
  return fmt::format("ST_SetSRID(ST_MakePoint(${}::double precision, ${}::double precision), 4326)::geography", n,
                     n + 1);
}

std::pair<std::optional<double>, std::optional<double>> LonLatOuNil(const std::optional<Coordonnee>& depart) {
  if (!depart) { return {std::nullopt, std::nullopt}; }
  return {depart->Longitude, depart->Latitude};
}

void Servir(Reponse& w, const Requete&, const Compte&) {
  boost::json::array crans;
  for (const Cran& c : Crans) {
    boost::json::object o;
    o["cle"] = c.Cle;
    o["mot"] = c.Mot;
    // A step without a bound still carries the key, with null as its value.
    o["seuil_m"] = c.SeuilM ? boost::json::value(*c.SeuilM) : boost::json::value(nullptr);
    crans.push_back(std::move(o));
  }
  boost::json::object vue;
  vue["cran_par_defaut"] = CranParDefaut;
  vue["crans"] = std::move(crans);
  WriteJSON(w, 200, vue);
}

void EnregistrerRoutesProximite(Multiplexeur& mux, Gardes& g) {
  mux.Handle("GET /v0/proximite", g.Conditions(&Servir));
}

}  // namespace coeur
