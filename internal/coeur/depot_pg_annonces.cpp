/*
 * Stores, lists and changes announcements and their time slots in PostgreSQL. The SQL sits in
 * constants at the top, and two mappers read result columns by position, so a select list and its
 * mapper have to change together. Single statements go straight to the pool, while creation, slot
 * replacement and cancellation run in a transaction that takes effect only at Valider. Lists can
 * be read whole, visited one record at a time, or paged as a start followed by reads by
 * identifier. Failures come back as the unexpected side of the result.
 */
#include "internal/coeur/depot_pg.hpp"

#include <string>

#include "internal/coeur/proximite.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/parcours.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// The 18 columns of an announcement named `t`, in the order of the record's fields.
#define CHAMPS_ANNONCE_DE(t)                                                                                 \
  t ".id::text, " t ".organisateur_id::text, " t ".video_id::text, " t ".declaration_contexte, " t           \
    ".tiers_informes, " t ".danse, COALESCE(" t ".niveau_vise, ''), " t ".ambiance, " t ".places_leader, " t \
    ".places_follower, " t ".places_indifferent, " t ".zone_id::text, " t ".zone_quartier, COALESCE(" t      \
    ".espace_id::text, ''), " t ".statut, " t ".publiee_le, " t ".expire_le, " t ".annulee_le"
// The alias is a string literal glued in at compile time, and it must match the FROM clause: `a`
// in the plain queries, the full table name in the paged ones.
#define CHAMPS_ANNONCE CHAMPS_ANNONCE_DE("a")

constexpr std::string_view kParID = "SELECT " CHAMPS_ANNONCE " FROM annonce a WHERE a.id = $1::uuid";
// The identifier settles ties between equal publication times, so the order stays the same from
// one read to the next.
constexpr std::string_view kDuCompte =
    "SELECT " CHAMPS_ANNONCE " FROM annonce a WHERE a.organisateur_id = $1::uuid ORDER BY a.publiee_le DESC, a.id";
// The organiser's row is the one lock of their publications: the count and the insert that
// follows are serialised per organiser.
constexpr std::string_view kVerrouOrganisateur = "SELECT 1 FROM compte WHERE id = $1::uuid FOR UPDATE";
// The date is tested as well as the status, so a row past its expiry is not counted even while its
// statut still reads 'active'. An expiry exactly equal to $2 still counts.
constexpr std::string_view kCompter =
    "SELECT count(*) FROM annonce WHERE organisateur_id = $1::uuid AND statut = 'active' "
    "AND expire_le >= $2::timestamptz";
// Publication and expiry are the database's clock.
constexpr std::string_view kCreer =
    "INSERT INTO annonce (organisateur_id, video_id, declaration_contexte, tiers_informes, danse, niveau_vise, "
    "ambiance, places_leader, places_follower, places_indifferent, zone_id, zone_quartier, espace_id, expire_le) "
    "VALUES ($1::uuid, $2::uuid, $3, $4::boolean, $5, NULLIF($6, ''), $7, $8::int, $9::int, $10::int, $11::uuid, "
    "$12, NULLIF($13, '')::uuid, now() + $14::interval) RETURNING id::text, publiee_le, expire_le";
// One statement inserts all the slots by walking two arrays side by side. WITH ORDINALITY numbers
// from 1, so r - 1 gives three slots the ranks 0, 1 and 2. A duration of 0 is stored as NULL.
constexpr std::string_view kInsererCreneaux =
    "INSERT INTO creneau_annonce (annonce_id, debut, duree_min, rang) "
    "SELECT $1::uuid, d, NULLIF(m, 0), (r - 1)::int FROM unnest($2::timestamptz[], $3::int[]) WITH ORDINALITY AS "
    "x(d, m, r)";
constexpr std::string_view kSupprimerCreneaux = "DELETE FROM creneau_annonce WHERE annonce_id = $1::uuid";
// A NULL duration reads back as 0, the reverse of the NULLIF in the insert.
constexpr std::string_view kCreneaux =
    "SELECT id::text, annonce_id::text, debut, COALESCE(duree_min, 0), rang FROM creneau_annonce "
    "WHERE annonce_id = $1::uuid ORDER BY rang";
