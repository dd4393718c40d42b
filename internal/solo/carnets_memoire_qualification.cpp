/*
 * Keeps a video's qualification sheet and its teachers in memory, in two maps keyed by video
 * identifier. Writing splits the sheet from its teacher list and reading joins them again, each
 * under the shared mutex, so a reader does not see half of a replacement.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

namespace solo {

std::expected<std::optional<Qualification>, Erreur> CarnetsMemoire::QualificationDeVideo(const Contexte&,
                                                                                        const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Qualifications.find(videoID);
  if (it == mem_.Qualifications.end()) { return std::nullopt; }
  Qualification q = it->second;
  // In stored order, where PostgreSQL gives them by name: no view shows this list.
  auto profs = mem_.VideoProfs.find(videoID);
  // The stored sheet's own list was emptied on writing, so it is filled here.
  q.ProfIDs = profs == mem_.VideoProfs.end() ? std::vector<std::string>{} : profs->second;
  return q;
}

std::expected<std::vector<Prof>, Erreur> CarnetsMemoire::ProfsDeVideo(const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Prof> profs;
  auto liste = mem_.VideoProfs.find(videoID);
  if (liste == mem_.VideoProfs.end()) { return profs; }
  for (const std::string& id : liste->second) {
    // An identifier with no teacher behind it is skipped.
    if (auto p = mem_.Profs.find(id); p != mem_.Profs.end()) { profs.push_back(p->second); }
  }
  std::sort(profs.begin(), profs.end(), ordreProf);
  return profs;
}

std::expected<void, Erreur> CarnetsMemoire::RemplacerQualification(const Contexte&, const Qualification& q) {
  Qualification stockee = q;
  stockee.ProfIDs.clear();  // the teachers live in VideoProfs, not in the sheet
  std::lock_guard verrou(mem_.Mu);
  // The caller's MajLe is overwritten: the date is that of this write.
  stockee.MajLe = std::chrono::system_clock::now();
  mem_.Qualifications[q.VideoID] = std::move(stockee);
  // Taken from `q`, since the copy's list is already cleared.
  mem_.VideoProfs[q.VideoID] = q.ProfIDs;
  return {};
}

}  // namespace solo
