#include "internal/solo/usage_stockage.hpp"

#include <chrono>
#include <mutex>

#include "internal/solo/stockage.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {
// Arrived copies have an arrival time; a reservation has a key and none, and is open until it
// is old enough to be purged.
constexpr std::string_view kUsage =
    "SELECT count(*) FILTER (WHERE objet_depose_le IS NOT NULL)::int, "
    "COALESCE(sum(objet_taille_octets) FILTER (WHERE objet_depose_le IS NOT NULL), 0)::bigint, "
    "count(*) FILTER (WHERE objet_depose_le IS NULL AND objet_reserve_le > $2::timestamptz)::int FROM video "
    "WHERE compte_id = $1::uuid AND objet_cle IS NOT NULL";
}  // namespace

std::expected<solo::UsageStockage, Erreur> UsageStockagePg::UsageStockage(const Contexte& ctx,
                                                                          const std::string& compteID) {
  const auto ouvertesDepuis = std::chrono::system_clock::now() - AgeReservationExpiree;
  auto l = pool_.UneLigne(ctx, kUsage, compteID, ouvertesDepuis);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return solo::UsageStockage{}; }
  return solo::UsageStockage{.Fichiers = static_cast<int>((*l)->Entier(0)),
                             .VolumeOctets = (*l)->Entier(1),
                             .ReservesOuvertes = static_cast<int>((*l)->Entier(2))};
}

std::expected<solo::UsageStockage, Erreur> UsageStockageMemoire::UsageStockage(const Contexte&,
                                                                             const std::string& compteID) {
  const auto ouvertesDepuis = std::chrono::system_clock::now() - AgeReservationExpiree;
  std::lock_guard verrou(etat_.Mu);
  solo::UsageStockage u;
  // As on PostgreSQL: arrived copies use their size, open reservations only a place.
  for (const auto& [id, v] : etat_.Videos) {
    if (v.CompteID != compteID || !v.Objet || v.Objet->Cle.empty()) { continue; }
    if (v.Objet->DeposeLe) {
      ++u.Fichiers;
      u.VolumeOctets += v.Objet->TailleOctets;
    } else if (v.Objet->ReserveLe && *v.Objet->ReserveLe > ouvertesDepuis) {
      ++u.ReservesOuvertes;
    }
  }
  return u;
}

}  // namespace solo
