#pragma once
// The two persistence roots. In memory: one state per area, all guarded by the one mutex `Mu`,
// which every memory operation holds for its whole duration (never re-entered). On PostgreSQL: the
// pool every area repository shares.
#include <mutex>

#include "internal/bornes/depot_memoire.hpp"
#include "internal/canal/depot_memoire.hpp"
#include "internal/coeur/depot_memoire.hpp"
#include "internal/commun/depot_memoire.hpp"
#include "internal/identite/depot_memoire.hpp"
#include "internal/social/depot_memoire.hpp"
#include "internal/socle/texte_du_compte.hpp"
#include "internal/solo/depot_memoire.hpp"

namespace pg { class Pool; }

namespace magasin {

struct Memoire {
  std::mutex Mu;
  // Each account's free text, counted by every area's writes under Mu (texte_du_compte.hpp).
  TextesDesComptes Textes{};
  // Area states join here as their areas land, each built over Mu.
  bornes::EtatMemoire Bornes{Mu};  // full-access grants; DepotMemoire seeds the founder's
  canal::EtatMemoire Canal{Mu, Textes};  // circles: spaces, memberships, invitations
  coeur::EtatMemoire Coeur{Mu, Textes};  // meetings: zones, places, reviews, presences
  commun::EtatMemoire Commun{Mu};  // vocabulary: the dances; DepotMemoire seeds the built-in ones
  identite::EtatMemoire Identite{Mu, Textes};
  social::EtatMemoire Social{Mu, Textes};  // sharing: video shares
  solo::EtatMemoire Solo{Mu, Textes};      // notebook: video records and markers

  Memoire() = default;
  Memoire(const Memoire&) = delete;
  Memoire& operator=(const Memoire&) = delete;
};

struct Pg {
  pg::Pool& Pool;
};

}  // namespace magasin
