/*
 * Reads and replaces, in PostgreSQL, a video's qualification sheet together with the teachers
 * linked to it. The statements are constants, and rows are decoded by column position, so a SELECT
 * list and its reader have to change together. QualificationDeVideo reads the sheet and then calls
 * ProfsDeVideo for the teachers, while VideoAvecFiche gets video, sheet and teachers from one
 * joined query. RemplacerQualification writes the sheet and its links in one transaction. In the
 * reads, an absent row is a successful empty optional, distinct from a database error.
 */
#include "internal/solo/depot_pg.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The sheet (f, "fiche" first) and one teacher (pr), after the video's columns.
constexpr std::string_view kColonnesFicheEtProf =
    "f.video_id IS NOT NULL AS fiche, f.compte_id::text, COALESCE(f.niveau, ''), COALESCE(f.lieu_perso_id::text, ''), "
    "COALESCE(f.evenement_id::text, ''), COALESCE(f.espace_id::text, ''), f.etiquettes, f.maj_le, "
    "pr.id::text, pr.compte_id::text, pr.nom, pr.cree_le";

// From the column "fiche" on: the sheet on the video's first row, the teacher when there is one.
void lireFicheEtProf(const pg::Ligne& l, int fiche, bool premiere, const std::string& videoID,
                     std::optional<Qualification>& quali, std::vector<Prof>& profs) {
  // The join repeats the sheet on every teacher row. Reading it again on a later row would replace
  // quali and lose the ProfIDs gathered so far.
  if (premiere && l.Booleen(fiche)) {
    quali = Qualification{.VideoID = videoID, .CompteID = l.Texte(fiche + 1), .Niveau = l.Texte(fiche + 2),
                          .LieuPersoID = l.Texte(fiche + 3), .EvenementID = l.Texte(fiche + 4),
                          .EspaceID = l.Texte(fiche + 5), .Etiquettes = l.TableauTexte(fiche + 6),
                          .MajLe = l.Instant(fiche + 7)};
  }
  // The sheet takes eight columns, fiche + 0 to fiche + 7: with "fiche" at index 20, the teacher's
  // identifier is at 28.
  const int prof = fiche + 8;
  // The LEFT JOIN gives a NULL teacher identifier when the video has no teacher.
  if (l.EstNul(prof)) { return; }
  profs.push_back({.ID = l.Texte(prof), .CompteID = l.Texte(prof + 1), .Nom = l.Texte(prof + 2),
                   .CreeLe = l.Instant(prof + 3)});
  // Links can exist without a sheet: the teacher then goes to profs alone.
  if (quali) { quali->ProfIDs.push_back(profs.back().ID); }
}

// COALESCE turns an absent level or reference into an empty string, the reverse of the NULLIF in
// kEcrireFiche.
constexpr std::string_view kFiche =
    "SELECT video_id::text, compte_id::text, COALESCE(niveau, ''), COALESCE(lieu_perso_id::text, ''), "
    "COALESCE(evenement_id::text, ''), COALESCE(espace_id::text, ''), etiquettes, maj_le "
    "FROM qualification_video WHERE video_id = $1::uuid";
// The video on every row, one row a teacher (one with none when it has none), teachers in the order
// kProfsDeVideo gives them.
const std::string kVideoEtFiche = std::string("SELECT ") + std::string(kColonnesVideo) + ", " +
                                  std::string(kColonnesFicheEtProf) +
                                  " FROM video LEFT JOIN qualification_video f ON f.video_id = video.id"
                                  " LEFT JOIN (video_prof vp JOIN prof pr ON pr.id = vp.prof_id)"
                                  " ON vp.video_id = video.id WHERE video.id = $1::uuid ORDER BY lower(pr.nom), pr.id";
constexpr std::string_view kProfsDeVideo =
    "SELECT p.id::text, p.compte_id::text, p.nom, p.cree_le FROM video_prof vp JOIN prof p ON p.id = vp.prof_id "
    "WHERE vp.video_id = $1::uuid ORDER BY lower(p.nom), p.id";
// The account of an existing sheet stays as it was; empty references are stored NULL.
constexpr std::string_view kEcrireFiche =
    "INSERT INTO qualification_video (video_id, compte_id, niveau, lieu_perso_id, evenement_id, espace_id, "
    "etiquettes, maj_le) VALUES ($1::uuid, $2::uuid, NULLIF($3, ''), NULLIF($4, '')::uuid, NULLIF($5, '')::uuid, "
    "NULLIF($6, '')::uuid, $7::text[], now()) "
    "ON CONFLICT (video_id) DO UPDATE SET niveau = EXCLUDED.niveau, lieu_perso_id = EXCLUDED.lieu_perso_id, "
    "evenement_id = EXCLUDED.evenement_id, espace_id = EXCLUDED.espace_id, etiquettes = EXCLUDED.etiquettes, "
    "maj_le = now()";
