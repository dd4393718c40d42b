#pragma once
// The in-memory composite repository: every area repository over the one shared state.
#include <memory>

#include "depot.hpp"
#include "internal/bornes/depot_memoire.hpp"
#include "internal/identite/depot_memoire.hpp"
#include "internal/canal/depot_memoire.hpp"
#include "internal/social/depot_memoire.hpp"
#include "internal/solo/depot_memoire.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/solo/usage_stockage.hpp"

namespace depot_detail {
// First base, so the state exists before the area repositories built over it.
struct RacineMemoire {
  magasin::Memoire etat;
};
}  // namespace depot_detail

class DepotMemoire final : private depot_detail::RacineMemoire,
                           public Depot,
                           public identite::ComptesMemoire,
                           public bornes::PaliersMemoire,          // full-access grants
                           public solo::UsageStockageMemoire,     // storage usage
                           // The notebook, the shares and the memberships.
                           public solo::CarnetsMemoire,
                           public social::ModerationMemoire,
                           public canal::EspacesMemoire {
 public:
  // The clock of the operations that compare times (session expiry and last-seen); empty: the system's.
  explicit DepotMemoire(identite::Horloge horloge = {});

  // Spans areas, so it works on the whole root under Mu (DepotLecteur).
  std::expected<void, Erreur> SupprimerVideo(const Contexte& ctx, const std::string& videoID) override;

  // DepotGalerie (galerie.cpp): they read the notebook, the dance vocabulary and the circles' spaces.
  std::expected<solo::PageGalerie, Erreur> VideosQualifiees(const Contexte& ctx, const std::string& compteID,
                                                            const solo::FiltreGalerie& f) override;
  std::expected<std::vector<solo::PaquetGalerie>, Erreur> RegroupementVideos(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const std::string& axe) override;
};

std::unique_ptr<Depot> NewDepotMemoire(identite::Horloge horloge = {});
