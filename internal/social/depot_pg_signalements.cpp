/*
 * Stores the reports made on shares and sets the moderation state of videos. Reports are read
 * newest first, whole or in pages, always through signalementDepuisLigne, and absent authors or
 * comments become empty strings in the SQL itself. The two writes to the video table differ in
 * force: MajModerationVideo sets the state it is given, while MarquerVideoSignalee acts only on a
 * neutral video.
 */
#include "internal/social/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace social {

namespace {

// An empty comment is stored NULL.
constexpr std::string_view kCreer =
    "INSERT INTO signalement (partage_id, video_id, signaleur_id, motif, commentaire) "
    "VALUES ($1::uuid, $2::uuid, $3::uuid, $4, NULLIF($5, '')) RETURNING id::text, etat, cree_le";
// A macro rather than a constant, because kTous joins it to its neighbours as adjacent literals,
// which a string_view would not allow. Sharing one list keeps whole reads and pages on the same
// eight columns. COALESCE turns the NULL author of an erased account, or a NULL comment, into an
// empty string.
#define VELKOR_COLONNES_SIGNALEMENT                                                       \
  "id::text, partage_id::text, video_id::text, COALESCE(signaleur_id::text, ''), motif, " \
  "COALESCE(commentaire, ''), etat, cree_le"
// The id breaks ties between equal times, so the order is the same at each read and matches the
// pages.
constexpr std::string_view kTous =
    "SELECT " VELKOR_COLONNES_SIGNALEMENT " FROM signalement ORDER BY cree_le DESC, id DESC";
// The back office's list has no filter.
const pg::ListeSQL kSignalementsEnPages{.Colonnes = VELKOR_COLONNES_SIGNALEMENT,
                                        .Table = "signalement",
                                        .Filtre = pg::TouteLaTable,
                                        .Ordre = "cree_le DESC, id DESC",
                                        .Taille = "octet_length(coalesce(commentaire, ''))"};
#undef VELKOR_COLONNES_SIGNALEMENT
// Here text counts towards a page, by the comment's size in bytes and not in characters: "été"
// counts 5 in UTF-8, a NULL comment 0.
const std::string kDebutSignalements = pg::DebutEnPages(kSignalementsEnPages);
const std::string kSignalementsParIDs = pg::PageParIDs(kSignalementsEnPages);
// No condition on the current state: the last write wins.
constexpr std::string_view kModeration =
    "UPDATE video SET moderation = $2, maj_le = now() WHERE id = $1::uuid";
// Conditional in the one statement: an administrator's state written meanwhile stays.
constexpr std::string_view kSignalee =
    "UPDATE video SET moderation = 'signalee', maj_le = now() WHERE id = $1::uuid AND moderation = 'neutre'";

// Positions 0 to 7 follow the macro's columns; seven of them are text, so a change of order must
// be made in both places.
Signalement signalementDepuisLigne(const pg::Ligne& l) {
  return Signalement{l.Texte(0), l.Texte(1), l.Texte(2), l.Texte(3), l.Texte(4), l.Texte(5), l.Texte(6), l.Instant(7)};
}

}  // namespace

std::expected<Signalement, Erreur> ModerationPg::CreerSignalement(const Contexte& ctx, const Signalement& s) {
  auto l = pg::LigneDue(pool_.UneLigne(ctx, kCreer, s.PartageID, s.VideoID, s.SignaleurID, s.Motif, s.Commentaire),
                        "signalement");
  if (!l) { return std::unexpected(l.error()); }
  Signalement stocke = s;
  stocke.ID = l->Texte(0);
  // The state comes from the row, so the column's default decides it and not this code.
  stocke.Etat = l->Texte(1);
  stocke.CreeLe = l->Instant(2);
  return stocke;
}

std::expected<std::vector<Signalement>, Erreur> ModerationPg::Signalements(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kTous), signalementDepuisLigne);
}

std::expected<DebutDeListe<Signalement>, Erreur> ModerationPg::DebutSignalements(const Contexte& ctx,
                                                                                 const BornePage& b) {
  // With no filter there is no id to pass: `true` takes the place that the account or the video
  // has in other lists.
  return pg::LireDebut(pool_, ctx, kDebutSignalements, signalementDepuisLigne, true, b);
}

std::expected<std::vector<Signalement>, Erreur> ModerationPg::SignalementsParIDs(const Contexte& ctx,
                                                                                 const std::vector<std::string>& ids,
                                                                                 const BornePage& b) {
  return pg::LirePage(pool_, ctx, kSignalementsParIDs, signalementDepuisLigne, ids, b);
}

std::expected<void, Erreur> ModerationPg::MajModerationVideo(const Contexte& ctx, const std::string& videoID,
                                                             const std::string& etat) {
  auto n = pool_.Executer(ctx, kModeration, videoID, etat);
  // Only a failed statement is an error; a video that does not exist changes no row and still
  // succeeds.
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<void, Erreur> ModerationPg::MarquerVideoSignalee(const Contexte& ctx, const std::string& videoID) {
  // Zero rows is normal here: a video already 'signalee' or 'restreinte' keeps its state, so
  // repeated reports do no more.
  auto n = pool_.Executer(ctx, kSignalee, videoID);
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

}  // namespace social
