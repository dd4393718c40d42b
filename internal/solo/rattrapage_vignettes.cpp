/*
 * Tells from a video's record alone whether it awaits a thumbnail.
 */
#include "internal/solo/rattrapage_vignettes.hpp"

namespace solo {

bool AttendUneVignette(const Video& v) {
  return v.Objet && v.Objet->DeposeLe && !v.Vignette && !v.VignetteImpossibleMotif;
}

}  // namespace solo
