#include <map>
#include <string>
#include <string_view>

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

// Equal counts come in label order; the key settles equal labels, so a page never reshuffles.
const std::map<std::string_view, requetesAxe, std::less<>> requetesRegroupement{
    {"prof",
     {"SELECT p.id::text, p.nom, count(*) FROM video_prof vp JOIN prof p ON p.id = vp.prof_id "
      "JOIN video v ON v.id = vp.video_id WHERE v.compte_id = $1::uuid GROUP BY p.id, p.nom "
      "ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid "
      "AND NOT EXISTS (SELECT 1 FROM video_prof vp WHERE vp.video_id = v.id)"}},
    {"danse",
     {"SELECT k.cle, COALESCE(d.libelle, min(k.danse)), count(*) FROM "
      "(SELECT velkor_danse_canonique(velkor_cle(v.danse)) AS cle, v.danse FROM video v "
      "WHERE v.compte_id = $1::uuid AND v.danse IS NOT NULL AND v.danse <> '') k "
      "LEFT JOIN danse d ON d.cle = k.cle AND d.statut = 'promue' GROUP BY k.cle, d.libelle "
      "ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND (v.danse IS NULL OR v.danse = '')"}},
    {"evenement",
     {"SELECT e.id::text, e.nom, count(*) FROM qualification_video q JOIN evenement e ON e.id = q.evenement_id "
      "WHERE q.compte_id = $1::uuid GROUP BY e.id, e.nom ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND NOT EXISTS "
      "(SELECT 1 FROM qualification_video q WHERE q.video_id = v.id AND q.evenement_id IS NOT NULL)"}},
    {"cours",
     {"SELECT s.id::text, s.nom, count(*) FROM qualification_video q JOIN espace s ON s.id = q.espace_id "
      "WHERE q.compte_id = $1::uuid GROUP BY s.id, s.nom ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND NOT EXISTS "
      "(SELECT 1 FROM qualification_video q WHERE q.video_id = v.id AND q.espace_id IS NOT NULL)"}},
    {"lieu",
     {"SELECT l.id::text, l.alias, count(*) FROM qualification_video q JOIN lieu_perso l ON l.id = q.lieu_perso_id "
      "WHERE q.compte_id = $1::uuid GROUP BY l.id, l.alias ORDER BY 3 DESC, 2, 1",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND NOT EXISTS "
      "(SELECT 1 FROM qualification_video q WHERE q.video_id = v.id AND q.lieu_perso_id IS NOT NULL)"}},
    {"niveau",
     {"SELECT q.niveau, q.niveau, count(*) FROM qualification_video q "
      "WHERE q.compte_id = $1::uuid AND q.niveau IS NOT NULL GROUP BY q.niveau ORDER BY 3 DESC, 2",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND NOT EXISTS "
      "(SELECT 1 FROM qualification_video q WHERE q.video_id = v.id AND q.niveau IS NOT NULL)"}},
    {"etiquette",
     {"SELECT t, t, count(*) FROM qualification_video q, unnest(q.etiquettes) AS t "
      "WHERE q.compte_id = $1::uuid AND t <> '' GROUP BY t ORDER BY 3 DESC, 2",
      "SELECT count(*) FROM video v WHERE v.compte_id = $1::uuid AND NOT EXISTS "
      "(SELECT 1 FROM qualification_video q WHERE q.video_id = v.id AND cardinality(q.etiquettes) > 0)"}},
};

}  // namespace

std::expected<std::vector<PaquetGalerie>, Erreur> CarnetsPg::RegroupementVideos(const Contexte& ctx,
                                                                                const std::string& compteID,
                                                                                const std::string& axe) {
  auto it = requetesRegroupement.find(axe);
  if (it == requetesRegroupement.end()) { return std::unexpected(Erreur("regroupement inconnu : " + axe)); }
  auto paquets = pg::Toutes(pool_.Requete(ctx, it->second.paquets, compteID), [](const pg::Ligne& l) {
    return PaquetGalerie{l.Texte(0), l.Texte(1), l.Entier(2)};
  });
  if (!paquets) { return std::unexpected(paquets.error()); }
  auto sans = pool_.UneLigne(ctx, it->second.sans, compteID);
  if (!sans) { return std::unexpected(sans.error()); }
  paquets->push_back({"", "", *sans ? (*sans)->Entier(0) : 0});
  return paquets;
}

}  // namespace solo
