#include "internal/identite/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"

namespace identite {

std::expected<void, Erreur> ComptesMemoire::CreerSession(const Contexte&, const Session& s) {
  std::lock_guard verrou(mem_.Mu);
  Session stockee = s;
  const Instant maintenant = Maintenant();
  if (stockee.ID.empty()) { stockee.ID = NouvelUUID(); }
  if (stockee.CreeLe == Instant{}) { stockee.CreeLe = maintenant; }
  stockee.DernierVu = maintenant;
  mem_.Sessions[stockee.JetonHash] = std::move(stockee);
  return {};
}

std::expected<std::optional<Session>, Erreur> ComptesMemoire::SessionParJeton(const Contexte&,
                                                                              const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Sessions.find(hash);
  const Instant maintenant = Maintenant();
  // Live while the expiry is strictly ahead: at the expiry instant itself the session is over.
  if (it == mem_.Sessions.end() || !(it->second.ExpireLe > maintenant)) { return std::nullopt; }
  if (maintenant - it->second.DernierVu > PeriodeDernierVu) { it->second.DernierVu = maintenant; }
  return it->second;
}

std::expected<void, Erreur> ComptesMemoire::SupprimerSession(const Contexte&, const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  mem_.Sessions.erase(hash);
  return {};
}

}  // namespace identite

namespace identite {

std::expected<std::vector<Session>, Erreur> ComptesMemoire::SessionsDuCompte(const Contexte&,
                                                                            const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  const Instant maintenant = Maintenant();
  std::vector<Session> vivantes;
  for (const auto& [hash, s] : mem_.Sessions) {
    if (s.CompteID == compteID && s.ExpireLe > maintenant) { vivantes.push_back(s); }
  }
  std::sort(vivantes.begin(), vivantes.end(), [](const Session& a, const Session& b) { return a.CreeLe > b.CreeLe; });
  return vivantes;
}

std::expected<bool, Erreur> ComptesMemoire::SupprimerSessionDuCompte(const Contexte&, const std::string& compteID,
                                                                     const std::string& sessionID) {
  std::lock_guard verrou(mem_.Mu);
  return std::erase_if(mem_.Sessions, [&](const auto& kv) {
           return kv.second.CompteID == compteID && kv.second.ID == sessionID;
         }) > 0;
}

std::expected<std::int64_t, Erreur> ComptesMemoire::SupprimerAutresSessions(const Contexte&,
                                                                            const std::string& compteID,
                                                                            const std::string& hashGarde) {
  std::lock_guard verrou(mem_.Mu);
  return static_cast<std::int64_t>(std::erase_if(
      mem_.Sessions, [&](const auto& kv) { return kv.second.CompteID == compteID && kv.first != hashGarde; }));
}

}  // namespace identite
