/*
 * Lets a fingerprint be consumed once until its time runs out, with one map refusing repeats and
 * an index by expiry driving the purge.
 */
#include "internal/identite/depot_memoire.hpp"

namespace identite {

std::expected<bool, Erreur> ComptesMemoire::ConsommerEtat(const Contexte&, const std::string& empreinte,
                                                          std::chrono::seconds duree) {
  std::lock_guard verrou(mem_.Mu);
  const Instant maintenant = Maintenant();
  // Forgotten as they expire, as PostgreSQL's purge does before its insert.
  auto& parEcheance = mem_.EtatsParEcheance;
  while (!parEcheance.empty() && parEcheance.begin()->first <= maintenant) {
    mem_.EtatsConsommes.erase(parEcheance.begin()->second);
    parEcheance.erase(parEcheance.begin());
  }
  const Instant oubli = maintenant + duree;
  // With a duree of 600 s, a state consumed at 12:00:00 is refused at 12:09:59 and accepted again
  // at 12:10:00.
  if (!mem_.EtatsConsommes.try_emplace(empreinte, oubli).second) { return false; }
  parEcheance.emplace(oubli, empreinte);
  return true;
}

}  // namespace identite
