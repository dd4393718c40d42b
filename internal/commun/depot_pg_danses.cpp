/*
 * Reads and writes the dance vocabulary in PostgreSQL. Single-statement operations go straight to
 * the pool, while promotion and alias attachment each run in a transaction, because they change
 * the dance table and clear a rejection together. Result rows are turned into records by column
 * position, so each SELECT list and its row reader must change together. Errors are handed back to
 * the caller unchanged.
 */
#include "internal/commun/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace commun {

namespace {

// Same seven columns in the same order as kToutes, since danseDepuisLigne reads both; only the
// status filter differs.
constexpr std::string_view kDanses =
    "SELECT cle, libelle, parent_cle, statut, alias_de, cree_le, maj_le FROM danse "
    "WHERE statut IN ('promue', 'alias') ORDER BY cle";
constexpr std::string_view kToutes =
    "SELECT cle, libelle, parent_cle, statut, alias_de, cree_le, maj_le FROM danse ORDER BY cle";
constexpr std::string_view kEcartees = "SELECT cle, motif, le, par FROM danse_ecartee ORDER BY cle";
// Rounded to the nearest second; rejections live in their own table and leave it alone.
constexpr std::string_view kVersion =
    "SELECT COALESCE(round(extract(epoch FROM max(maj_le))), 0)::bigint FROM danse";
// The family's reference is checked by the table: a family that names no row fails the write.
constexpr std::string_view kPromouvoir =
    "INSERT INTO danse (cle, libelle, parent_cle, statut) VALUES ($1, $2, NULLIF($3, ''), 'promue') "
    "ON CONFLICT (cle) DO UPDATE SET libelle = EXCLUDED.libelle, parent_cle = EXCLUDED.parent_cle, "
    "statut = 'promue', alias_de = NULL, maj_le = now()";
// Deleting no row is not an error, so promoting or attaching a key that was never rejected
// succeeds too.
constexpr std::string_view kSansEcart = "DELETE FROM danse_ecartee WHERE cle = $1";
// Held until the alias is written: the target cannot become an alias itself in between.
constexpr std::string_view kCiblePromue = "SELECT 1 FROM danse WHERE cle = $1 AND statut = 'promue' FOR SHARE";
// An existing row keeps its family.
constexpr std::string_view kRattacher =
    "INSERT INTO danse (cle, libelle, statut, alias_de) VALUES ($1, $2, 'alias', $3) "
    "ON CONFLICT (cle) DO UPDATE SET libelle = EXCLUDED.libelle, statut = 'alias', alias_de = EXCLUDED.alias_de, "
    "maj_le = now()";
// A second rejection of the same key replaces the motive, author and date instead of failing on
// the conflict.
constexpr std::string_view kEcarter =
    "INSERT INTO danse_ecartee (cle, motif, par) VALUES ($1, $2, $3) "
    "ON CONFLICT (cle) DO UPDATE SET motif = EXCLUDED.motif, par = EXCLUDED.par, le = now()";
// One row per dance and account, dated by the earliest video: three videos of one account for one
// dance give a single pair. Videos with a null or empty dance are left out.
constexpr std::string_view kPaires =
    "SELECT danse, compte_id::text, min(cree_le) FROM video WHERE danse IS NOT NULL AND danse <> '' "
    "GROUP BY danse, compte_id";

// Positions follow the SELECT lists of kDanses and kToutes: inserting a column in the middle
// shifts every later index.
Danse danseDepuisLigne(const pg::Ligne& l) {
  return {.Cle = l.Texte(0), .Libelle = l.Texte(1), .ParentCle = l.Texte(2), .Statut = l.Texte(3),
          .AliasDe = l.Texte(4), .CreeLe = l.Instant(5), .MajLe = l.Instant(6)};
}

DanseEcartee ecarteeDepuisLigne(const pg::Ligne& l) {
  return {.Cle = l.Texte(0), .Motif = l.Texte(1), .Le = l.Instant(2), .Par = l.Texte(3)};
}

}  // namespace

std::expected<std::vector<Danse>, Erreur> VocabulairePg::Danses(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kDanses), danseDepuisLigne);
}

std::expected<VocabulaireComplet, Erreur> VocabulairePg::ToutesLesDanses(const Contexte& ctx) {
  // One borrowed connection serves both reads. If either fails, its error is returned and no
  // partial vocabulary.
  auto c = pool_.Emprunter(ctx);
  if (!c) { return std::unexpected(c.error()); }
  auto danses = pg::Toutes((*c)->Requete(kToutes), danseDepuisLigne);
  if (!danses) { return std::unexpected(danses.error()); }
  auto ecartees = pg::Toutes((*c)->Requete(kEcartees), ecarteeDepuisLigne);
  if (!ecartees) { return std::unexpected(ecartees.error()); }
  return VocabulaireComplet{.Danses = std::move(*danses), .Ecartees = std::move(*ecartees)};
}

std::expected<std::int64_t, Erreur> VocabulairePg::VersionDanses(const Contexte& ctx) {
  auto l = pool_.UneLigne(ctx, kVersion);
  if (!l) { return std::unexpected(l.error()); }
  // Three outcomes are told apart: a failed query has returned above, a missing row counts as 0,
  // and otherwise the first column is the version. On an empty table the query's own COALESCE
  // already yields 0.
  return *l ? (*l)->Entier(0) : 0;
}

std::expected<void, Erreur> VocabulairePg::PromouvoirDanse(const Contexte& ctx, const Danse& d) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // An empty ParentCle is stored as NULL through NULLIF, so a dance without a family is not
  // checked against the table's keys.
  if (auto r = tx->Executer(kPromouvoir, d.Cle, d.Libelle, d.ParentCle); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kSansEcart, d.Cle); !r) { return std::unexpected(r.error()); }
  // Valider comes last, so the promotion and the removed rejection take effect together.
  return tx->Valider();
}

std::expected<void, Erreur> VocabulairePg::RattacherAliasDanse(const Contexte& ctx, const std::string& cle,
                                                               const std::string& libelle, const std::string& cible) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The check must run in the same transaction as the write, since its share lock lasts only until
  // that transaction ends. No row means the target is unknown or not promoted; both give
  // ErrInconnue.
  auto promue = tx->UneLigne(kCiblePromue, cible);
  if (!promue) { return std::unexpected(promue.error()); }
  if (!*promue) { return std::unexpected(Erreur(ErrInconnue)); }
  if (auto r = tx->Executer(kRattacher, cle, libelle, cible); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kSansEcart, cle); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

std::expected<void, Erreur> VocabulairePg::EcarterDanse(const Contexte& ctx, const DanseEcartee& e) {
  // e.Le is not sent: on a repeated rejection the statement sets the date from the database clock.
  // The outcome of Executer is reduced to success or error.
  auto r = pool_.Executer(ctx, kEcarter, e.Cle, e.Motif, e.Par);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::vector<PaireDanseCompte>, Erreur> VocabulairePg::PairesDanseCompte(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kPaires), [](const pg::Ligne& l) {
    return PaireDanseCompte{l.Texte(0), l.Texte(1), l.Instant(2)};
  });
}

}  // namespace commun
