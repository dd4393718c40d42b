#include "internal/solo/depot_pg.hpp"

#include <algorithm>
#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// Served by the partial index video_vignette_a_faire, which holds only the work left to do.
const std::string kSansVignette = std::string("SELECT ") + std::string(kColonnesVideo) +
    " FROM video WHERE video.vignette_cle IS NULL AND video.objet_depose_le IS NOT NULL "
    "AND video.vignette_impossible_motif IS NULL ORDER BY video.objet_depose_le, video.id LIMIT $1::int";

}  // namespace

std::expected<std::vector<Video>, Erreur> CarnetsPg::VideosSansVignette(const Contexte& ctx, int limite) {
  return pg::Toutes(pool_.Requete(ctx, kSansVignette, std::max(limite, 0)), VideoDepuisLigne);
}

}  // namespace solo
