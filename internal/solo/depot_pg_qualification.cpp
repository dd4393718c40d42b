/*
 * Reads and replaces a video's qualification sheet together with the teachers linked to the video.
 * QualificationDeVideo reads the sheet, then its teachers, while VideoAvecFiche gets the video,
 * sheet and teachers from one joined statement and folds its rows into one value.
 * RemplacerQualification writes the sheet and its teacher links in a single transaction. The
 * column lists and the mappers agree by position only.
 */
#include "internal/solo/depot_pg.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

const std::string kFiche =
    fmt::format("SELECT {} FROM qualification_video WHERE video_id = $1::uuid", kColonnesFiche);
// The video on every row, then its sheet (NULL columns when it has none) and one teacher, one row a
// teacher (one with none when it has none), teachers in their order.
const std::string kVideoEtFiche = fmt::format(
    "SELECT {}, {}, {} FROM video LEFT JOIN qualification_video ON qualification_video.video_id = video.id "
    "LEFT JOIN (video_prof vp JOIN prof ON prof.id = vp.prof_id) ON vp.video_id = video.id "
    "WHERE video.id = $1::uuid{}",
    kColonnesVideo, kColonnesFiche, kColonnesProf, kOrdreProfs);
// The same order clause as in kVideoEtFiche, so both ways of reading list the teachers alike.
const std::string kProfsDeVideo = fmt::format(
    "SELECT {} FROM video_prof vp JOIN prof ON prof.id = vp.prof_id WHERE vp.video_id = $1::uuid{}", kColonnesProf,
    kOrdreProfs);
// The account of an existing sheet stays as it was; empty references are stored NULL.
constexpr std::string_view kEcrireFiche =
    "INSERT INTO qualification_video (video_id, compte_id, niveau, lieu_perso_id, evenement_id, espace_id, "
    "etiquettes, maj_le) VALUES ($1::uuid, $2::uuid, NULLIF($3, ''), NULLIF($4, '')::uuid, NULLIF($5, '')::uuid, "
    "NULLIF($6, '')::uuid, $7::text[], now()) "
    "ON CONFLICT (video_id) DO UPDATE SET niveau = EXCLUDED.niveau, lieu_perso_id = EXCLUDED.lieu_perso_id, "
    "evenement_id = EXCLUDED.evenement_id, espace_id = EXCLUDED.espace_id, etiquettes = EXCLUDED.etiquettes, "
    "maj_le = now()";
constexpr std::string_view kEffacerProfs = "DELETE FROM video_prof WHERE video_id = $1::uuid";
// An id given twice does not fail the replacement: ON CONFLICT DO NOTHING passes over a row that a
// unique index refuses.
constexpr std::string_view kLierProfs =
    "INSERT INTO video_prof (compte_id, video_id, prof_id) "
    "SELECT $1::uuid, $2::uuid, p::uuid FROM unnest($3::text[]) AS x(p) ON CONFLICT DO NOTHING";

}  // namespace

// Eight columns, a number that VideoAvecFiche adds to find the teacher's columns. The COALESCE
// calls mirror the NULLIF calls of kEcrireFiche: a missing level or reference is NULL in the table
// and an empty string in memory. video_id has none, so its NULL still shows that there is no
// sheet.
const std::string_view kColonnesFiche =
    "qualification_video.video_id::text, qualification_video.compte_id::text, "
    "COALESCE(qualification_video.niveau, ''), COALESCE(qualification_video.lieu_perso_id::text, ''), "
    "COALESCE(qualification_video.evenement_id::text, ''), COALESCE(qualification_video.espace_id::text, ''), "
    "qualification_video.etiquettes, qualification_video.maj_le";
// The same eight columns in the same order, but without casts or COALESCE: a missing level or
// reference arrives as NULL, which the reader has to handle.
const std::string_view kColonnesFicheEnBinaire =
    "qualification_video.video_id, qualification_video.compte_id, qualification_video.niveau, "
    "qualification_video.lieu_perso_id, qualification_video.evenement_id, qualification_video.espace_id, "
    "qualification_video.etiquettes, qualification_video.maj_le";

