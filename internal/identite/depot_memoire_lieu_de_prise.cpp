#include "internal/identite/depot_memoire.hpp"

namespace identite {

// The zones live on the notebook's videos: the composite memory repository writes them.
std::expected<void, Erreur> ComptesMemoire::MajChoixZonePrise(const Contexte&, const std::string& compteID,
                                                              const std::string& choix, const std::string& version,
                                                              std::optional<std::chrono::system_clock::time_point> le) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Comptes.find(compteID); it != mem_.Comptes.end()) {
    it->second.LieuPriseChoix = choix;
    it->second.LieuPriseChoixLe = le;
    it->second.LieuPriseChoixVersion = version;
  }
  return {};
}

}  // namespace identite