// Within each announcement the rows come by rank; CreneauxDesAnnonces relies on it, since it
// appends them as they arrive.
constexpr std::string_view kCreneauxDes =
    "SELECT id::text, annonce_id::text, debut, COALESCE(duree_min, 0), rang FROM creneau_annonce "
    "WHERE annonce_id = ANY($1::uuid[]) ORDER BY annonce_id, rang";
// Only the level, the mood, the places and the zone can change here; the organiser, video,
// declaration, dance, space and dates keep the values of the creation.
constexpr std::string_view kMaj =
    "UPDATE annonce SET niveau_vise = NULLIF($2, ''), ambiance = $3, places_leader = $4::int, "
    "places_follower = $5::int, places_indifferent = $6::int, zone_id = $7::uuid, zone_quartier = $8 "
    "WHERE id = $1::uuid";
// The status condition makes a second cancellation change no row, so the first annulee_le is kept.
constexpr std::string_view kAnnuler =
    "UPDATE annonce SET statut = 'annulee', annulee_le = $2::timestamptz WHERE id = $1::uuid AND statut = 'active'";
// Only applications still waiting are expired; those already answered keep their status.
constexpr std::string_view kExpirerCandidatures =
    "UPDATE candidature SET statut = 'expiree' WHERE annonce_id = $1::uuid AND statut = 'envoyee'";
// Announcements attached to a space appear here and not in kVisibles, which requires espace_id to
// be NULL.
constexpr std::string_view kDeLEspace =
    "SELECT " CHAMPS_ANNONCE " FROM annonce a WHERE a.espace_id = $1::uuid AND a.statut = 'active' "
    "AND a.expire_le >= $2::timestamptz ORDER BY a.publiee_le DESC, a.id";
// Nearest first, rows without distance last, then newest; the zone's centroid as a geography.
const std::string kVisibles =
    "SELECT " CHAMPS_ANNONCE ", CASE WHEN z.latitude IS NULL THEN NULL ELSE "
    "ST_SetSRID(ST_MakePoint(z.longitude, z.latitude), 4326)::geography <-> " + PointDeReference(2) +
    " END AS distance_m FROM annonce a JOIN zone z ON z.id = a.zone_id "
    "WHERE a.espace_id IS NULL AND a.statut = 'active' AND a.expire_le >= $1::timestamptz "
    "ORDER BY distance_m NULLS LAST, a.publiee_le DESC, a.id";

// A page's statements name the table itself; the counted text is TexteDe's.
const pg::ListeSQL kDuCompteEnPages{.Colonnes = CHAMPS_ANNONCE_DE("annonce"),
                                    .Table = "annonce",
                                    .Filtre = "annonce.organisateur_id = $1::uuid",
                                    .Ordre = "annonce.publiee_le DESC, annonce.id",
                                    .Taille =
                                        "octet_length(annonce.declaration_contexte) + octet_length(annonce.danse) "
                                        "+ octet_length(coalesce(annonce.niveau_vise, ''))"};
// The instant is $4 because the page bound takes the places between it and the space's identifier;
// DebutAnnoncesDeLEspace passes its arguments in that order. The fields copied from
// kDuCompteEnPages require that constant to be defined above this one, as both are initialised in
// order of definition.
const pg::ListeSQL kDeLEspaceEnPages{
    .Colonnes = kDuCompteEnPages.Colonnes,
    .Table = "annonce",
    .Filtre = "annonce.espace_id = $1::uuid AND annonce.statut = 'active' AND annonce.expire_le >= $4::timestamptz",
    .Ordre = kDuCompteEnPages.Ordre,
    .Taille = kDuCompteEnPages.Taille};
const std::string kDebutDuCompte = pg::DebutEnPages(kDuCompteEnPages);
const std::string kDebutDeLEspace = pg::DebutEnPages(kDeLEspaceEnPages);
// Both lists read the same rows by identifier.
const std::string kAnnoncesParIDs = pg::PageParIDs(kDuCompteEnPages);

