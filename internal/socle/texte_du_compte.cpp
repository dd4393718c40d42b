/*
 * Keeps a running byte count per account in one map and refuses growth past the bound; a missing
 * entry reads as zero.
 */
#include "internal/socle/texte_du_compte.hpp"

std::expected<void, Erreur> TextesDesComptes::Ajuster(const std::string& compteID, std::int64_t delta) {
  if (delta == 0) { return {}; }
  auto it = octets_.find(compteID);
  const std::int64_t avant = it == octets_.end() ? 0 : it->second;
  // A total of exactly 33,554,432 bytes still passes.
  if (delta > 0 && avant + delta > TexteMaxParCompte) { return std::unexpected(Erreur(ErrTexteDuCompte)); }
  if (it == octets_.end()) {
    octets_.emplace(compteID, delta);
  } else {
    it->second += delta;
  }
  return {};
}

std::expected<void, Erreur> TextesDesComptes::AjusterEnsemble(const std::map<std::string, std::int64_t>& deltas) {
  for (const auto& [compte, delta] : deltas) {
    if (delta > 0 && Octets(compte) + delta > TexteMaxParCompte) { return std::unexpected(Erreur(ErrTexteDuCompte)); }
  }
  // Every growth was checked above and the map holds one delta per account, so no call here can
  // fail and the result is dropped.
  for (const auto& [compte, delta] : deltas) { (void)Ajuster(compte, delta); }
  return {};
}

std::int64_t TextesDesComptes::Octets(const std::string& compteID) const {
  auto it = octets_.find(compteID);
  return it == octets_.end() ? 0 : it->second;
}
