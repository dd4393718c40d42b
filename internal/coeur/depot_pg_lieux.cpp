/*
 * Keeps the register of places: creation, lookup, listing by distance or age, reviews,
 * verification and coordinates. Queries that return places share one column order, read by a
 * single mapper, and the two register queries add a distance after it. Reviews live in their own
 * table, one per place and account, and are counted on demand. Each method sends one statement and
 * takes no transaction, so a caller who counts reviews and then marks a place as verified does it
 * in two separate steps.
 */
#include "internal/coeur/depot_pg.hpp"

#include <string>

#include "internal/coeur/proximite.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/parcours.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

// Empty texts are stored NULL and read back empty; the code writes the coordinates, never `point`.
constexpr std::string_view kCreer =
    "INSERT INTO lieu (createur_id, type, nom, quartier, adresse_exacte, sol, surface, couvert, miroir, sono, "
    "latitude, longitude) VALUES (NULLIF($1, '')::uuid, $2, $3, $4, NULLIF($5, ''), NULLIF($6, ''), NULLIF($7, ''), "
    "$8::boolean, $9::boolean, $10::boolean, $11::double precision, $12::double precision) "
    "RETURNING id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), "
    "COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude";
// The fifteen columns are written out again in each statement that returns a place, the insert
// included; a change has to reach all of them and lieuDepuisLigne.
constexpr std::string_view kParID =
    "SELECT id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), "
    "COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude "
    "FROM lieu WHERE id = $1::uuid";
constexpr std::string_view kDuCompte =
    "SELECT id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), "
    "COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude "
    "FROM lieu WHERE createur_id = $1::uuid ORDER BY cree_le, id";
// Without a starting point every distance is NULL: creation order, oldest first.
constexpr std::string_view kParCreation =
    "SELECT id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), "
    "COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude, "
    "NULL::double precision FROM lieu ORDER BY cree_le, id";
constexpr std::string_view kAvisDuCompte =
    "SELECT lieu_id::text FROM avis_lieu WHERE compte_id = $1::uuid ORDER BY cree_le, id";
// A second review by the same account is silently ignored, so repeating the call cannot raise the
// count.
constexpr std::string_view kAjouterAvis =
    "INSERT INTO avis_lieu (lieu_id, compte_id) VALUES ($1::uuid, $2::uuid) "
    "ON CONFLICT (lieu_id, compte_id) DO NOTHING";
constexpr std::string_view kCompterAvis = "SELECT count(*) FROM avis_lieu WHERE lieu_id = $1::uuid";
constexpr std::string_view kVerifier = "UPDATE lieu SET statut_verif = 'verifie' WHERE id = $1::uuid";
constexpr std::string_view kCoordonnees =
    "UPDATE lieu SET latitude = $2::double precision, longitude = $3::double precision WHERE id = $1::uuid";

// Nearest first, the places without a point (NULL distance) last; ties oldest first. The GiST
// index ix_lieu_point serves this order whenever a prefix of it is read; for the whole list, which
// returns every row, PostgreSQL may prefer one scan and a sort (bench/explain_lieux.sh).
const std::string kParDistance =
    "SELECT id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), "
    "COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude, "
    "point <-> " + PointDeReference(1) + " AS d "  // the starting point from $1 (longitude) and $2
    "FROM lieu ORDER BY d NULLS LAST, cree_le, id";

// Reads columns 0 to 14 and leaves any later one to the caller. Texts stored as NULL were already
// turned into empty ones by the SQL.
Lieu lieuDepuisLigne(const pg::Ligne& l) {
  Lieu x{.ID = l.Texte(0),
         .CreateurID = l.Texte(1),
         .Type = l.Texte(2),
         .Nom = l.Texte(3),
         .Quartier = l.Texte(4),
         .AdresseExacte = l.Texte(5),
         .Sol = l.Texte(6),
         .Surface = l.Texte(7),
         .Couvert = l.Booleen(8),
         .Miroir = l.Booleen(9),
         .Sono = l.Booleen(10),
         .StatutVerif = l.Texte(11),
         .CreeLe = l.Instant(12)};
  // A position needs both numbers: with a latitude but no longitude, the place is returned without
  // coordinates.
  auto lat = l.ReelOpt(13), lon = l.ReelOpt(14);
  if (lat && lon) { x.Coordonnee = Coordonnee{*lat, *lon}; }
  return x;
}

}  // namespace

