#include "internal/social/depot_memoire.hpp"

#include "internal/socle/identifiants.hpp"

namespace social {

std::expected<Signalement, Erreur> ModerationMemoire::CreerSignalement(const Contexte&, const Signalement& s) {
  Signalement stocke = s;
  stocke.ID = NouvelUUID();
  stocke.Etat = "ouvert";
  std::lock_guard verrou(mem_.Mu);
  if (!stocke.SignaleurID.empty()) {
    if (auto ok = mem_.Textes.Ajuster(stocke.SignaleurID, OctetsDeTexte({stocke.Commentaire})); !ok) {
      return std::unexpected(ok.error());
    }
  }
  stocke.CreeLe = std::chrono::system_clock::now();
  mem_.Signalements.push_back(stocke);
  return stocke;
}

std::expected<std::vector<Signalement>, Erreur> ModerationMemoire::Signalements(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  return std::vector<Signalement>(mem_.Signalements.rbegin(), mem_.Signalements.rend());
}

}  // namespace social
