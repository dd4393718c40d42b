/*
 * Records the time spans during which accounts say they will be at a place, in Etat.Presences
 * under Etat.Mu. Both ways of creating one go through declarer, which checks the span and the
 * place, then the limits on upcoming presences if it was given a current time. The lists are
 * copied under the lock and sorted by start. Deletion requires the owner's account as well as the
 * identifier.
 */
#include "internal/coeur/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"

namespace coeur {

namespace {

// Stable, so presences that start together keep the table's order.
void TrierParDebut(std::vector<Presence>& ps) {
  std::stable_sort(ps.begin(), ps.end(), [](const Presence& a, const Presence& b) { return a.Debut < b.Debut; });
}

// Without `maintenant`, no bound.
std::expected<PresenceDeclaree, Erreur> declarer(EtatMemoire& etat, const Presence& p,
                                                 std::optional<std::chrono::system_clock::time_point> maintenant) {
  Presence cree = p;
  // Brought to the microsecond before being compared, so the check sees what will be stored:
  // 10.0000001 s to 10.0000004 s becomes an empty span and is refused.
  cree.Debut = AuMicroseconde(p.Debut);
  cree.Fin = AuMicroseconde(p.Fin);
  // As the table's CHECK and foreign keys would.
  if (cree.Fin <= cree.Debut) { return std::unexpected(Erreur("la fin d'une présence doit suivre son début")); }
  // Held from the place check through the count to the insertion; otherwise two declarations at
  // once could both take the last free slot.
  std::lock_guard verrou(etat.Mu);
  if (!etat.Lieux.contains(cree.LieuID)) { return std::unexpected(Erreur("présence sur un lieu absent")); }
  if (maintenant) {
    int ici = 0, partout = 0;
    std::optional<std::chrono::system_clock::time_point> finIci, finPartout;
    for (const auto& [id, q] : etat.Presences) {
      if (q.CompteID != cree.CompteID || !q.AVenir(*maintenant)) { continue; }
      ++partout;
      // Keeps the earliest end, which is when a slot first frees up: ends at 14h, 12h and 18h give
      // 12h.
      finPartout = finPartout ? std::min(*finPartout, q.Fin) : q.Fin;
      if (q.LieuID != cree.LieuID) { continue; }
      ++ici;
      finIci = finIci ? std::min(*finIci, q.Fin) : q.Fin;
    }
    // The limit per place is tested first, so it is the one reported when both are reached. Either
    // refusal is a value without Creee, not an error. finIci is set as soon as ici is above 0, so
    // reading it relies on a limit of at least 1.
    if (ici >= PresencesAVenirParLieu) { return PresenceDeclaree{.BorneDuLieu = true, .LibreLe = *finIci}; }
    if (partout >= PresencesAVenirEnTout) { return PresenceDeclaree{.LibreLe = *finPartout}; }
  }
  cree.ID = NouvelUUID();
  cree.CreeLe = AuMicroseconde(std::chrono::system_clock::now());
  etat.Presences[cree.ID] = cree;
  return PresenceDeclaree{.Creee = cree};
}

}  // namespace

std::expected<Presence, Erreur> OrganisationMemoire::CreerPresence(const Contexte&, const Presence& p) {
  auto d = declarer(Etat, p, std::nullopt);
  if (!d) { return std::unexpected(d.error()); }
  // Without a current time declarer skips the limits, so a result that is not an error holds a
  // Creee.
  return *d->Creee;
}

std::expected<PresenceDeclaree, Erreur> OrganisationMemoire::DeclarerPresence(
    const Contexte&, const Presence& p, std::chrono::system_clock::time_point maintenant) {
  return declarer(Etat, p, maintenant);
}

std::expected<std::vector<Presence>, Erreur> OrganisationMemoire::PresencesDuLieu(
    const Contexte&, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Presence> ps;
  for (const auto& [id, p] : Etat.Presences) {
    // Only presences still to come at maintenant are listed here, whereas PresencesDuCompte also
    // returns past ones.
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
  // A presence of another account gets the same answer as a missing one.
  if (it == Etat.Presences.end() || it->second.CompteID != compteID) { return false; }
  Etat.Presences.erase(it);
  return true;
}

}  // namespace coeur
