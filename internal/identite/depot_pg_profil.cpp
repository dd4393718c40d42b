/*
 * Stores and reads a profile spread over four tables: one main row, and one table each for the
 * zones, the dances and the equipment. A write replaces everything in one transaction: it upserts
 * the main row, empties the three lists, then refills each from arrays with one statement. A read
 * takes the main row first and stops there if the account has none. Optional values are empty
 * strings or zeros in memory and NULL in the tables.
 */
#include "internal/identite/depot_pg.hpp"

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// A height of 0 is stored as NULL, and kProfil turns it back into 0. The parameter is an int
// narrowed by PostgreSQL, so a height above 32767 fails the statement rather than wrapping.
constexpr std::string_view kUpsert =
    "INSERT INTO profil (compte_id, presentation, genre, taille_cm, visibilite_regionale, "
    "confirmer_suppression_video, maj_le) "
    "VALUES ($1::uuid, NULLIF($2, ''), NULLIF($3, ''), NULLIF($4::int, 0)::smallint, $5::boolean, $6::boolean, now()) "
    "ON CONFLICT (compte_id) DO UPDATE SET presentation = EXCLUDED.presentation, genre = EXCLUDED.genre, "
    "taille_cm = EXCLUDED.taille_cm, visibilite_regionale = EXCLUDED.visibilite_regionale, "
    "confirmer_suppression_video = EXCLUDED.confirmer_suppression_video, maj_le = now()";
constexpr std::string_view kEffacerZones = "DELETE FROM profil_zone WHERE compte_id = $1::uuid";
constexpr std::string_view kEffacerDanses = "DELETE FROM profil_danse WHERE compte_id = $1::uuid";
constexpr std::string_view kEffacerMateriel = "DELETE FROM profil_materiel WHERE compte_id = $1::uuid";
// One microsecond apart, so the zones read back in the order they were given.
constexpr std::string_view kInsererZones =
    "INSERT INTO profil_zone (compte_id, libelle, quartier, cree_le) "
    "SELECT $1::uuid, l, q, now() + (n - 1) * interval '1 microsecond' "
    "FROM unnest($2::text[], $3::text[]) WITH ORDINALITY AS x(l, q, n) ORDER BY n";
// A musicality of 0 means unset and becomes NULL, but 0 years is stored as 0.
constexpr std::string_view kInsererDanses =
    "INSERT INTO profil_danse (compte_id, danse, niveau, annees, role_danse, musicalite, ecoles) "
    "SELECT $1::uuid, d, n, a::smallint, NULLIF(r, ''), NULLIF(m, 0)::smallint, NULLIF(e, '') "
    "FROM unnest($2::text[], $3::text[], $4::int[], $5::text[], $6::int[], $7::text[]) WITH ORDINALITY "
    "AS x(d, n, a, r, m, e, o) ORDER BY o";
// An item that hits a unique key, such as one given twice, is skipped. The zones and dances have
// no such clause: a conflict there fails the whole replacement.
constexpr std::string_view kInsererMateriel =
    "INSERT INTO profil_materiel (compte_id, materiel) "
    "SELECT $1::uuid, m FROM unnest($2::text[]) WITH ORDINALITY AS x(m, o) ORDER BY o ON CONFLICT DO NOTHING";

constexpr std::string_view kProfil =
    "SELECT COALESCE(presentation, ''), COALESCE(genre, ''), COALESCE(taille_cm, 0), visibilite_regionale, "
    "confirmer_suppression_video FROM profil WHERE compte_id = $1::uuid";
// now() is fixed for a transaction, so three zones written together hold t, t + 1 and t + 2
// microseconds. The id settles equal times.
constexpr std::string_view kZones =
    "SELECT libelle, quartier FROM profil_zone WHERE compte_id = $1::uuid ORDER BY cree_le, id";
// The order given at the write is not kept here. The "C" collation compares bytes, so the result
// does not depend on the database's locale, and the raw name settles dances with equal keys.
constexpr std::string_view kDanses =
    "SELECT danse, niveau, annees, COALESCE(role_danse, ''), COALESCE(musicalite, 0), COALESCE(ecoles, '') "
    "FROM profil_danse WHERE compte_id = $1::uuid ORDER BY velkor_cle(danse) COLLATE \"C\", danse COLLATE \"C\"";