std::expected<Lieu, Erreur> OrganisationPg::CreerLieu(const Contexte& ctx, const Lieu& l) {
  // Both stay empty when the place has no coordinates, which stores NULL in the two columns rather
  // than a point at 0, 0.
  std::optional<double> lat, lon;
  if (l.Coordonnee) {
    lat = l.Coordonnee->Latitude;
    lon = l.Coordonnee->Longitude;
  }
  // Latitude goes before longitude here, as $11 and $12; the distance query takes them the other
  // way round. An empty creator is stored as NULL, so a place may exist without an author.
  auto r = Pool.UneLigne(ctx, kCreer, l.CreateurID, l.Type, l.Nom, l.Quartier, l.AdresseExacte, l.Sol, l.Surface,
                         l.Couvert, l.Miroir, l.Sono, lat, lon);
  return pg::Une(std::move(r), lieuDepuisLigne, "lieu");
}

std::expected<std::optional<Lieu>, Erreur> OrganisationPg::LieuParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParID, id), lieuDepuisLigne);
}

// Visits the whole register, nearest first when a starting point is given and oldest first
// otherwise. The first error is returned before the visitor has been called.
std::expected<void, Erreur> OrganisationPg::ParcourirReferentiel(const Contexte& ctx,
                                                                 const std::optional<Coordonnee>& depart,
                                                                 const std::function<void(const LieuSitue&)>& chacun) {
  auto [lon, lat] = LonLatOuNil(depart);
  // The query without a starting point takes no parameters, so the coordinates are passed only to
  // the distance query.
  auto lignes = depart ? Pool.Requete(ctx, kParDistance, lon, lat) : Pool.Requete(ctx, kParCreation);
  if (!lignes) { return std::unexpected(lignes.error()); }
  // One record at a time, straight from the result: the rows are never copied into a list.
  for (const pg::Ligne& l : *lignes) {
    LieuSitue s{lieuDepuisLigne(l)};
    // Column 15 exists in both queries: kParCreation selects a NULL there, so one loop reads
    // either result.
    s.DistanceM = l.ReelOpt(15);
    // The record lives for one turn of the loop; a visitor that wants to keep it must copy it.
    chacun(s);
  }
  return {};
}

std::expected<std::vector<Lieu>, Erreur> OrganisationPg::LieuxDuCompte(const Contexte& ctx,
                                                                       const std::string& compteID) {
  return pg::Toutes(Pool.Requete(ctx, kDuCompte, compteID), lieuDepuisLigne);
}

// Shares its query with LieuxDuCompte, so both give the account's places oldest first.
std::expected<void, Erreur> OrganisationPg::ParcourirLieuxDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                   const Visiteur<Lieu>& chaque) {
  return pg::Parcourir(Pool, ctx, kDuCompte, lieuDepuisLigne, chaque, compteID);
}

// Returns the identifiers of the places reviewed, in the order of the reviews, not the reviews
// themselves.
std::expected<std::vector<std::string>, Erreur> OrganisationPg::AvisLieuDuCompte(const Contexte& ctx,
                                                                                 const std::string& compteID) {
  return pg::Toutes(Pool.Requete(ctx, kAvisDuCompte, compteID), [](const pg::Ligne& l) { return l.Texte(0); });
}

// Success does not tell a new review from a repeated one, since the number of inserted rows is not
// passed on.
std::expected<void, Erreur> OrganisationPg::AjouterAvisLieu(const Contexte& ctx, const std::string& lieuID,
                                                            const std::string& compteID) {
  auto r = Pool.Executer(ctx, kAjouterAvis, lieuID, compteID);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// count(*) yields a row even for a place without reviews, so 0 is a normal result and a missing
// row is treated as an error.
std::expected<std::int64_t, Erreur> OrganisationPg::CompterAvisLieu(const Contexte& ctx, const std::string& lieuID) {
  auto r = pg::LigneDue(Pool.UneLigne(ctx, kCompterAvis, lieuID), "décompte des avis");
  if (!r) { return std::unexpected(r.error()); }
  return r->Entier(0);
}

// Sets the status without looking at the reviews or at the previous value; whether the place
// deserves it is decided by the caller, and repeating the call changes nothing more.
std::expected<void, Erreur> OrganisationPg::MarquerLieuVerifie(const Contexte& ctx, const std::string& lieuID) {
  auto r = Pool.Executer(ctx, kVerifier, lieuID);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// Replaces both numbers together, so a place cannot end up with the latitude of one point and the
// longitude of another. An unknown place is not reported.
std::expected<void, Erreur> OrganisationPg::MajCoordonneesLieu(const Contexte& ctx, const std::string& lieuID,
                                                               double latitude, double longitude) {
  auto r = Pool.Executer(ctx, kCoordonnees, lieuID, latitude, longitude);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace coeur
