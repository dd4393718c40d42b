/*
 * Stores analysis traces in the shared in-memory state and answers queries on them by scanning its
 * maps. Each method holds mem_.Mu while it touches that state. The plain lists are copied under
 * the lock and sorted once it is released, while the bounded forms build their page with the lock
 * still held. DebutAnalysesDeVideo orders the ids of one video and builds the start of the list,
 * and AnalysesParIDs serves a page for ids given by the caller.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/parcours.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace solo {

namespace {

// Newest first, the larger id settling a tie: with ids "a" and "b" at the same instant, "b" comes
// first. Without the id, equal instants would come out in no fixed order.
bool plusRecente(const Analyse& a, const Analyse& b) {
  return a.CreeLe != b.CreeLe ? a.CreeLe > b.CreeLe : a.ID > b.ID;
}

void plusRecentesDAbord(std::vector<Analyse>& traces) { std::sort(traces.begin(), traces.end(), plusRecente); }

bool partageUneLane(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(), [&](const std::string& l) { return contientLane(b, l); });
}

}  // namespace

std::expected<Analyse, Erreur> CarnetsMemoire::CreerAnalyse(const Contexte&, const Analyse& a) {
  Analyse stockee = a;
  stockee.Origine = OrigineAnalyseValide(a.Origine);
  // A default instant counts as not given and becomes the current time; another value is kept as
  // it is.
  if (stockee.CreeLe == Instant{}) { stockee.CreeLe = std::chrono::system_clock::now(); }
  std::lock_guard verrou(mem_.Mu);
  // As the foreign keys do: a trace of a video deleted meanwhile would never go away.
  if (!mem_.Videos.contains(a.VideoID)) { return std::unexpected(Erreur("trace d'analyse d'une vidéo absente")); }
  // A trace whose id is already stored replaces the earlier one instead of failing.
  mem_.Analyses.insert_or_assign(stockee.ID, stockee);
  return stockee;
}

std::expected<std::optional<Analyse>, Erreur> CarnetsMemoire::AnalyseParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Analyses.find(id);
  if (it == mem_.Analyses.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::vector<Analyse>, Erreur> CarnetsMemoire::AnalysesDeVideo(const Contexte&,
                                                                           const std::string& videoID) {
  std::vector<Analyse> traces;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, a] : mem_.Analyses) {
      if (a.VideoID == videoID) { traces.push_back(a); }
    }
  }
  plusRecentesDAbord(traces);
  return traces;
}

std::expected<DebutDeListe<Analyse>, Erreur> CarnetsMemoire::DebutAnalysesDeVideo(const Contexte&,
                                                                                  const std::string& videoID,
                                                                                  const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Same filter and same order as AnalysesDeVideo, so the two listings agree. The lock stays held
  // because the map is read again to build the page.
  auto ids = IdsDansLOrdre(mem_.Analyses, [&](const Analyse& a) { return a.VideoID == videoID; }, plusRecente);
  return DebutDeLaTable(mem_.Analyses, std::move(ids), b, SansTexte<Analyse>);
}

std::expected<std::vector<Analyse>, Erreur> CarnetsMemoire::AnalysesParIDs(const Contexte&,
                                                                           const std::vector<std::string>& ids,
                                                                           const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.Analyses, ids, b, SansTexte<Analyse>);
}

std::expected<std::int64_t, Erreur> CarnetsMemoire::AnalysesDuCompteDepuis(const Contexte&, const std::string& compteID,
                                                                          Instant depuis) {
  std::lock_guard verrou(mem_.Mu);
  return std::count_if(mem_.Analyses.begin(), mem_.Analyses.end(), [&](const auto& e) {
    // The bound is inclusive: a trace created exactly at depuis is counted.
    return e.second.CompteID == compteID && e.second.Origine == "personne" && e.second.CreeLe >= depuis;
  });
}

std::expected<std::vector<Video>, Erreur> CarnetsMemoire::VideosSansAnalyse(const Contexte&,
                                                                           const std::vector<std::string>& lanes,
                                                                           int limite) {
  std::vector<Video> videos;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, v] : mem_.Videos) {
      // Without a deposit instant the video is left out, which is also what lets the sort below
      // dereference DeposeLe unchecked.
      if (!v.Objet || !v.Objet->DeposeLe) { continue; }
      const bool couverte = std::any_of(mem_.Analyses.begin(), mem_.Analyses.end(), [&](const auto& e) {
        // One lane in common is enough to cover the video, and a trace with no lanes covers
        // nothing.
        return e.second.VideoID == id && partageUneLane(e.second.Lanes, lanes);
      });
      if (!couverte) { videos.push_back(v); }
    }
  }
  std::sort(videos.begin(), videos.end(), [](const Video& a, const Video& b) {
    return *a.Objet->DeposeLe != *b.Objet->DeposeLe ? *a.Objet->DeposeLe < *b.Objet->DeposeLe : a.ID < b.ID;
  });
  // The oldest deposits survive the cut. A negative limit is raised to 0 before the cast and gives
  // an empty list; cast directly, -1 would become a huge unsigned size and cut nothing.
  if (videos.size() > static_cast<std::size_t>(std::max(limite, 0))) { videos.resize(std::max(limite, 0)); }
  return videos;
}

}  // namespace solo
