#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

namespace solo {

std::expected<std::vector<Video>, Erreur> CarnetsMemoire::VideosSansVignette(const Contexte&, int limite) {
  std::vector<Video> videos;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, v] : mem_.Videos) {
      if (AttendUneVignette(v)) { videos.push_back(v); }
    }
  }
  // The order PostgreSQL gives, so that both stores hand the workers the same batches.
  std::sort(videos.begin(), videos.end(), [](const Video& a, const Video& b) {
    return *a.Objet->DeposeLe != *b.Objet->DeposeLe ? *a.Objet->DeposeLe < *b.Objet->DeposeLe : a.ID < b.ID;
  });
  videos.resize(std::min(videos.size(), static_cast<std::size_t>(std::max(limite, 0))));
  return videos;
}

}  // namespace solo
