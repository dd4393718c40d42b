// One export per account at a time, in memory: one process holds the whole state, so a mark under
// its one lock is seen by every request.
#include "racine/depot/composite_memoire.hpp"

std::expected<void, Erreur> DepotMemoire::LireLExport(const Contexte& ctx, const std::string& compteID,
                                                      const Lecture& lire) {
  {
    std::lock_guard verrou(etat.Mu);
    if (!exportsEnCours_.insert(compteID).second) { return std::unexpected(Erreur(ErrExportEnCours)); }
  }
  // Taken off on every way out of the read, an exception included.
  struct retrait {
    DepotMemoire& d;
    const std::string& id;
    ~retrait() {
      std::lock_guard verrou(d.etat.Mu);
      d.exportsEnCours_.erase(id);
    }
  } const retire{*this, compteID};
  return LireEnInstantane(ctx, lire);
}
