#pragma once
// The meetings' one logical repository: every storage operation of the area, whichever store
// carries it. The announcements and what hangs from them join as further bases.
#include "internal/coeur/annonces.hpp"
#include "internal/coeur/lieux.hpp"
#include "internal/coeur/presences.hpp"
#include "internal/coeur/candidatures.hpp"
#include "internal/coeur/zones.hpp"

namespace coeur {

struct DepotOrganisation : public virtual DepotZones,
                           public virtual DepotLieux,
                           public virtual DepotPresences,
                           public virtual DepotAnnoncesComplet,
                           public virtual DepotAnnoncesEspace,
                           public virtual DepotCandidaturesComplet {};

}  // namespace coeur
