#include "internal/solo/depot_pg.hpp"

#include <string>

#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The first statement of every merge: both rows locked, so two merges touching one entry run one
// after the other and the second finds the entry the first deleted gone. Locked in id order, so two
// merges of one pair in opposite directions never wait on each other's second row.
constexpr std::string_view kVerrouProfs =
    "SELECT id FROM prof WHERE compte_id = $1::uuid AND id IN ($2::uuid, $3::uuid) ORDER BY id FOR UPDATE";
constexpr std::string_view kVerrouLieux =
    "SELECT id FROM lieu_perso WHERE compte_id = $1::uuid AND id IN ($2::uuid, $3::uuid) ORDER BY id FOR UPDATE";
constexpr std::string_view kVerrouEvenements =
    "SELECT id FROM evenement WHERE compte_id = $1::uuid AND id IN ($2::uuid, $3::uuid) ORDER BY id FOR UPDATE";

constexpr std::string_view kNbVideosDuProf =
    "SELECT count(*) FROM video_prof WHERE compte_id = $1::uuid AND prof_id = $2::uuid";
// A video already on the survivor keeps its one link.
constexpr std::string_view kCopierVideos =
    "INSERT INTO video_prof (compte_id, video_id, prof_id) "
    "SELECT compte_id, video_id, $3::uuid FROM video_prof WHERE compte_id = $1::uuid AND prof_id = $2::uuid "
    "ON CONFLICT (video_id, prof_id) DO NOTHING";
constexpr std::string_view kEffacerVideos = "DELETE FROM video_prof WHERE compte_id = $1::uuid AND prof_id = $2::uuid";

constexpr std::string_view kReglagesDesDeux =
    "SELECT EXISTS (SELECT 1 FROM reglage_explications WHERE compte_id = $1::uuid AND portee = 'prof' "
    "AND prof_id = $2::uuid), "
    "EXISTS (SELECT 1 FROM reglage_explications WHERE compte_id = $1::uuid AND portee = 'prof' "
    "AND prof_id = $3::uuid)";
constexpr std::string_view kEffacerReglage =
    "DELETE FROM reglage_explications WHERE compte_id = $1::uuid AND portee = 'prof' AND prof_id = $2::uuid";
// Only the teacher changes: the values and maj_le stay as the absorbed teacher had them.
constexpr std::string_view kAdopterReglage =
    "UPDATE reglage_explications SET prof_id = $3::uuid "
    "WHERE compte_id = $1::uuid AND portee = 'prof' AND prof_id = $2::uuid";

constexpr std::string_view kNbLiens =
    "SELECT count(*) FROM prof_lien WHERE compte_id = $1::uuid AND prof_id = $2::uuid";
// Ranks start at 100, or past the survivor's last rank when an earlier merge already went there:
// moved links always list after every link already there, in their own order, as in memory, and
// no two links of a teacher share a rank, so the link id never decides the order. A pair the
// survivor already has is skipped.
constexpr std::string_view kCopierLiens =
    "INSERT INTO prof_lien (compte_id, prof_id, plateforme, url, rang) "
    "SELECT compte_id, $3::uuid, plateforme, url, rang + (SELECT GREATEST(100, COALESCE(max(rang) + 1, 0)) "
    "FROM prof_lien WHERE compte_id = $1::uuid AND prof_id = $3::uuid) "
    "FROM prof_lien WHERE compte_id = $1::uuid AND prof_id = $2::uuid "
    "ON CONFLICT (prof_id, plateforme, url) DO NOTHING";
constexpr std::string_view kEffacerLiens = "DELETE FROM prof_lien WHERE compte_id = $1::uuid AND prof_id = $2::uuid";
constexpr std::string_view kEffacerProf = "DELETE FROM prof WHERE compte_id = $1::uuid AND id = $2::uuid";

constexpr std::string_view kRepointerLieux =
    "UPDATE qualification_video SET lieu_perso_id = $3::uuid, maj_le = now() "
    "WHERE compte_id = $1::uuid AND lieu_perso_id = $2::uuid";
constexpr std::string_view kEffacerLieu = "DELETE FROM lieu_perso WHERE compte_id = $1::uuid AND id = $2::uuid";
constexpr std::string_view kRepointerEvenements =
    "UPDATE qualification_video SET evenement_id = $3::uuid, maj_le = now() "
    "WHERE compte_id = $1::uuid AND evenement_id = $2::uuid";
constexpr std::string_view kEffacerEvenement = "DELETE FROM evenement WHERE compte_id = $1::uuid AND id = $2::uuid";

constexpr std::string_view kComprimerChaines =
    "UPDATE carnet_fusion SET survivant_id = $4::uuid "
    "WHERE compte_id = $1::uuid AND domaine = $2 AND survivant_id = $3::uuid";
constexpr std::string_view kPoserTombe =
    "INSERT INTO carnet_fusion (compte_id, domaine, absorbe_id, survivant_id) VALUES ($1::uuid, $2, $3::uuid, "
    "$4::uuid)";
constexpr std::string_view kSurvivant =
    "SELECT survivant_id::text FROM carnet_fusion "
    "WHERE compte_id = $1::uuid AND domaine = $2 AND absorbe_id = $3::uuid";

// Both rows of the account locked, or ErrFusionIntrouvable (one missing, another account's, or
// the same id twice).
std::expected<void, Erreur> verrouillerLesDeux(pg::Transaction& tx, std::string_view verrou, const std::string& compte,
                                               const std::string& absorbe, const std::string& survivant) {
  auto lignes = tx.Requete(verrou, compte, absorbe, survivant);
  if (!lignes) { return std::unexpected(lignes.error()); }
  if (lignes->size() != 2) { return std::unexpected(Erreur(ErrFusionIntrouvable)); }
  return {};
}

