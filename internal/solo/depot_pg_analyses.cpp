/*
 * Stores and reads the traces of analyse_video for CarnetsPg, and finds the videos that still lack
 * one. The SQL texts are built once as constants, and the methods bind their arguments to them
 * through the pool. Rows come back as Analyse through analyseDepuisLigne, which reads by position,
 * so the column list and that mapper form one contract shared by the insert, the full list and the
 * pages. Paged reading takes two calls: DebutAnalysesDeVideo opens the list of a video, then
 * AnalysesParIDs fetches rows by identifier.
 */
#include "internal/solo/depot_pg.hpp"

#include <algorithm>
#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The order here is the order of the indexes 0 to 5 in analyseDepuisLigne: a column added or moved
// must change in both places.
constexpr std::string_view kColonnesAnalyse = "id, compte_id::text, video_id::text, lanes, cree_le, origine";

// cree_le is the database's: a given creation time is not used.
const std::string kCreer = std::string(
    "INSERT INTO analyse_video (id, compte_id, video_id, lanes, origine) "
    "VALUES ($1, $2::uuid, $3::uuid, $4::text[], $5) RETURNING ") + std::string(kColonnesAnalyse);
const std::string kParID = std::string("SELECT ") + std::string(kColonnesAnalyse) + " FROM analyse_video WHERE id = $1";
// The id settles equal instants, so two traces created at the same moment keep one order from read
// to read.
const std::string kDeVideo = std::string("SELECT ") + std::string(kColonnesAnalyse) +
                             " FROM analyse_video WHERE video_id = $1::uuid ORDER BY cree_le DESC, id DESC";
// A job's identifier is the job service's text; a trace holds no text that the account's count takes.
const pg::ListeSQL kAnalysesEnPages{.Colonnes = kColonnesAnalyse,
                                    .Table = "analyse_video",
                                    .Filtre = "video_id = $1::uuid",
                                    .Ordre = "cree_le DESC, id DESC",
                                    .Taille = "0",
                                    .Cle = "text"};
const std::string kDebutAnalyses = pg::DebutEnPages(kAnalysesEnPages);
const std::string kAnalysesParIDs = pg::PageParIDs(kAnalysesEnPages);
// Served by the partial index ix_analyse_quota.
constexpr std::string_view kDuCompteDepuis =
    "SELECT count(*) FROM analyse_video WHERE compte_id = $1::uuid AND origine = 'personne' "
    "AND cree_le >= $2::timestamptz";
// A trace of either origin sharing one lane takes the video out of the queue.
const std::string kSansAnalyse = std::string("SELECT ") + std::string(kColonnesVideo) +
    " FROM video WHERE video.objet_depose_le IS NOT NULL AND NOT EXISTS (SELECT 1 FROM analyse_video a "
    "WHERE a.video_id = video.id AND a.lanes && $1::text[]) ORDER BY video.objet_depose_le, video.id LIMIT $2::int";

Analyse analyseDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0),
          .CompteID = l.Texte(1),
          .VideoID = l.Texte(2),
          .Lanes = l.TableauTexte(3),
          .CreeLe = l.Instant(4),
          .Origine = l.Texte(5)};
}

}  // namespace

// The identifier is the caller's, while cree_le comes back through RETURNING: use the returned
// Analyse, since the argument's CreeLe is never bound. The origin goes through
// OrigineAnalyseValide before it is stored.
std::expected<Analyse, Erreur> CarnetsPg::CreerAnalyse(const Contexte& ctx, const Analyse& a) {
  return pg::Une(pool_.UneLigne(ctx, kCreer, a.ID, a.CompteID, a.VideoID, a.Lanes, OrigineAnalyseValide(a.Origine)),
                 analyseDepuisLigne, "analyse_video");
}

std::expected<std::optional<Analyse>, Erreur> CarnetsPg::AnalyseParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), analyseDepuisLigne);
}

// Reads the whole list with no LIMIT, newest first; the paged pair below uses the same filter and
// order.
std::expected<std::vector<Analyse>, Erreur> CarnetsPg::AnalysesDeVideo(const Contexte& ctx,
                                                                       const std::string& videoID) {
  return pg::Toutes(pool_.Requete(ctx, kDeVideo, videoID), analyseDepuisLigne);
}

std::expected<DebutDeListe<Analyse>, Erreur> CarnetsPg::DebutAnalysesDeVideo(const Contexte& ctx,
                                                                             const std::string& videoID,
                                                                             const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutAnalyses, analyseDepuisLigne, videoID, b);
}

std::expected<std::vector<Analyse>, Erreur> CarnetsPg::AnalysesParIDs(const Contexte& ctx,
                                                                      const std::vector<std::string>& ids,
                                                                      const BornePage& b) {
  return pg::LirePage(pool_, ctx, kAnalysesParIDs, analyseDepuisLigne, ids, b);
}

// The bound is inclusive: a trace created exactly at depuis counts. Only those whose origin is
// 'personne' do.
std::expected<std::int64_t, Erreur> CarnetsPg::AnalysesDuCompteDepuis(const Contexte& ctx, const std::string& compteID,
                                                                     Instant depuis) {
  auto l = pool_.UneLigne(ctx, kDuCompteDepuis, compteID, depuis);
  if (!l) { return std::unexpected(l.error()); }
  // A count without GROUP BY gives one row even when nothing matches, so the 0 is only a fallback
  // for an empty optional.
  return *l ? (*l)->Entier(0) : 0;
}

// Lanes are compared by overlap: a video traced on {a, b} is left out when {b, c} is asked, and
// kept when only {c} is. An empty list overlaps nothing, so it keeps the deposited videos whether
// traced or not. The oldest deposits come first.
std::expected<std::vector<Video>, Erreur> CarnetsPg::VideosSansAnalyse(const Contexte& ctx,
                                                                      const std::vector<std::string>& lanes,
                                                                      int limite) {
  // PostgreSQL refuses a negative LIMIT, so a limit of -5 becomes 0 and gives an empty list
  // instead of an error.
  return pg::Toutes(pool_.Requete(ctx, kSansAnalyse, lanes, std::max(limite, 0)), VideoDepuisLigne);
}

}  // namespace solo
