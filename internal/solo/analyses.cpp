/*
 * Decides whether an analysis request can reuse a job, whether its account has reached a quota,
 * and which signed addresses go with a new job. The reuse check joins the newest stored trace with
 * the live state the service reports for it. Nothing is kept between calls: the traces, the
 * service and the object store are all passed in by the caller.
 */
#include "internal/solo/analyses.hpp"

#include <algorithm>

#include "internal/video/video.hpp"

namespace solo {

std::string OrigineAnalyseValide(std::string_view brut) { return brut == "rattrapage" ? "rattrapage" : "personne"; }

bool contientLane(const std::vector<std::string>& lanes, std::string_view lane) {
  return std::find(lanes.begin(), lanes.end(), lane) != lanes.end();
}

bool StatutVivant(std::string_view statut) { return statut == "pending" || statut == "running" || statut == "done"; }

std::expected<std::string, Erreur> SourceDAnalyse(const Contexte& ctx, MagasinDAnalyse* magasin, const Video& v) {
  // Comes before the arrival check, so without a store even a video whose copy has not arrived
  // gets an empty address, not ErrAnalyseSansOctets.
  if (magasin == nullptr) { return std::string(); }
  if (!v.Objet || !v.Objet->DeposeLe) { return std::unexpected(Erreur(ErrAnalyseSansOctets)); }
  auto url = magasin->URLLecture(ctx, v.Objet->Cle, sourceTTL);
  if (!url) { return std::unexpected(url.error()); }
  if (url->empty()) { return std::unexpected(Erreur("URL de lecture vide")); }
  return url;
}

std::expected<std::string, Erreur> DepotDAnalyse(const Contexte& ctx, const std::vector<std::string>& lanes,
                                                 MagasinDAnalyse* magasin, const Video& v) {
  if (magasin == nullptr || !contientLane(lanes, "extrait")) { return std::string(); }
  auto url = magasin->URLDepot(ctx, video::CleExtrait(v.CompteID, v.ID), "video/mp4", sourceTTL);
  if (!url) { return std::unexpected(url.error()); }
  if (url->empty()) { return std::unexpected(Erreur("URL de dépôt vide")); }
  return url;
}

std::optional<AnalyseReutilisable> AnalyseDejaFaite(const Contexte& ctx, DepotAnalyses& depot, FacadeAnalyses& facade,
                                                    const std::string& videoID, const std::vector<std::string>& lanes) {
  auto traces = depot.AnalysesDeVideo(ctx, videoID);
  if (!traces || traces->empty()) { return std::nullopt; }
  // Only the newest: an older job that covers the lanes is not looked for.
  const Analyse& recente = traces->front();
  auto job = facade.Consulter(ctx, recente.ID);
  if (!job || !*job || !StatutVivant((*job)->Statut)) { return std::nullopt; }
  // The service's own list wins; the trace's stands in when the service gives none. A job holding
  // transcript and beats serves a request for beats, but not one for beats and extrait.
  const std::vector<std::string>& couvertes = (*job)->Lanes.empty() ? recente.Lanes : (*job)->Lanes;
  for (const std::string& l : lanes) {
    if (!contientLane(couvertes, l)) { return std::nullopt; }
  }
  return AnalyseReutilisable{recente, **job};
}

QuotaAnalyses QuotaDAnalysesAtteint(const Contexte& ctx, DepotAnalyses& depot, const std::string& compteID,
                                    Instant maintenant) {
  auto jour = depot.AnalysesDuCompteDepuis(ctx, compteID, maintenant - std::chrono::hours(24));
  // The day is looked at first, so an account past both bounds is told tomorrow rather than an
  // hour. With 12 traces in the last 24 hours, the next request is refused.
  if (jour && *jour >= QuotaAnalysesParJour) {
    return {true, "Beaucoup d'analyses aujourd'hui — les prochaines seront possibles demain."};
  }
  auto heure = depot.AnalysesDuCompteDepuis(ctx, compteID, maintenant - std::chrono::hours(1));
  if (heure && *heure >= QuotaAnalysesParHeure) {
    return {true, "Beaucoup d'analyses d'un coup — la prochaine sera possible d'ici une heure."};
  }
  return {};
}

}  // namespace solo