std::expected<std::int64_t, Erreur> compter(pg::Transaction& tx, std::string_view sql, const std::string& compte,
                                            const std::string& id) {
  auto l = tx.UneLigne(sql, compte, id);
  if (!l) { return std::unexpected(l.error()); }
  return *l ? (*l)->Entier(0) : 0;
}

// Older tombstones re-pointed, then the new one: a chain never forms.
std::expected<void, Erreur> poserPierreTombale(pg::Transaction& tx, const std::string& compte, std::string_view domaine,
                                               const std::string& absorbe, const std::string& survivant) {
  const std::string d(domaine);
  if (auto r = tx.Executer(kComprimerChaines, compte, d, absorbe, survivant); !r) { return std::unexpected(r.error()); }
  if (auto r = tx.Executer(kPoserTombe, compte, d, absorbe, survivant); !r) { return std::unexpected(r.error()); }
  return {};
}

// A place or an event: its statements, by table.
struct Rattachement {
  std::string_view verrou, repointer, effacer, domaine;
};

std::expected<BilanFusion, Erreur> fusionnerRattachement(pg::Pool& pool, const Contexte& ctx, const Rattachement& t,
                                                         const std::string& compte, const std::string& absorbe,
                                                         const std::string& survivant) {
  auto tx = pool.Commencer(ctx);  // rolled back by its destructor on every early return
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto v = verrouillerLesDeux(*tx, t.verrou, compte, absorbe, survivant); !v) { return std::unexpected(v.error()); }
  auto n = tx->Executer(t.repointer, compte, absorbe, survivant);
  if (!n) { return std::unexpected(n.error()); }
  if (auto r = tx->Executer(t.effacer, compte, absorbe); !r) { return std::unexpected(r.error()); }
  if (auto r = poserPierreTombale(*tx, compte, t.domaine, absorbe, survivant); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = tx->Valider(); !r) { return std::unexpected(r.error()); }
  return BilanFusion{.Rattachements = *n};
}

}  // namespace

std::expected<BilanFusion, Erreur> CarnetsPg::FusionnerProf(const Contexte& ctx, const std::string& compte,
                                                            const std::string& absorbe, const std::string& survivant) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto v = verrouillerLesDeux(*tx, kVerrouProfs, compte, absorbe, survivant); !v) {
    return std::unexpected(v.error());
  }
  BilanFusion bilan;
  auto videos = compter(*tx, kNbVideosDuProf, compte, absorbe);
  if (!videos) { return std::unexpected(videos.error()); }
  bilan.Rattachements = *videos;
  if (auto r = tx->Executer(kCopierVideos, compte, absorbe, survivant); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kEffacerVideos, compte, absorbe); !r) { return std::unexpected(r.error()); }

  auto reglages = tx->UneLigne(kReglagesDesDeux, compte, absorbe, survivant);
  if (!reglages) { return std::unexpected(reglages.error()); }
  const bool absorbeEnA = *reglages && (*reglages)->Booleen(0);
  const bool survivantEnA = *reglages && (*reglages)->Booleen(1);
  if (absorbeEnA && survivantEnA) {
    if (auto r = tx->Executer(kEffacerReglage, compte, absorbe); !r) { return std::unexpected(r.error()); }
    bilan.Reglage = "conserve";
  } else if (absorbeEnA) {
    if (auto r = tx->Executer(kAdopterReglage, compte, absorbe, survivant); !r) { return std::unexpected(r.error()); }
    bilan.Reglage = "adopte";
  }

  auto avant = compter(*tx, kNbLiens, compte, survivant);
  if (!avant) { return std::unexpected(avant.error()); }
  if (auto r = tx->Executer(kCopierLiens, compte, absorbe, survivant); !r) { return std::unexpected(r.error()); }
  auto apres = compter(*tx, kNbLiens, compte, survivant);
  if (!apres) { return std::unexpected(apres.error()); }
  bilan.LiensSuivis = *apres - *avant;
  if (auto r = tx->Executer(kEffacerLiens, compte, absorbe); !r) { return std::unexpected(r.error()); }

  // No sheet changes, nor its maj_le: only the teacher list moved.
  if (auto r = tx->Executer(kEffacerProf, compte, absorbe); !r) { return std::unexpected(r.error()); }
  if (auto r = poserPierreTombale(*tx, compte, kDomaineProf, absorbe, survivant); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = tx->Valider(); !r) { return std::unexpected(r.error()); }
  return bilan;
}

std::expected<BilanFusion, Erreur> CarnetsPg::FusionnerLieuPerso(const Contexte& ctx, const std::string& compte,
                                                                 const std::string& absorbe,
                                                                 const std::string& survivant) {
  return fusionnerRattachement(pool_, ctx, {kVerrouLieux, kRepointerLieux, kEffacerLieu, kDomaineLieuPerso}, compte,
                               absorbe, survivant);
}

std::expected<BilanFusion, Erreur> CarnetsPg::FusionnerEvenement(const Contexte& ctx, const std::string& compte,
                                                                 const std::string& absorbe,
                                                                 const std::string& survivant) {
  return fusionnerRattachement(pool_, ctx, {kVerrouEvenements, kRepointerEvenements, kEffacerEvenement,
                                            kDomaineEvenement},
                               compte, absorbe, survivant);
}

std::expected<std::string, Erreur> CarnetsPg::ResoudreFusionCarnet(const Contexte& ctx, const std::string& compte,
                                                                   std::string_view domaine, const std::string& id) {
  // Any failure, not only a missing row, is no tombstone: the route then answers its 404.
  auto l = pool_.UneLigne(ctx, kSurvivant, compte, std::string(domaine), id);
  if (!l || !*l) { return std::string(); }
  return (*l)->Texte(0);
}

}  // namespace solo