#undef CHAMPS_ANNONCE
#undef CHAMPS_ANNONCE_DE

// The indices follow CHAMPS_ANNONCE from 0 to 17, so a column inserted in the middle shifts those
// after it. Columns 6 and 13 turn NULL into an empty text in the SQL; the cancellation date is the
// one field read as optional.
Annonce annonceDepuisLigne(const pg::Ligne& l) {
  return Annonce{.ID = l.Texte(0),
                 .OrganisateurID = l.Texte(1),
                 .VideoID = l.Texte(2),
                 .DeclarationContexte = l.Texte(3),
                 .TiersInformes = l.Booleen(4),
                 .Danse = l.Texte(5),
                 .NiveauVise = l.Texte(6),
                 .Ambiance = l.Texte(7),
                 .PlacesLeader = static_cast<int>(l.Entier(8)),
                 .PlacesFollower = static_cast<int>(l.Entier(9)),
                 .PlacesIndifferent = static_cast<int>(l.Entier(10)),
                 .ZoneID = l.Texte(11),
                 .ZoneQuartier = l.Texte(12),
                 .EspaceID = l.Texte(13),
                 .Statut = l.Texte(14),
                 .PublieeLe = l.Instant(15),
                 .ExpireLe = l.Instant(16),
                 .AnnuleeLe = l.InstantOpt(17)};
}

// Serves both slot queries, which must keep the same five columns in the same order.
CreneauAnnonce creneauDepuisLigne(const pg::Ligne& l) {
  return CreneauAnnonce{.ID = l.Texte(0),
                        .AnnonceID = l.Texte(1),
                        .Debut = l.Instant(2),
                        .DureeMin = static_cast<int>(l.Entier(3)),
                        .Rang = static_cast<int>(l.Entier(4))};
}

// Works inside the caller's transaction and leaves the commit to it. The ID, AnnonceID and Rang
// carried by the slots are ignored: the announcement is `id`, and the rank is the position in the
// vector.
template <class Tx>
std::expected<void, Erreur> insererCreneaux(Tx& tx, const std::string& id, const std::vector<CreneauAnnonce>& cs) {
  // An announcement without slots is valid, so nothing is sent and the call succeeds.
  if (cs.empty()) { return {}; }
  // Turns the records into two arrays of equal length and order: slots (18:00, 90) and (20:00, 0)
  // become {18:00, 20:00} and {90, 0}, the second being stored without a duration.
  auto [debuts, durees] = pg::Colonnes(cs, &CreneauAnnonce::Debut, &CreneauAnnonce::DureeMin);
  auto r = tx.Executer(kInsererCreneaux, id, debuts, durees);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace

// An unknown identifier gives an empty optional, which callers must tell apart from a database
// error.
std::expected<std::optional<Annonce>, Erreur> OrganisationPg::AnnonceParID(const Contexte& ctx,
                                                                           const std::string& id) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParID, id), annonceDepuisLigne);
}

// Cancelled and expired announcements are included, since the query filters on the organiser
// alone.
std::expected<std::vector<Annonce>, Erreur> OrganisationPg::AnnoncesDuCompte(const Contexte& ctx,
                                                                             const std::string& compteID) {
  return pg::Toutes(Pool.Requete(ctx, kDuCompte, compteID), annonceDepuisLigne);
}

std::expected<DebutDeListe<Annonce>, Erreur> OrganisationPg::DebutAnnoncesDuCompte(const Contexte& ctx,
                                                                                   const std::string& compteID,
                                                                                   const BornePage& b) {
  return pg::LireDebut(Pool, ctx, kDebutDuCompte, annonceDepuisLigne, compteID, b);
}

// Continues a list begun by either Debut method of announcements: the query takes identifiers, so
// it needs neither the organiser nor the space.
std::expected<std::vector<Annonce>, Erreur> OrganisationPg::AnnoncesParIDs(const Contexte& ctx,
                                                                           const std::vector<std::string>& ids,
                                                                           const BornePage& b) {
  return pg::LirePage(Pool, ctx, kAnnoncesParIDs, annonceDepuisLigne, ids, b);
}

