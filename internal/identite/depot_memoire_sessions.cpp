#include "internal/identite/depot_memoire.hpp"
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
