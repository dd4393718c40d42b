/*
 * Records on an in-memory account which version of the conditions was accepted and when, under the
 * store's lock; an unknown id changes nothing and still succeeds.
 */
#include "internal/identite/depot_memoire.hpp"

namespace identite {

std::expected<void, Erreur> ComptesMemoire::AccepterConditions(const Contexte&, const std::string& id,
                                                               const std::string& version, bool attestation18,
                                                               std::chrono::system_clock::time_point le) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Comptes.find(id); it != mem_.Comptes.end()) {
    it->second.ConditionsVersion = version;
    it->second.ConditionsAccepteesLe = le;
    // Once given, the attestation stays: a later call with false keeps true.
    it->second.Attestation18 = it->second.Attestation18 || attestation18;
  }
  return {};
}

}  // namespace identite
