#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/solo/depot_pg.hpp"
#include "internal/solo/galerie.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// Per axis: the buckets (key, label, count), then the count of the account's videos without a value.
struct requetesAxe {
  std::string_view paquets{};
  std::string_view sans{};
};

// Equal counts come in label order; the key settles equal labels (as text, as the keys are shown),
// so a page never reshuffles.
// Each count reads the account's rows through an index that starts with compte_id: a link and a
// sheet carry their video's account (their foreign keys hold it), so no count joins the videos to
// find it. Joined through video, the teachers' count read every link of the account and then
// each of its videos by key, the largest cost at a million videos. The dances are counted per
// stored text first, and each distinct text made canonical once instead of once per video. A
// sheet is the sheet of one video of its account, so the videos without a value on a sheet's
// axis are the account's videos less the sheets that have one: two index counts, where the
// anti-join probed the sheets once per video.
const std::map<std::string_view, requetesAxe, std::less<>> requetesRegroupement{
    {"prof",
     {"SELECT p.id, p.nom, c.n FROM (SELECT vp.prof_id, count(*) AS n FROM video_prof vp "
      "WHERE vp.compte_id = $1::uuid GROUP BY vp.prof_id) c JOIN prof p ON p.id = c.prof_id "
      "ORDER BY c.n DESC, p.nom, p.id::text",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid "
      "AND NOT EXISTS (SELECT 1 FROM video_prof vp WHERE vp.video_id = v.id)"}},
    {"danse",
     {"SELECT k.cle, COALESCE(d.libelle, min(k.danse)), sum(k.n)::int8 FROM "
      "(SELECT velkor_danse_canonique(velkor_cle(v.danse)) AS cle, v.danse, v.n FROM "
      "(SELECT danse, count(*) AS n FROM video WHERE compte_id = $1::uuid AND danse IS NOT NULL AND danse <> '' "
      "GROUP BY danse) v) k "
      "LEFT JOIN danse d ON d.cle = k.cle AND d.statut = 'promue' GROUP BY k.cle, d.libelle "
      "ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND (v.danse IS NULL OR v.danse = '')"}},
    {"evenement",
     {"SELECT e.id, e.nom, c.n FROM (SELECT q.evenement_id, count(*) AS n FROM qualification_video q "
      "WHERE q.compte_id = $1::uuid AND q.evenement_id IS NOT NULL GROUP BY q.evenement_id) c "
      "JOIN evenement e ON e.id = c.evenement_id ORDER BY c.n DESC, e.nom, e.id::text",
      "SELECT (SELECT count(*) FROM video WHERE compte_id = $1::uuid) - (SELECT count(*) FROM qualification_video "
      "WHERE compte_id = $1::uuid AND evenement_id IS NOT NULL)"}},
    {"cours",
     {"SELECT s.id, s.nom, c.n FROM (SELECT q.espace_id, count(*) AS n FROM qualification_video q "
      "WHERE q.compte_id = $1::uuid AND q.espace_id IS NOT NULL GROUP BY q.espace_id) c "
      "JOIN espace s ON s.id = c.espace_id ORDER BY c.n DESC, s.nom, s.id::text",
      "SELECT (SELECT count(*) FROM video WHERE compte_id = $1::uuid) - (SELECT count(*) FROM qualification_video "
      "WHERE compte_id = $1::uuid AND espace_id IS NOT NULL)"}},
    {"lieu",
     {"SELECT l.id, l.alias, c.n FROM (SELECT q.lieu_perso_id, count(*) AS n FROM qualification_video q "
      "WHERE q.compte_id = $1::uuid AND q.lieu_perso_id IS NOT NULL GROUP BY q.lieu_perso_id) c "
      "JOIN lieu_perso l ON l.id = c.lieu_perso_id ORDER BY c.n DESC, l.alias, l.id::text",
      "SELECT (SELECT count(*) FROM video WHERE compte_id = $1::uuid) - (SELECT count(*) FROM qualification_video "
      "WHERE compte_id = $1::uuid AND lieu_perso_id IS NOT NULL)"}},
    {"niveau",
     {"SELECT q.niveau, q.niveau, count(*) FROM qualification_video q "
      "WHERE q.compte_id = $1::uuid AND q.niveau IS NOT NULL GROUP BY q.niveau ORDER BY 3 DESC, 2",
      "SELECT (SELECT count(*) FROM video WHERE compte_id = $1::uuid) - (SELECT count(*) FROM qualification_video "
      "WHERE compte_id = $1::uuid AND niveau IS NOT NULL)"}},
    {"etiquette",
     {"SELECT t, t, count(*) FROM qualification_video q, unnest(q.etiquettes) AS t "
      "WHERE q.compte_id = $1::uuid AND t <> '' GROUP BY t ORDER BY 3 DESC, 2",
      "SELECT (SELECT count(*) FROM video WHERE compte_id = $1::uuid) - (SELECT count(*) FROM qualification_video "
      "WHERE compte_id = $1::uuid AND cardinality(etiquettes) > 0)"}},
};

