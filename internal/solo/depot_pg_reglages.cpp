/*
 * Stores the explanation settings an account makes globally, for a teacher or for a video, and
 * works out the one in effect for a video. Writing picks one of three upserts, so each target
 * keeps a single row. For the effective setting, the video's level, its teachers' levels and the
 * global one are gathered in that order into one vector, which ResoudreCascade turns into the
 * result. One mapper reads the settings in all statements, as their first nine columns are the
 * same.
 */
#include "internal/solo/depot_pg.hpp"

#include <fmt/format.h>

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// One upsert per scope, each on the partial unique index of its target; a row updated keeps its
// id. A factor not above 0 is stored NULL; the column keeps one decimal, rounded.
std::string poser(std::string_view cible) {
  // The CASE has no ELSE, so a factor of 0 or -1 becomes NULL, which the reads turn back into 0.
  // Empty teacher and video ids become NULL before the cast, because an empty string is not a
  // valid uuid.
  std::string sql =
      "INSERT INTO reglage_explications (compte_id, portee, prof_id, video_id, saut, vitesse, vitesse_x) "
      "VALUES ($1::uuid, $2, NULLIF($3, '')::uuid, NULLIF($4, '')::uuid, $5, $6, "
      "CASE WHEN $7::float8 > 0 THEN $7::float8 END) ON CONFLICT ";
  // A conflict target is part of the SQL and cannot be a parameter. Its WHERE repeats the index's
  // predicate: PostgreSQL needs it to match a partial unique index, and refuses the statement when
  // none fits.
  sql += cible;
  sql += " DO UPDATE SET saut = EXCLUDED.saut, vitesse = EXCLUDED.vitesse, vitesse_x = EXCLUDED.vitesse_x, "
         "maj_le = now()";
  return sql;
}
// The targets allow one global setting per account, one per teacher and one per video; setting the
// same target again updates its row.
const std::string kPoserGlobal = poser("(compte_id) WHERE portee = 'global'");
const std::string kPoserProf = poser("(compte_id, prof_id) WHERE portee = 'prof'");
const std::string kPoserVideo = poser("(compte_id, video_id) WHERE portee = 'video'");

// The columns of a setting under the name its table has in the statement.
std::string colonnes(std::string_view t) {
  // {0} takes the same argument each time, so the prefix must be the table's name or alias in the
  // statement's FROM. These are positions 0 to 8 of reglageDepuisLigne, and columns added by a
  // statement start at 9.
  return fmt::format(
      "{0}.id::text, {0}.compte_id::text, {0}.portee, COALESCE({0}.prof_id::text, ''), "
      "COALESCE({0}.video_id::text, ''), {0}.saut, {0}.vitesse, COALESCE({0}.vitesse_x, 0)::float8, "
      "{0}.maj_le",
      t);
}
const std::string kColonnes = colonnes("r");
// The "C" collation compares bytes, so the scopes come as global, prof, video whatever the
// database's locale.
const std::string kDuCompte = "SELECT " + kColonnes +
                              " FROM reglage_explications r WHERE r.compte_id = $1::uuid "
                              "ORDER BY r.portee COLLATE \"C\", r.id";
// A setting holds no text that the account's count takes.
const std::string kColonnesEnPages = colonnes("reglage_explications");
const pg::ListeSQL kReglagesEnPages{.Colonnes = kColonnesEnPages,
                                    .Table = "reglage_explications",
                                    .Filtre = "compte_id = $1::uuid",
                                    .Ordre = "portee COLLATE \"C\", id",
                                    .Taille = "0"};
const std::string kDebutReglages = pg::DebutEnPages(kReglagesEnPages);
const std::string kReglagesParIDs = pg::PageParIDs(kReglagesEnPages);
// Gives one row at most, thanks to the unique index that kPoserVideo relies on.
const std::string kDeLaVideo = "SELECT " + kColonnes +
                               " FROM reglage_explications r WHERE r.compte_id = $1::uuid AND r.portee = 'video' "
                               "AND r.video_id = $2::uuid";
// The video's teachers that have a setting, by name in byte order as in memory, then id.
const std::string kDesProfs = "SELECT " + kColonnes +
                              ", p.id::text, p.nom FROM video_prof vp "
                              "JOIN prof p ON p.compte_id = vp.compte_id AND p.id = vp.prof_id "
                              "JOIN reglage_explications r ON r.compte_id = vp.compte_id AND r.portee = 'prof' "
                              "AND r.prof_id = p.id "
                              "WHERE vp.compte_id = $1::uuid AND vp.video_id = $2::uuid "
                              "ORDER BY lower(p.nom) COLLATE \"C\", p.id";
