/*
 * Builds the quota refusal; its text spells out VideosMaxGratuit, so both must change together.
 */
#include "internal/solo/bornes.hpp"

namespace solo {

Refus RefusDuQuota() {
  return Refus{507, "ton compte garde déjà 3 vidéos synchronisées — cette vidéo ne rejoindra pas ton compte",
               "quota_depasse"};
}

}  // namespace solo