// A page's buckets: the axis' count kept to the page's keys ($2), so that each bucket counts as it
// does in the whole read.
const std::map<std::string_view, std::string, std::less<>> requetesParCles = [] {
  std::map<std::string_view, std::string, std::less<>> m;
  for (const auto& [axe, q] : requetesRegroupement) {
    m.emplace(axe, fmt::format("SELECT p.cle, p.libelle, p.n FROM ({}) AS p(cle, libelle, n) "
                               "WHERE p.cle::text = ANY($2::text[])",
                               q.paquets));
  }
  return m;
}();

// The account's buckets on `axe`, only those of `cles` when given ("" the bucket without a value).
std::expected<std::vector<PaquetGalerie>, Erreur> lirePaquets(pg::Pool& pool, const Contexte& ctx,
                                                              const std::string& compteID, const std::string& axe,
                                                              const std::vector<std::string>* cles) {
  auto it = requetesRegroupement.find(axe);
  if (it == requetesRegroupement.end()) { return std::unexpected(Erreur("regroupement inconnu : " + axe)); }
  const bool avecPaquets = !cles || std::ranges::any_of(*cles, [](const std::string& c) { return !c.empty(); });
  const bool avecSans = !cles || std::ranges::find(*cles, std::string()) != cles->end();
  const std::vector<pg::Parametre> compte{pg::EnParametre(compteID)};
  std::vector<pg::Parametre> compteEtCles = compte;
  if (cles) { compteEtCles.push_back(pg::EnParametre(*cles)); }
  std::vector<pg::Instruction> lot;
  if (avecPaquets) {
    lot.push_back({cles ? std::string_view(requetesParCles.at(axe)) : it->second.paquets, compteEtCles, true});
  }
  if (avecSans) { lot.push_back({it->second.sans, compte, true}); }
  if (lot.empty()) { return std::vector<PaquetGalerie>{}; }
  // Both counts in one batch: one round trip, in one implicit transaction, so that the buckets and
  // the videos without a value count one state; their rows in binary format, the keys as stored.
  auto e = pool.Emprunter(ctx);
  if (!e) { return std::unexpected(e.error()); }
  auto lu = (*e)->EnvoyerEnLot(lot);
  if (!lu) { return std::unexpected(lu.error()); }
  std::vector<PaquetGalerie> paquets;
  if (avecPaquets) {
    auto lus =
        pg::Toutes(lu->front(), [](const pg::Ligne& l) { return PaquetGalerie{l.Texte(0), l.Texte(1), l.Entier(2)}; });
    if (!lus) { return std::unexpected(lus.error()); }
    paquets = std::move(*lus);
  }
  if (avecSans) {
    const pg::Lignes& sans = lu->back();
    paquets.push_back({"", "", sans.empty() ? 0 : sans[0].Entier(0)});
  }
  return paquets;
}

}  // namespace

std::expected<std::vector<PaquetGalerie>, Erreur> CarnetsPg::RegroupementVideos(const Contexte& ctx,
                                                                                const std::string& compteID,
                                                                                const std::string& axe) {
  return lirePaquets(pool_, ctx, compteID, axe, nullptr);
}

std::expected<DebutDeListe<PaquetGalerie>, Erreur> CarnetsPg::DebutRegroupementVideos(const Contexte& ctx,
                                                                                      const std::string& compteID,
                                                                                      const std::string& axe,
                                                                                      const BornePage& b) {
  // The order is the counts': every bucket is counted to find the keys, as the whole read does.
  auto tous = lirePaquets(pool_, ctx, compteID, axe, nullptr);
  if (!tous) { return std::unexpected(tous.error()); }
  return DebutDesPaquets(std::move(*tous), b);
}

std::expected<std::vector<PaquetGalerie>, Erreur> CarnetsPg::PaquetsParCles(const Contexte& ctx,
                                                                            const std::string& compteID,
                                                                            const std::string& axe,
                                                                            const std::vector<std::string>& cles,
                                                                            const BornePage& b) {
  auto comptes = lirePaquets(pool_, ctx, compteID, axe, &cles);
  if (!comptes) { return std::unexpected(comptes.error()); }
  return PaquetsDansLOrdre(*comptes, cles, b);
}

}  // namespace solo