// Runs the same query as AnnoncesDuCompte but hands each record to the visitor instead of
// returning a vector.
std::expected<void, Erreur> OrganisationPg::ParcourirAnnoncesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                      const Visiteur<Annonce>& chaque) {
  return pg::Parcourir(Pool, ctx, kDuCompte, annonceDepuisLigne, chaque, compteID);
}

// Locks the organiser, counts their active announcements, inserts the new one, then its slots, and
// commits. A return before Valider leaves nothing stored, so a failed slot also undoes the
// announcement.
std::expected<Annonce, Erreur> OrganisationPg::CreerAnnonce(const Contexte& ctx, const Annonce& a,
                                                            const std::vector<CreneauAnnonce>& creneaux,
                                                            Instant maintenant) {
  auto tx = Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The lock must precede the count. With a cap of 5 and 4 active, two simultaneous calls could
  // otherwise both count 4 and both insert; here the second waits for the first to finish, then
  // counts 5 and is refused.
  if (auto r = tx->Executer(kVerrouOrganisateur, a.OrganisateurID); !r) { return std::unexpected(r.error()); }
  auto n = tx->UneLigne(kCompter, a.OrganisateurID, maintenant);
  if (!n) { return std::unexpected(n.error()); }
  // The count leaves out the announcement about to be added, hence >=: with a cap of 5, 4 active
  // ones let it through and 5 refuse it.
  if (*n && (*n)->Entier(0) >= plafondAnnoncesActives) { return std::unexpected(Erreur(ErrPlafondAnnonces)); }
  // The raw count is labelled as hours, so DureeVieAnnonce has to be expressed in hours: 48 gives
  // "48 hours", which the insert adds to the database's now().
  const std::string vie = std::to_string(DureeVieAnnonce.count()) + " hours";
  // The arguments follow $1 to $14 in order. An empty level or space identifier is stored as NULL.
  auto l = pg::LigneDue(tx->UneLigne(kCreer, a.OrganisateurID, a.VideoID, a.DeclarationContexte, a.TiersInformes,
                                     a.Danse, a.NiveauVise, a.Ambiance, a.PlacesLeader, a.PlacesFollower,
                                     a.PlacesIndifferent, a.ZoneID, a.ZoneQuartier, a.EspaceID, vie),
                        "annonce");
  if (!l) { return std::unexpected(l.error()); }
  // The result starts from the caller's record and then takes over what the database generated,
  // which saves a second read.
  Annonce cree = a;
  cree.ID = l->Texte(0);
  // Set by hand because the insert neither writes statut nor returns it.
  cree.Statut = "active";
  cree.PublieeLe = l->Instant(1);
  cree.ExpireLe = l->Instant(2);
  // Drops a cancellation date the caller's record might carry, for instance when it was copied
  // from an older announcement.
  cree.AnnuleeLe.reset();
  // Done before the commit, so other connections never see the announcement without its slots.
  if (auto r = insererCreneaux(*tx, cree.ID, creneaux); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Valider(); !r) { return std::unexpected(r.error()); }
  return cree;
}

// Lists the active announcements outside any space, with their distance from the starting point
// when there is one.
std::expected<std::vector<AnnonceSituee>, Erreur> OrganisationPg::AnnoncesVisibles(
    const Contexte& ctx, Instant maintenant, const std::optional<Coordonnee>& depart) {
  // Longitude comes first, as ST_MakePoint expects x then y. The pair fills $2 and $3, after the
  // instant in $1, which is why the query asks for PointDeReference(2). Without a starting point
  // the distances are NULL and the order falls back to newest first.
  auto [lon, lat] = LonLatOuNil(depart);
  return pg::Toutes(Pool.Requete(ctx, kVisibles, maintenant, lon, lat), [](const pg::Ligne& l) {
    // The announcement fills columns 0 to 17, so the distance is column 18; it is empty when the
    // zone has no latitude.
    return AnnonceSituee{.A = annonceDepuisLigne(l), .DistanceM = l.ReelOpt(18)};
  });
}

