/*
 * Creates shares and lists those of one video in PostgreSQL, through the pool. Values are bound as
 * parameters and identifiers travel as text, cast to and from uuid in the SQL. Result columns are
 * read by position.
 */
#include "internal/social/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace social {

namespace {

constexpr std::string_view kCreer =
    "INSERT INTO partage (proprietaire_id, beneficiaire_id, video_id, actions) "
    "VALUES ($1::uuid, $2::uuid, $3::uuid, $4) RETURNING id::text, cree_le";
// Shares created in one transaction share their cree_le: the identifier keeps the order fixed.
constexpr std::string_view kDeVideo =
    "SELECT id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le "
    "FROM partage WHERE video_id = $1::uuid ORDER BY cree_le, id";

}  // namespace

std::expected<Partage, Erreur> ModerationPg::CreerPartage(const Contexte& ctx, const Partage& p) {
  auto l = pool_.UneLigne(ctx, kCreer, p.ProprietaireID, p.BeneficiaireID, p.VideoID, p.Actions);
  if (!l) { return std::unexpected(l.error()); }
  // A query can succeed and still carry no row: both levels are tested before the row is read.
  if (!*l) { return std::unexpected(Erreur("partage : l'insertion n'a rendu aucune ligne")); }
  Partage stocke = p;
  stocke.ID = (*l)->Texte(0);
  stocke.CreeLe = (*l)->Instant(1);
  // The INSERT neither sets nor returns statut, so the row takes the column's default; the status
  // given in p is dropped.
  stocke.Statut = "actif";
  return stocke;
}

std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesDeVideo(const Contexte& ctx,
                                                                          const std::string& videoID) {
  auto lignes = pool_.Requete(ctx, kDeVideo, videoID);
  if (!lignes) { return std::unexpected(lignes.error()); }
  std::vector<Partage> partages;
  partages.reserve(lignes->size());
  for (const pg::Ligne& l : *lignes) {
    // Filled by position: the SELECT's column order must stay the field order of Partage.
    partages.push_back({l.Texte(0), l.Texte(1), l.Texte(2), l.Texte(3), l.Texte(4), l.Texte(5), l.Instant(6)});
  }
  return partages;
}

}  // namespace social