// `c` is the position of the sheet's first column. ProfIDs stays empty, as the teachers are not
// among these columns; the callers append them.
Qualification QualificationDepuisColonnes(const pg::Ligne& l, int c) {
  return {.VideoID = l.Texte(c), .CompteID = l.Texte(c + 1), .Niveau = l.Texte(c + 2), .LieuPersoID = l.Texte(c + 3),
          .EvenementID = l.Texte(c + 4), .EspaceID = l.Texte(c + 5), .Etiquettes = l.TableauTexte(c + 6),
          .MajLe = l.Instant(c + 7)};
}

std::expected<std::optional<Qualification>, Erreur> CarnetsPg::QualificationDeVideo(const Contexte& ctx,
                                                                                   const std::string& videoID) {
  auto q = pg::AuPlusUne(pool_.UneLigne(ctx, kFiche, videoID),
                         [](const pg::Ligne& l) { return QualificationDepuisColonnes(l); });
  // A failed read and a video without a sheet both end here, before any teacher is read.
  if (!q || !*q) { return q; }
  auto profs = ProfsDeVideo(ctx, videoID);
  if (!profs) { return std::unexpected(profs.error()); }
  for (const Prof& p : *profs) { (*q)->ProfIDs.push_back(p.ID); }
  return q;
}

std::expected<std::optional<VideoEtFiche>, Erreur> CarnetsPg::VideoAvecFiche(const Contexte& ctx,
                                                                            const std::string& videoID) {
  auto lignes = pool_.Requete(ctx, kVideoEtFiche, videoID);
  if (!lignes) { return std::unexpected(lignes.error()); }
  // The other tables are left joined, so no row at all means that the video does not exist.
  if (lignes->empty()) { return std::nullopt; }
  const pg::Ligne premiere = (*lignes)[0];
  VideoEtFiche lue{.V = VideoDepuisLigne(premiere)};
  // Positions follow the order of the SELECT. If a video had 20 columns, the sheet would take 20
  // to 27 and the teacher 28 to 31.
  const int fiche = kNombreColonnesVideo, prof = fiche + 8;
  // The join matches on video_id, so it is NULL only when the video has no sheet.
  if (!premiere.EstNul(fiche)) { lue.Fiche.Quali = QualificationDepuisColonnes(premiere, fiche); }
  // Video and sheet repeat on each row and only the teacher changes: three teachers give three
  // rows. A video without a teacher gives one row whose teacher id is NULL, which is skipped.
  for (const pg::Ligne& l : *lignes) {
    if (l.EstNul(prof)) { continue; }
    lue.Fiche.Profs.push_back(ProfDepuisColonnes(l, prof));
    // Without a sheet, the teachers are still listed in Fiche.Profs; there is just no Quali to
    // hold their ids.
    if (lue.Fiche.Quali) { lue.Fiche.Quali->ProfIDs.push_back(lue.Fiche.Profs.back().ID); }
  }
  return lue;
}

std::expected<std::vector<Prof>, Erreur> CarnetsPg::ProfsDeVideo(const Contexte& ctx, const std::string& videoID) {
  return pg::Toutes(pool_.Requete(ctx, kProfsDeVideo, videoID), ProfDepuisLigne);
}

// One transaction: a reader sees the old sheet with its old teachers or the new one with its new
// ones. A foreign key refusing a place, event, course or teacher of no one (or of another account)
// rolls the whole replacement back.
std::expected<void, Erreur> CarnetsPg::RemplacerQualification(const Contexte& ctx, const Qualification& q) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // q.MajLe is not sent: the statement sets the time itself with now().
  if (auto r = tx->Executer(kEcrireFiche, q.VideoID, q.CompteID, q.Niveau, q.LieuPersoID, q.EvenementID, q.EspaceID,
                            q.Etiquettes);
      !r) {
    return std::unexpected(r.error());
  }
  // Clearing the links first drops the teachers no longer listed; with an empty ProfIDs the video
  // keeps none.
  if (auto r = tx->Executer(kEffacerProfs, q.VideoID); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kLierProfs, q.CompteID, q.VideoID, q.ProfIDs); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

}  // namespace solo