// Uses the same count as the cap in CreerAnnonce but takes no lock, so the figure may be outdated
// by the time of a publication, which counts again under the lock.
std::expected<std::int64_t, Erreur> OrganisationPg::CompterAnnoncesActives(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           Instant maintenant) {
  auto l = Pool.UneLigne(ctx, kCompter, compteID, maintenant);
  if (!l) { return std::unexpected(l.error()); }
  // count(*) returns a row even when nothing matches; the 0 covers an empty reply.
  return *l ? (*l)->Entier(0) : 0;
}

std::expected<std::vector<CreneauAnnonce>, Erreur> OrganisationPg::CreneauxDeLAnnonce(const Contexte& ctx,
                                                                                     const std::string& id) {
  return pg::Toutes(Pool.Requete(ctx, kCreneaux, id), creneauDepuisLigne);
}

// Reads the slots of many announcements in one query. An announcement without slots has no entry
// in the map, so callers must handle a missing key.
std::expected<std::map<std::string, std::vector<CreneauAnnonce>>, Erreur> OrganisationPg::CreneauxDesAnnonces(
    const Contexte& ctx, const std::vector<std::string>& ids) {
  std::map<std::string, std::vector<CreneauAnnonce>> parAnnonce;
  if (ids.empty()) { return parAnnonce; }
  auto lignes = Pool.Requete(ctx, kCreneauxDes, ids);
  if (!lignes) { return std::unexpected(lignes.error()); }
  for (const pg::Ligne& l : *lignes) {
    CreneauAnnonce c = creneauDepuisLigne(l);
    // The key is looked up before push_back moves the record, so AnnonceID is still intact when it
    // is read.
    parAnnonce[c.AnnonceID].push_back(std::move(c));
  }
  return parAnnonce;
}

// Success means the statement ran, not that a row matched: an unknown identifier changes nothing
// and reports no error.
std::expected<void, Erreur> OrganisationPg::MajAnnonce(const Contexte& ctx, const Annonce& a) {
  auto r = Pool.Executer(ctx, kMaj, a.ID, a.NiveauVise, a.Ambiance, a.PlacesLeader, a.PlacesFollower,
                         a.PlacesIndifferent, a.ZoneID, a.ZoneQuartier);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

// Deletes and reinserts in one transaction, so readers find either the old list or the new one. An
// empty vector leaves the announcement without slots. The rows are new ones, so slot identifiers
// read earlier no longer hold.
std::expected<void, Erreur> OrganisationPg::RemplacerCreneauxAnnonce(const Contexte& ctx, const std::string& id,
                                                                    const std::vector<CreneauAnnonce>& creneaux) {
  auto tx = Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kSupprimerCreneaux, id); !r) { return std::unexpected(r.error()); }
  if (auto r = insererCreneaux(*tx, id, creneaux); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

// Both updates commit together, so a cancelled announcement is never seen with applications that
// this call should have expired still waiting.
std::expected<void, Erreur> OrganisationPg::AnnulerAnnonce(const Contexte& ctx, const std::string& id, Instant le) {
  auto tx = Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kAnnuler, id, le); !r) { return std::unexpected(r.error()); }
  // Runs even when the first update changed no row, because only an error ends the call early.
  if (auto r = tx->Executer(kExpirerCandidatures, id); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

std::expected<std::vector<Annonce>, Erreur> OrganisationPg::AnnoncesDeLEspace(const Contexte& ctx,
                                                                              const std::string& espaceID,
                                                                              Instant maintenant) {
  return pg::Toutes(Pool.Requete(ctx, kDeLEspace, espaceID, maintenant), annonceDepuisLigne);
}

std::expected<DebutDeListe<Annonce>, Erreur> OrganisationPg::DebutAnnoncesDeLEspace(const Contexte& ctx,
                                                                                    const std::string& espaceID,
                                                                                    Instant maintenant,
                                                                                    const BornePage& b) {
  // The instant goes after the page bound to land on $4, the number used in the filter of
  // kDeLEspaceEnPages.
  return pg::LireDebut(Pool, ctx, kDebutDeLEspace, annonceDepuisLigne, espaceID, b, maintenant);
}

}  // namespace coeur