// Clears every link of the video, so kLierProfs starts from none and a teacher left out of the new
// sheet is unlinked.
constexpr std::string_view kEffacerProfs = "DELETE FROM video_prof WHERE video_id = $1::uuid";
// One row per array element; an empty array inserts nothing. The order of the array is not stored,
// as reads sort by name.
constexpr std::string_view kLierProfs =
    "INSERT INTO video_prof (compte_id, video_id, prof_id) "
    "SELECT $1::uuid, $2::uuid, p::uuid FROM unnest($3::text[]) AS x(p) ON CONFLICT DO NOTHING";

Prof profDepuisLigne(const pg::Ligne& l) { return {l.Texte(0), l.Texte(1), l.Texte(2), l.Instant(3)}; }

}  // namespace

// The sheet is looked up first, so a video without one costs a single query and its teachers are
// not read.
std::expected<std::optional<Qualification>, Erreur> CarnetsPg::QualificationDeVideo(const Contexte& ctx,
                                                                                   const std::string& videoID) {
  auto l = pool_.UneLigne(ctx, kFiche, videoID);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::nullopt; }
  const pg::Ligne& f = **l;
  Qualification q{.VideoID = f.Texte(0), .CompteID = f.Texte(1), .Niveau = f.Texte(2), .LieuPersoID = f.Texte(3),
                  .EvenementID = f.Texte(4), .EspaceID = f.Texte(5), .Etiquettes = f.TableauTexte(6),
                  .MajLe = f.Instant(7)};
  // ProfIDs thus follow the order of ProfsDeVideo, by lowercased name and then identifier,
  // whatever order was written.
  auto profs = ProfsDeVideo(ctx, videoID);
  if (!profs) { return std::unexpected(profs.error()); }
  for (const Prof& p : *profs) { q.ProfIDs.push_back(p.ID); }
  return q;
}

std::expected<std::optional<VideoEtFiche>, Erreur> CarnetsPg::VideoAvecFiche(const Contexte& ctx,
                                                                            const std::string& videoID) {
  auto lignes = pool_.Requete(ctx, kVideoEtFiche, videoID);
  if (!lignes) { return std::unexpected(lignes.error()); }
  // Both joins are LEFT, so an existing video gives at least one row: no row means no such video.
  if (lignes->empty()) { return std::nullopt; }
  VideoEtFiche lue{.V = VideoDepuisLigne((*lignes)[0])};
  // The position is found by name, so kColonnesVideo can grow without shifting the sheet's columns
  // here.
  const int fiche = (*lignes)[0].Colonne("fiche");
  bool premiere = true;
  for (const pg::Ligne& l : *lignes) {
    lireFicheEtProf(l, fiche, premiere, lue.V.ID, lue.Fiche.Quali, lue.Fiche.Profs);
    premiere = false;
  }
  return lue;
}

std::expected<std::vector<Prof>, Erreur> CarnetsPg::ProfsDeVideo(const Contexte& ctx, const std::string& videoID) {
  auto lignes = pool_.Requete(ctx, kProfsDeVideo, videoID);
  if (!lignes) { return std::unexpected(lignes.error()); }
  std::vector<Prof> profs;
  profs.reserve(lignes->size());
  for (const pg::Ligne& l : *lignes) { profs.push_back(profDepuisLigne(l)); }
  return profs;
}

// One transaction: a reader sees the old sheet with its old teachers or the new one with its new
// ones. A foreign key refusing a place, event, course or teacher of no one (or of another account)
// rolls the whole replacement back.
std::expected<void, Erreur> CarnetsPg::RemplacerQualification(const Contexte& ctx, const Qualification& q) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kEcrireFiche, q.VideoID, q.CompteID, q.Niveau, q.LieuPersoID, q.EvenementID, q.EspaceID,
                            q.Etiquettes);
      !r) {
    return std::unexpected(r.error());
  }
  // The links go after the sheet is written and before the new ones are inserted; deleting last
  // would remove those too.
  if (auto r = tx->Executer(kEffacerProfs, q.VideoID); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kLierProfs, q.CompteID, q.VideoID, q.ProfIDs); !r) { return std::unexpected(r.error()); }
  // Nothing is kept before this commit: the returns above leave without it, and its own failure
  // reaches the caller.
  return tx->Valider();
}

}  // namespace solo