constexpr std::string_view kMateriel =
    "SELECT materiel FROM profil_materiel WHERE compte_id = $1::uuid "
    "ORDER BY velkor_cle(materiel) COLLATE \"C\", materiel COLLATE \"C\"";

// The profile's own columns, without the account it belongs to.
Profil profilDepuisLigne(const pg::Ligne& l) {
  Profil p;
  p.Presentation = l.Texte(0);
  p.Genre = l.Texte(1);
  p.TailleCm = static_cast<int>(l.Entier(2));
  p.VisibiliteRegionale = l.Booleen(3);
  p.ConfirmerSuppressionVideo = l.Booleen(4);
  return p;
}

ProfilZone zoneDepuisLigne(const pg::Ligne& l) { return {l.Texte(0), l.Texte(1)}; }

// Filled by position: the columns of kDanses and the members of ProfilDanse must change together.
ProfilDanse danseDepuisLigne(const pg::Ligne& l) {
  return {l.Texte(0), l.Texte(1), static_cast<int>(l.Entier(2)), l.Texte(3), static_cast<int>(l.Entier(4)),
          l.Texte(5)};
}

}  // namespace

// The profile must be complete: an empty list in `p` erases the stored one, and an empty text
// erases the stored text.
std::expected<void, Erreur> ComptePg::RemplacerProfil(const Contexte& ctx, const Profil& p) {
  auto tx = pool_.Commencer(ctx);  // rolled back by its destructor unless validated
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kUpsert, p.CompteID, p.Presentation, p.Genre, p.TailleCm, p.VisibiliteRegionale,
                            p.ConfirmerSuppressionVideo);
      !r) {
    return std::unexpected(r.error());
  }
  // The upsert comes first and locks the profile's row until the transaction ends, so two
  // replacements of one account cannot mix their lists.
  for (std::string_view sql : {kEffacerZones, kEffacerDanses, kEffacerMateriel}) {
    if (auto r = tx->Executer(sql, p.CompteID); !r) { return std::unexpected(r.error()); }
  }
  // One array per member, all of the list's length: zones (A, x) and (B, y) give {A, B} and {x,
  // y}, which unnest pairs up again. The names on the left must follow the order of the members.
  auto [libelles, quartiers] = pg::Colonnes(p.Zones, &ProfilZone::Libelle, &ProfilZone::Quartier);
  if (auto r = tx->Executer(kInsererZones, p.CompteID, libelles, quartiers); !r) { return std::unexpected(r.error()); }
  auto [danses, niveaux, annees, roles, musicalites, ecoles] =
      pg::Colonnes(p.Danses, &ProfilDanse::Danse, &ProfilDanse::Niveau, &ProfilDanse::Annees, &ProfilDanse::RoleDanse,
                   &ProfilDanse::Musicalite, &ProfilDanse::Ecoles);
  if (auto r = tx->Executer(kInsererDanses, p.CompteID, danses, niveaux, annees, roles, musicalites, ecoles); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = tx->Executer(kInsererMateriel, p.CompteID, p.Materiel); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

std::expected<std::optional<Profil>, Erreur> ComptePg::ProfilDuCompte(const Contexte& ctx,
                                                                      const std::string& compteID) {
  // The four reads see one snapshot, so a replacement committed between them cannot show half.
  auto tx = pool_.Commencer(ctx, pg::Isolation::InstantaneEnLecture);
  if (!tx) { return std::unexpected(tx.error()); }
  auto tete = pg::AuPlusUne(tx->UneLigne(kProfil, compteID), profilDepuisLigne);
  if (!tete) { return std::unexpected(tete.error()); }
  // No main row means no profile, which is not an error; the lists are not read.
  if (!*tete) { return std::nullopt; }
  Profil p = std::move(**tete);
  p.CompteID = compteID;

  auto zones = pg::Toutes(tx->Requete(kZones, compteID), zoneDepuisLigne);
  if (!zones) { return std::unexpected(zones.error()); }
  p.Zones = std::move(*zones);
  auto danses = pg::Toutes(tx->Requete(kDanses, compteID), danseDepuisLigne);
  if (!danses) { return std::unexpected(danses.error()); }
  p.Danses = std::move(*danses);
  auto materiel = pg::Toutes(tx->Requete(kMateriel, compteID), [](const pg::Ligne& l) { return l.Texte(0); });
  if (!materiel) { return std::unexpected(materiel.error()); }
  p.Materiel = std::move(*materiel);
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return p;
}

}  // namespace identite
