/*
 * Keeps measurements as one flat list in order of arrival. Recording appends a prepared batch,
 * while purging, forgetting an account and reading back each walk the whole list under the lock,
 * as there is no index by account or by time.
 */
#include "internal/mesures/depot_memoire.hpp"

#include <utility>

namespace mesures {

std::expected<void, Erreur> DepotMemoire::Enregistrer(const Contexte&, const std::string& compteID,
                                                      const std::vector<Mesure>& lot, Instant recueLe) {
  // Built aside: a throw midway leaves no part of the batch, as a rollback would.
  std::vector<ligneMemoire> nouvelles;
  nouvelles.reserve(lot.size());
  for (const Mesure& m : lot) {
    // Facts of 4096 bytes are kept as they are; at 4097 the marker replaces them.
    nouvelles.push_back(
        {compteID, {.Nom = m.Nom, .A = m.A, .Seance = m.Seance, .Faits = FaitsGardes(m.Faits)}, recueLe});
  }
  std::lock_guard verrou(mu);
  lignes.insert(lignes.end(), std::make_move_iterator(nouvelles.begin()), std::make_move_iterator(nouvelles.end()));
  return {};
}

std::expected<std::int64_t, Erreur> DepotMemoire::Purger(const Contexte&, Instant limite) {
  std::lock_guard verrou(mu);
  // Strict: a row received exactly at `limite` stays. A batch shares one reception time, so its
  // rows go together.
  return static_cast<std::int64_t>(std::erase_if(lignes, [&](const ligneMemoire& l) { return l.recuLe < limite; }));
}

std::expected<std::int64_t, Erreur> DepotMemoire::OublierCompte(const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mu);
  return static_cast<std::int64_t>(
      std::erase_if(lignes, [&](const ligneMemoire& l) { return l.compteID == compteID; }));
}

std::vector<Mesure> DepotMemoire::MesuresDuCompte(const std::string& compteID) {
  std::lock_guard verrou(mu);
  std::vector<Mesure> lues;
  for (const ligneMemoire& l : lignes) {
    if (l.compteID == compteID) { lues.push_back(l.m); }
  }
  return lues;
}

std::unique_ptr<Depot> NewDepotMemoire() { return std::make_unique<DepotMemoire>(); }

}  // namespace mesures
