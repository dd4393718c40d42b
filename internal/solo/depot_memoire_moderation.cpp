/*
 * Writes the moderation state of videos in the in-memory store under its lock; an unknown video is
 * passed over without an error.
 */
#include "internal/solo/depot_memoire.hpp"

namespace solo {

std::expected<void, Erreur> CarnetsMemoire::MajModerationVideo(const Contexte&, const std::string& videoID,
                                                               const std::string& etat) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(videoID);
  if (it != mem_.Videos.end()) { it->second.Moderation = etat; }
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::MarquerVideoSignalee(const Contexte&, const std::string& videoID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Videos.find(videoID);
  // A report only moves an empty or "neutre" state; a state already set to something else stays as
  // it is.
  if (it != mem_.Videos.end() && (it->second.Moderation.empty() || it->second.Moderation == "neutre")) {
    it->second.Moderation = "signalee";
  }
  return {};
}

}  // namespace solo
