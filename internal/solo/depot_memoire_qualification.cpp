/*
 * Keeps a video's sheet and its teachers in the memory store, and gives them back alone or
 * together with the video. The sheet and its teacher ids lie in two maps under the same video id:
 * the replacement splits them, ficheVerrouillee joins them again. The methods that answer a
 * request take mem_.Mu once and then call helpers that expect it held, so that one answer shows
 * one state.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

namespace solo {

namespace {

// Under the store's lock.
std::optional<Qualification> ficheVerrouillee(const EtatMemoire& mem, const std::string& videoID) {
  auto it = mem.Qualifications.find(videoID);
  if (it == mem.Qualifications.end()) { return std::nullopt; }
  Qualification q = it->second;
  // In stored order, where PostgreSQL gives them by name: no view shows this list.
  auto profs = mem.VideoProfs.find(videoID);
  q.ProfIDs = profs == mem.VideoProfs.end() ? std::vector<std::string>{} : profs->second;
  return q;
}

}  // namespace

std::expected<std::optional<Qualification>, Erreur> CarnetsMemoire::QualificationDeVideo(const Contexte&,
                                                                                        const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  return ficheVerrouillee(mem_, videoID);
}

std::vector<Prof> CarnetsMemoire::ProfsDeVideoVerrouille(const std::string& videoID) const {
  std::vector<Prof> profs;
  auto liste = mem_.VideoProfs.find(videoID);
  if (liste == mem_.VideoProfs.end()) { return profs; }
  for (const std::string& id : liste->second) {
    // An id no longer in Profs is passed over, so the result can be shorter than the list of ids.
    if (auto p = mem_.Profs.find(id); p != mem_.Profs.end()) { profs.push_back(p->second); }
  }
  std::sort(profs.begin(), profs.end(), ordreProf);
  return profs;
}

std::expected<std::vector<Prof>, Erreur> CarnetsMemoire::ProfsDeVideo(const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  return ProfsDeVideoVerrouille(videoID);
}

std::expected<std::optional<VideoEtFiche>, Erreur> CarnetsMemoire::VideoAvecFiche(const Contexte&,
                                                                                 const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  auto v = mem_.Videos.find(videoID);
  // Only an unknown video gives no value; a video without a sheet comes back with Quali empty.
  if (v == mem_.Videos.end()) { return std::nullopt; }
  return VideoEtFiche{.V = v->second,
                      .Fiche = {.Quali = ficheVerrouillee(mem_, videoID), .Profs = ProfsDeVideoVerrouille(videoID)}};
}

std::expected<void, Erreur> CarnetsMemoire::RemplacerQualification(const Contexte&, const Qualification& q) {
  Qualification stockee = q;
  stockee.ProfIDs.clear();  // the teachers live in VideoProfs, not in the sheet
  std::lock_guard verrou(mem_.Mu);
  auto avant = mem_.Qualifications.find(q.VideoID);
  const std::int64_t ancien = avant == mem_.Qualifications.end() ? 0 : TexteDe(avant->second);
  // Only the difference is charged: text of 40 replaced by 55 asks for 15, by 25 gives back 15. A
  // refusal returns before either map has changed.
  if (auto ok = mem_.Textes.Ajuster(q.CompteID, TexteDe(stockee) - ancien); !ok) { return ok; }
  stockee.MajLe = std::chrono::system_clock::now();
  mem_.Qualifications[q.VideoID] = std::move(stockee);
  mem_.VideoProfs[q.VideoID] = q.ProfIDs;
  return {};
}

}  // namespace solo
