/*
 * Reads and writes spaces in PostgreSQL: single statements for the reads, the archiving and the
 * code change, and one transaction for a creation, which has to write two tables. The reads start
 * from one shared column list, so a single row reader can build the record by position in each of
 * them. An account's list can be read whole, or as a first page followed by further reads by
 * membership id. A database error goes back to the caller as the method's error.
 */
#include "internal/canal/depot_pg.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

// The order is a contract with espaceDepuisLigne, which reads positions 0 to 9: a column added in
// the middle shifts the fields after it. A statement that uses the list must bind the alias e.
#define VELKOR_COLONNES_ESPACE \
  "e.id::text, e.animateur_id::text, e.type, e.nom, e.danse, e.niveau, e.saison, e.statut, e.code_invitation, e.cree_le"

// Empty dance, level and season are stored NULL.
constexpr std::string_view kCreer =
    "INSERT INTO espace (animateur_id, type, nom, danse, niveau, saison, code_invitation) "
    "VALUES ($1::uuid, $2, $3, NULLIF($4, ''), NULLIF($5, ''), NULLIF($6, ''), $7) RETURNING id::text, cree_le";
// A plain insert with no conflict clause: the space has just been created in the same transaction,
// so it cannot have a membership yet.
constexpr std::string_view kAnimateur =
    "INSERT INTO adhesion (espace_id, compte_id, role, statut) VALUES ($1::uuid, $2::uuid, 'animateur', 'actif')";
constexpr std::string_view kParID = "SELECT " VELKOR_COLONNES_ESPACE " FROM espace e WHERE e.id = $1::uuid";
constexpr std::string_view kParCode = "SELECT " VELKOR_COLONNES_ESPACE " FROM espace e WHERE e.code_invitation = $1";
// One row per active membership, whatever the space's own status. The membership id settles equal
// creation times, so the order stays the same from one read to the next.
constexpr std::string_view kDuCompte = "SELECT " VELKOR_COLONNES_ESPACE
                                       " FROM espace e JOIN adhesion a ON a.espace_id = e.id "
                                       "WHERE a.compte_id = $1::uuid AND a.statut = 'actif' ORDER BY e.cree_le, a.id";
// The list by its memberships, each with its space: a role only while the membership is active.
const pg::PagesSQL kDuCompteEnPages(
    {.Colonnes = VELKOR_COLONNES_ESPACE ", adhesion.id::text, CASE adhesion.statut WHEN 'actif' THEN adhesion.role "
                                        "ELSE '' END",
     .Table = "adhesion",
     .Filtre = "adhesion.compte_id = $1::uuid AND adhesion.statut = 'actif'",
     .Ordre = "e.cree_le, adhesion.id",
     .Taille = "octet_length(e.nom) + octet_length(coalesce(e.danse, '')) + octet_length(coalesce(e.niveau, '')) + "
               "octet_length(coalesce(e.saison, ''))",
     .Jointure = "LEFT JOIN espace e ON e.id = adhesion.espace_id"});
// Archiving an archived space again moves archive_le to the new time.
constexpr std::string_view kArchiver = "UPDATE espace SET statut = 'archive', archive_le = now() WHERE id = $1::uuid";
constexpr std::string_view kRegenerer = "UPDATE espace SET code_invitation = $2 WHERE id = $1::uuid";

#undef VELKOR_COLONNES_ESPACE

// NULL animator, dance, level and season read as empty texts.
Espace espaceDepuisLigne(const pg::Ligne& r) {
  return Espace{.ID = r.Texte(0),
                .AnimateurID = r.Texte(1),
                .Type = r.Texte(2),
                .Nom = r.Texte(3),
                .Danse = r.Texte(4),
                .Niveau = r.Texte(5),
                .Saison = r.Texte(6),
                .Statut = r.Texte(7),
                .CodeInvitation = r.Texte(8),
                .CreeLe = r.Instant(9)};
}

// Positions 10 and 11 are the two columns kDuCompteEnPages appends after the ten of the space,
// which lets espaceDepuisLigne read the same row unchanged.
EspaceDuMembre espaceDuMembreDepuisLigne(const pg::Ligne& r) {
  return EspaceDuMembre{.ID = r.Texte(10), .Role = r.Texte(11), .E = espaceDepuisLigne(r)};
}

}  // namespace

std::expected<Espace, Erreur> EspacesPg::CreerEspace(const Contexte& ctx, const Espace& e) {
  Espace cree = e;
  // A code already present in e is ignored: the one drawn here is both stored and returned.
  cree.CodeInvitation = NouveauCodeEspace();
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  auto l = pg::LigneDue(tx->UneLigne(kCreer, e.AnimateurID, e.Type, e.Nom, e.Danse, e.Niveau, e.Saison,
                                     cree.CodeInvitation),
                        "espace");
  if (!l) { return std::unexpected(l.error()); }
  cree.ID = l->Texte(0);
  cree.CreeLe = l->Instant(1);
  // The insert neither names nor returns a status, so it is filled in by hand and has to agree
  // with the column's default.
  cree.Statut = "actif";
  if (auto a = tx->Executer(kAnimateur, cree.ID, e.AnimateurID); !a) { return std::unexpected(a.error()); }
  // Both rows become visible together here. A failure before this point leaves no space without
  // its animator's membership.
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  return cree;
}

std::expected<std::optional<Espace>, Erreur> EspacesPg::EspaceParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), espaceDepuisLigne);
}

std::expected<std::optional<Espace>, Erreur> EspacesPg::EspaceParCode(const Contexte& ctx, const std::string& code) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParCode, code), espaceDepuisLigne);
}

std::expected<std::vector<Espace>, Erreur> EspacesPg::EspacesDuCompte(const Contexte& ctx,
                                                                      const std::string& compteID) {
  // An account with no active membership gets an empty list, not an error.
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), espaceDepuisLigne);
}

std::expected<DebutDeListe<EspaceDuMembre>, Erreur> EspacesPg::DebutEspacesDuCompte(const Contexte& ctx,
                                                                                    const std::string& compteID,
                                                                                    const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDuCompteEnPages.Debut, espaceDuMembreDepuisLigne, compteID, b);
}

std::expected<std::vector<EspaceDuMembre>, Erreur> EspacesPg::EspacesParAdhesions(const Contexte& ctx,
                                                                                  const std::vector<std::string>& ids,
                                                                                  const BornePage& b) {
  // The ids are those of memberships, not of spaces. The role is worked out again at this read, so
  // a membership ended since the first page still brings its space, with an empty role.
  return pg::LirePage(pool_, ctx, kDuCompteEnPages.ParIDs, espaceDuMembreDepuisLigne, ids, b);
}

std::expected<void, Erreur> EspacesPg::ArchiverEspace(const Contexte& ctx, const std::string& id) {
  auto n = pool_.Executer(ctx, kArchiver, id);
  // The row count is not looked at, so an id that matches no space succeeds too.
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<void, Erreur> EspacesPg::RegenererCodeEspace(const Contexte& ctx, const std::string& id,
                                                           const std::string& code) {
  // The code comes from the caller here, unlike at creation. Once the update is done,
  // EspaceParCode no longer finds the space by the old one.
  auto n = pool_.Executer(ctx, kRegenerer, id, code);
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

}  // namespace canal
