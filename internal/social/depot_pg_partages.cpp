/*
 * Stores the shares of videos between accounts and reads them by id, video, beneficiary or owner.
 * A share is never deleted here: revocation changes its status, and only the beneficiary's reads
 * filter on it. Whole reads use fixed statements, while starts and pages are built from
 * partagesEnPages with the same columns and the same order. Both end in partageDepuisLigne, which
 * reads columns by position. PartagesRecusParIDs reuses the page read by id and removes the
 * revoked shares afterwards.
 */
#include "internal/social/depot_pg.hpp"

#include <vector>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace social {

namespace {

// Returns only what the database decides and CreerPartage needs. The status is not named, so the
// row takes the column's default; CreerPartage writes "actif" into its result, and the two must
// agree.
constexpr std::string_view kCreer =
    "INSERT INTO partage (proprietaire_id, beneficiaire_id, video_id, actions) "
    "VALUES ($1::uuid, $2::uuid, $3::uuid, $4) RETURNING id::text, cree_le";
// The seven columns follow the order partageDepuisLigne reads. The same list is written out in the
// other reads and in partagesEnPages: a column added to one must be added to all.
constexpr std::string_view kParID =
    "SELECT id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le "
    "FROM partage WHERE id = $1::uuid";
// Only an active share: a repeated revocation keeps the first time.
constexpr std::string_view kRevoquer =
    "UPDATE partage SET statut = 'revoque', revoque_le = now() WHERE id = $1::uuid AND statut = 'actif'";
// Shares created in one transaction share their cree_le: the identifier keeps the order fixed.
constexpr std::string_view kDeVideo =
    "SELECT id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le "
    "FROM partage WHERE video_id = $1::uuid ORDER BY cree_le, id";
// Same condition as in kDebutRecus: the two must change together for the whole list and its start
// to hold the same shares.
constexpr std::string_view kRecus =
    "SELECT id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le "
    "FROM partage WHERE beneficiaire_id = $1::uuid AND statut = 'actif' ORDER BY cree_le, id";
// The shares of `filtre` in the whole reads' order. Actions and status are fixed words, not the
// account's text: pages are bounded by their number.
constexpr pg::ListeSQL partagesEnPages(std::string_view filtre) {
  // Only the filter varies between lists. Being constexpr, this keeps views and copies no text, so
  // `filtre` must outlive the result; the callers pass literals.
  return {
      .Colonnes = "id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le",
      .Table = "partage",
      .Filtre = filtre,
      .Ordre = "cree_le, id",
      .Taille = "0"};
}
// In both filters $1 is the one argument of the list, the video here and the beneficiary below,
// which LireDebut receives just before the page's bounds.
const std::string kDebutDeVideo = pg::DebutEnPages(partagesEnPages("video_id = $1::uuid"));
const std::string kDebutRecus = pg::DebutEnPages(partagesEnPages("beneficiaire_id = $1::uuid AND statut = 'actif'"));
// Read by id alone, whatever the filter: the page of either list.
const std::string kPartagesParIDs = pg::PageParIDs(partagesEnPages("true"));
// No test on the status: the owner's list keeps the revoked shares.
constexpr std::string_view kEmis =
    "SELECT id::text, proprietaire_id::text, beneficiaire_id::text, video_id::text, actions, statut, cree_le "
    "FROM partage WHERE proprietaire_id = $1::uuid ORDER BY cree_le, id";

// Positions 0 to 6 fill the fields of Partage in their order of declaration. Six are text, so the
// compiler would not notice two of them exchanged.
Partage partageDepuisLigne(const pg::Ligne& l) {
  return {l.Texte(0), l.Texte(1), l.Texte(2), l.Texte(3), l.Texte(4), l.Texte(5), l.Instant(6)};
}

}  // namespace

std::expected<Partage, Erreur> ModerationPg::CreerPartage(const Contexte& ctx, const Partage& p) {
  // The insert must give back exactly its row, so an absent one is treated as a failure and `l`
  // can be read directly once tested.
  auto l =
      pg::LigneDue(pool_.UneLigne(ctx, kCreer, p.ProprietaireID, p.BeneficiaireID, p.VideoID, p.Actions), "partage");
  if (!l) { return std::unexpected(l.error()); }
  // Starts from the caller's values, which the insert wrote as given, then replaces the id, time
  // and status, whatever `p` held there.
  Partage stocke = p;
  stocke.ID = l->Texte(0);
  stocke.CreeLe = l->Instant(1);
  stocke.Statut = "actif";
  return stocke;
}

std::expected<std::optional<Partage>, Erreur> ModerationPg::PartageParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), partageDepuisLigne);
}

std::expected<void, Erreur> ModerationPg::RevoquerPartage(const Contexte& ctx, const std::string& id) {
  // The number of rows is not looked at: an unknown id or an already revoked share gives zero, and
  // that is a success.
  auto n = pool_.Executer(ctx, kRevoquer, id);
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesDeVideo(const Contexte& ctx,
                                                                          const std::string& videoID) {
  return pg::Toutes(pool_.Requete(ctx, kDeVideo, videoID), partageDepuisLigne);
}

std::expected<DebutDeListe<Partage>, Erreur> ModerationPg::DebutPartagesDeVideo(const Contexte& ctx,
                                                                                const std::string& videoID,
                                                                                const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutDeVideo, partageDepuisLigne, videoID, b);
}

std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesParIDs(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) {
  // Takes no account of the status, so a share revoked after the start of the video's list still
  // appears, with its new status.
  return pg::LirePage(pool_, ctx, kPartagesParIDs, partageDepuisLigne, ids, b);
}

std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesRecus(const Contexte& ctx,
                                                                        const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kRecus, compteID), partageDepuisLigne);
}

std::expected<DebutDeListe<Partage>, Erreur> ModerationPg::DebutPartagesRecus(const Contexte& ctx,
                                                                              const std::string& compteID,
                                                                              const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutRecus, partageDepuisLigne, compteID, b);
}

// A page's statement keeps every id it is given that still has a row: the revoked ones go here. A
// share's page is bounded by its number alone, so what is left stays within it.
std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesRecusParIDs(const Contexte& ctx,
                                                                              const std::vector<std::string>& ids,
                                                                              const BornePage& b) {
  auto lus = pg::LirePage(pool_, ctx, kPartagesParIDs, partageDepuisLigne, ids, b);
  // Must come before the filtering: on an error there is no vector to filter.
  if (!lus) { return lus; }
  // Keeps the order of the remaining shares. Three ids of which one was revoked meanwhile give two
  // shares, and if all were revoked the page is empty but still a success.
  std::erase_if(*lus, [](const Partage& p) { return p.Statut != "actif"; });
  return lus;
}

std::expected<std::vector<Partage>, Erreur> ModerationPg::PartagesEmisParLeCompte(const Contexte& ctx,
                                                                                  const std::string& compteID) {
  // Statement and row reader are the only differences between the whole reads; an account without
  // shares gives an empty vector.
  return pg::Toutes(pool_.Requete(ctx, kEmis, compteID), partageDepuisLigne);
}

}  // namespace social
