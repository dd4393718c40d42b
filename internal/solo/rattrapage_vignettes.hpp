#pragma once
// The outside worker's thumbnail queue: videos whose working copy has arrived, with no thumbnail
// record at all (neither reserved nor arrived) and no renunciation.
#include <expected>
#include <vector>

#include "internal/solo/lecteur.hpp"

namespace solo {

struct DepotRattrapageVignettes {
  virtual ~DepotRattrapageVignettes() = default;
  // At most `limite` whole records; PostgreSQL gives the oldest arrival first. 0 gives none.
  virtual std::expected<std::vector<Video>, Erreur> VideosSansVignette(const Contexte& ctx, int limite) = 0;
};

// In the queue: an arrived working copy, no thumbnail record, no renunciation.
bool AttendUneVignette(const Video& v);

}  // namespace solo