// One row at most as well, by the index behind kPoserGlobal.
const std::string kGlobal = "SELECT " + kColonnes +
                            " FROM reglage_explications r WHERE r.compte_id = $1::uuid AND r.portee = 'global'";

// A VitesseX of 0 stands for no stored factor, since only factors above 0 are kept.
ReglageExplications reglageDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Portee = l.Texte(2), .ProfID = l.Texte(3),
          .VideoID = l.Texte(4), .Saut = l.Texte(5), .Vitesse = l.Texte(6), .VitesseX = l.Reel(7),
          .MajLe = l.Instant(8)};
}

// Appends one level per row of the read; a failed read is the whole computation's error.
std::expected<void, Erreur> niveaux(std::expected<pg::Lignes, Erreur> lignes, std::string_view origine,
                                    std::vector<NiveauCascade>& sortie) {
  if (!lignes) { return std::unexpected(lignes.error()); }
  for (const pg::Ligne& l : *lignes) {
    NiveauCascade n{.Origine = std::string(origine), .Reglage = reglageDepuisLigne(l)};
    // Only kDesProfs selects columns 9 and 10, the teacher's id and name; the rows of the other
    // two statements end at 8.
    if (origine == "prof") {
      n.ProfID = l.Texte(9);
      n.ProfNom = l.Texte(10);
    }
    sortie.push_back(std::move(n));
  }
  return {};
}

}  // namespace

std::expected<void, Erreur> CarnetsPg::PoserReglageExplications(const Contexte& ctx, const ReglageExplications& r) {
  // The three statements take the same seven parameters and differ in their conflict target. All
  // the branches are std::string objects that live as long as the program, so the view stays
  // valid; a branch of another type would create a temporary and leave it dangling.
  const std::string_view sql = r.Portee == "prof" ? kPoserProf : r.Portee == "video" ? kPoserVideo : kPoserGlobal;
  auto ok = pool_.Executer(ctx, sql, r.CompteID, r.Portee, r.ProfID, r.VideoID, r.Saut, r.Vitesse, r.VitesseX);
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

std::expected<std::vector<ReglageExplications>, Erreur> CarnetsPg::ReglagesExplicationsDuCompte(
    const Contexte& ctx, const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), reglageDepuisLigne);
}

std::expected<DebutDeListe<ReglageExplications>, Erreur> CarnetsPg::DebutReglagesExplicationsDuCompte(
    const Contexte& ctx, const std::string& compteID, const BornePage& b) {
  // These columns are prefixed with the table's name instead of r, but their positions are the
  // same, so the mapper does not change.
  return pg::LireDebut(pool_, ctx, kDebutReglages, reglageDepuisLigne, compteID, b);
}

std::expected<std::vector<ReglageExplications>, Erreur> CarnetsPg::ReglagesExplicationsParIDs(
    const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
  return pg::LirePage(pool_, ctx, kReglagesParIDs, reglageDepuisLigne, ids, b);
}

std::expected<ReglageEffectif, Erreur> CarnetsPg::ReglageExplicationsEffectif(const Contexte& ctx,
                                                                              const std::string& compteID,
                                                                              const std::string& videoID) {
  // Three reads without a common snapshot: a write in between shows in one level or the other.
  std::vector<NiveauCascade> n;
  // Each call appends to `n`, so the order of the calls is the order of the levels, from the most
  // specific to the most general. A video with its own setting, two teachers of whom one has a
  // setting, and a global setting give three levels: video, prof, global.
  if (auto ok = niveaux(pool_.Requete(ctx, kDeLaVideo, compteID, videoID), "video", n); !ok) {
    return std::unexpected(ok.error());
  }
  // May add several levels, one for each of the video's teachers with a setting, in the order of
  // their names.
  if (auto ok = niveaux(pool_.Requete(ctx, kDesProfs, compteID, videoID), "prof", n); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = niveaux(pool_.Requete(ctx, kGlobal, compteID), "global", n); !ok) {
    return std::unexpected(ok.error());
  }
  // A scope without a setting adds no level, so `n` is empty for an account that has set nothing.
  return ResoudreCascade(n);
}

}  // namespace solo
