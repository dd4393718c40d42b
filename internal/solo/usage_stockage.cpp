#include "internal/solo/usage_stockage.hpp"

#include <mutex>

#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {
// Only arrived copies count: a reservation has a key but no arrival time.
constexpr std::string_view kUsage =
    "SELECT count(*)::int, COALESCE(sum(objet_taille_octets), 0)::bigint FROM video "
    "WHERE compte_id = $1::uuid AND objet_depose_le IS NOT NULL";
}  // namespace

std::expected<solo::UsageStockage, Erreur> UsageStockagePg::UsageStockage(const Contexte& ctx,
                                                                          const std::string& compteID) {
  auto l = pool_.UneLigne(ctx, kUsage, compteID);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return solo::UsageStockage{}; }
  return solo::UsageStockage{.Fichiers = static_cast<int>((*l)->Entier(0)), .VolumeOctets = (*l)->Entier(1)};
}

std::expected<solo::UsageStockage, Erreur> UsageStockageMemoire::UsageStockage(const Contexte&,
                                                                             const std::string& compteID) {
  std::lock_guard verrou(etat_.Mu);
  solo::UsageStockage u;
  // Only arrived copies count, as on PostgreSQL: a reservation uses nothing yet.
  for (const auto& [id, v] : etat_.Videos) {
    if (v.CompteID != compteID || !v.Objet || !v.Objet->DeposeLe) { continue; }
    ++u.Fichiers;
    u.VolumeOctets += v.Objet->TailleOctets;
  }
  return u;
}

}  // namespace solo
