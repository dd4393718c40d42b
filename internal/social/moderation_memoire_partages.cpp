/*
 * Creates shares in the in-memory store and lists those of one video, both under the mutex
 * mem_.Mu. Records go in and come out as copies, so a caller may change its result without
 * touching the store.
 */
#include "internal/social/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"

namespace social {

std::expected<Partage, Erreur> ModerationMemoire::CreerPartage(const Contexte&, const Partage& p) {
  Partage stocke = p;
  stocke.ID = NouvelUUID();
  stocke.Statut = "actif";
  std::lock_guard verrou(mem_.Mu);
  stocke.CreeLe = std::chrono::system_clock::now();  // under the lock: creation times follow creation order
  mem_.Partages.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesDeVideo(const Contexte&,
                                                                               const std::string& videoID) {
  std::vector<Partage> trouves;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, p] : mem_.Partages) {
      if (p.VideoID == videoID) { trouves.push_back(p); }
    }
  }
  // Partages is keyed by identifier, so the walk above does not follow creation order. The copies
  // are sorted after the lock is released.
  std::stable_sort(trouves.begin(), trouves.end(),
                   [](const Partage& a, const Partage& b) { return a.CreeLe < b.CreeLe; });
  return trouves;
}

}  // namespace social
