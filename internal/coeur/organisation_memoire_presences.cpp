/*
 * Keeps presences in a keyed in-memory store and takes the state's mutex before each access to it.
 * Creation validates the slot, then the place, and stores a copy under a fresh identifier. Both
 * listings scan every presence, copy the matching ones and sort the copies by start. Deletion
 * matches the account as well as the identifier.
 */
#include "internal/coeur/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/socle/identifiants.hpp"

namespace coeur {

namespace {

void TrierParDebut(std::vector<Presence>& ps) {
  // Stable, so presences that start at the same instant keep the order in which the scan met them.
  std::stable_sort(ps.begin(), ps.end(), [](const Presence& a, const Presence& b) { return a.Debut < b.Debut; });
}

}  // namespace

std::expected<Presence, Erreur> OrganisationMemoire::CreerPresence(const Contexte&, const Presence& p) {
  Presence cree = p;
  // Brought to the microsecond before the comparison below: two ends that become equal at that
  // precision are refused.
  cree.Debut = AuMicroseconde(p.Debut);
  cree.Fin = AuMicroseconde(p.Fin);
  // As the table's CHECK and foreign keys would.
  if (cree.Fin <= cree.Debut) { return std::unexpected(Erreur("la fin d'une présence doit suivre son début")); }
  std::lock_guard verrou(Etat.Mu);
  // Checked under the same lock as the insertion, so both see one state of the places.
  if (!Etat.Lieux.contains(cree.LieuID)) { return std::unexpected(Erreur("présence sur un lieu absent")); }
  cree.ID = NouvelUUID();
  cree.CreeLe = AuMicroseconde(std::chrono::system_clock::now());
  Etat.Presences[cree.ID] = cree;
  return cree;
}

std::expected<std::vector<Presence>, Erreur> OrganisationMemoire::PresencesDuLieu(
    const Contexte&, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Presence> ps;
  for (const auto& [id, p] : Etat.Presences) {
    if (p.LieuID == lieuID && p.AVenir(maintenant)) { ps.push_back(p); }
  }
  TrierParDebut(ps);
  return ps;
}

std::expected<std::vector<Presence>, Erreur> OrganisationMemoire::PresencesDuCompte(const Contexte&,
                                                                                    const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Presence> ps;
  for (const auto& [id, p] : Etat.Presences) {
    if (p.CompteID == compteID) { ps.push_back(p); }
  }
  TrierParDebut(ps);
  return ps;
}

std::expected<bool, Erreur> OrganisationMemoire::SupprimerPresenceDuCompte(const Contexte&, const std::string& compteID,
                                                                           const std::string& presenceID) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Presences.find(presenceID);
  if (it == Etat.Presences.end() || it->second.CompteID != compteID) { return false; }
  Etat.Presences.erase(it);
  return true;
}

}  // namespace coeur
