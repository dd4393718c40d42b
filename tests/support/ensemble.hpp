#pragma once
// Real threads released together: each runs its own task with a context of its own, from one
// latch, and all are joined before this returns.
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "internal/socle/contexte.hpp"

namespace soutien {

inline void LancerEnsemble(const std::vector<std::function<void(const Contexte&)>>& taches) {
  std::latch depart(static_cast<std::ptrdiff_t>(taches.size()));
  std::vector<std::thread> fils;
  fils.reserve(taches.size());
  for (const auto& tache : taches) {
    fils.emplace_back([&depart, &tache] {
      Contexte ctx;
      depart.arrive_and_wait();
      tache(ctx);
    });
  }
  for (std::thread& f : fils) { f.join(); }
}

// `n` runs of one task, each told its rank.
inline void LancerEnsemble(int n, const std::function<void(int, const Contexte&)>& tache) {
  std::vector<std::function<void(const Contexte&)>> taches;
  for (int i = 0; i < n; ++i) {
    taches.emplace_back([&tache, i](const Contexte& ctx) { tache(i, ctx); });
  }
  LancerEnsemble(taches);
}

}  // namespace soutien
