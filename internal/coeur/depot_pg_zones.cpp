/*
 * Stores and reads the geographic zones in PostgreSQL. The three statements return the same six
 * columns in the same order, so a single row reader serves creation, lookup and listing.
 */
#include "internal/coeur/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

// The code writes the two coordinates; the database derives the centroid.
constexpr std::string_view kCreer =
    "INSERT INTO zone (nom, cree_par, latitude, longitude) "
    "VALUES ($1, NULLIF($2, '')::uuid, $3::double precision, $4::double precision) "
    "RETURNING id::text, nom, COALESCE(cree_par::text, ''), cree_le, latitude, longitude";
constexpr std::string_view kParID =
    "SELECT id::text, nom, COALESCE(cree_par::text, ''), cree_le, latitude, longitude FROM zone WHERE id = $1::uuid";
// Byte order of the recall key, as the memory store sorts.
constexpr std::string_view kToutes =
    "SELECT id::text, nom, COALESCE(cree_par::text, ''), cree_le, latitude, longitude FROM zone "
    "ORDER BY velkor_cle(nom) COLLATE \"C\", id";

// The centroid is set only when both coordinates are present: a latitude alone leaves it empty.
Zone zoneDepuisLigne(const pg::Ligne& l) {
  Zone z{.ID = l.Texte(0), .Nom = l.Texte(1), .CreePar = l.Texte(2), .CreeLe = l.Instant(3)};
  auto lat = l.ReelOpt(4), lon = l.ReelOpt(5);
  if (lat && lon) { z.Centroide = Coordonnee{*lat, *lon}; }
  return z;
}

}  // namespace

// A zone without a centroid is inserted with both coordinates unset, so the two columns are filled
// or left out together.
std::expected<Zone, Erreur> OrganisationPg::CreerZone(const Contexte& ctx, const Zone& z) {
  std::optional<double> lat, lon;
  if (z.Centroide) {
    lat = z.Centroide->Latitude;
    lon = z.Centroide->Longitude;
  }
  // The result is checked before pg::Une takes it over, because the SQL code of a failure is
  // needed to tell a duplicate name from the rest.
  auto l = Pool.UneLigne(ctx, kCreer, z.Nom, z.CreePar, lat, lon);
  if (!l) {
    // ux_zone_nom: the same name, whatever its case and surrounding blanks.
    if (pg::CodeSQL(l.error()) == "23505") { return std::unexpected(Erreur(ErrDejaLa, l.error().Message())); }
    // Other failures keep their own error, so that they are not mistaken for a name already taken.
    return std::unexpected(l.error());
  }
  return pg::Une(std::move(l), zoneDepuisLigne, "zone");
}

// An unknown zone is an empty optional, not an error.
std::expected<std::optional<Zone>, Erreur> OrganisationPg::ZoneParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParID, id), zoneDepuisLigne);
}

std::expected<std::vector<Zone>, Erreur> OrganisationPg::Zones(const Contexte& ctx) {
  return pg::Toutes(Pool.Requete(ctx, kToutes), zoneDepuisLigne);
}

}  // namespace coeur
