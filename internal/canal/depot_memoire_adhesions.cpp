/*
 * Finds, lists and changes memberships, each identified in practice by its (space, account) pair.
 * Readers and writers lock the state, then go through one lookup of the pair or walk the whole
 * map. A membership moves between statuses and is not erased here, so an exclusion outlives the
 * attempts to leave or to join again.
 */
#include <algorithm>

#include "internal/canal/depot_memoire.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"

namespace canal {

// Walks every membership, as the map is keyed by identifier and not by pair. The pointer leads
// into the map itself: writing through it changes the stored record, and it must not be used once
// the lock is released.
Adhesion* EspacesMemoire::adhesionDe(const std::string& espaceID, const std::string& compteID) {
  for (auto& [id, a] : mem_.Adhesions) {
    if (a.EspaceID == espaceID && a.CompteID == compteID) { return &a; }
  }
  return nullptr;
}

// Three cases: no membership yet creates one, an exclusion refuses, and anything else is taken up
// again under the same identifier.
std::optional<Adhesion> EspacesMemoire::rejoindre(const std::string& espaceID, const std::string& compteID,
                                                  const std::string& role) {
  Adhesion* a = adhesionDe(espaceID, compteID);
  if (a == nullptr) {
    // The time is brought to the microsecond, the precision PostgreSQL keeps for its timestamps.
    Adhesion nouvelle{NouvelUUID(), espaceID, compteID, role, "actif",
                      AuMicroseconde(std::chrono::system_clock::now())};
    mem_.Adhesions.emplace(nouvelle.ID, nouvelle);
    return nouvelle;
  }
  // Must come before the writes below, which would otherwise lift the exclusion.
  if (a->Statut == "exclu") { return std::nullopt; }
  a->Role = role;
  a->Statut = "actif";
  // Also runs for a member who is already active: the role is replaced, and the new join time
  // moves that member to the end of the list.
  a->RejointLe = AuMicroseconde(std::chrono::system_clock::now());
  return *a;
}

std::expected<std::optional<Adhesion>, Erreur> EspacesMemoire::AdhesionDe(const Contexte&, const std::string& espaceID,
                                                                          const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  if (const Adhesion* a = adhesionDe(espaceID, compteID)) { return *a; }
  return std::nullopt;
}

std::expected<std::vector<Adhesion>, Erreur> EspacesMemoire::MembresDeLEspace(const Contexte&,
                                                                              const std::string& espaceID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Adhesion> membres;
  for (const auto& [id, a] : mem_.Adhesions) {
    if (a.EspaceID == espaceID && a.Statut == "actif") { membres.push_back(a); }
  }
  // The vector arrives in identifier order; a stable sort keeps that order between equal join
  // times, where std::sort might not.
  std::stable_sort(membres.begin(), membres.end(),
                   [](const Adhesion& x, const Adhesion& y) { return x.RejointLe < y.RejointLe; });
  return membres;
}

std::expected<DebutDeListe<Adhesion>, Erreur> EspacesMemoire::DebutMembresDeLEspace(const Contexte&,
                                                                                    const std::string& espaceID,
                                                                                    const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDeLaTable(
      mem_.Adhesions, b, [&](const Adhesion& a) { return a.EspaceID == espaceID && a.Statut == "actif"; },
      [](const Adhesion& x, const Adhesion& y) { return x.RejointLe < y.RejointLe; }, SansTexte<Adhesion>);
}

std::expected<std::vector<Adhesion>, Erreur> EspacesMemoire::AdhesionsParIDs(const Contexte&,
                                                                             const std::vector<std::string>& ids,
                                                                             const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.Adhesions, ids, b, SansTexte<Adhesion>);
}

std::expected<std::optional<Adhesion>, Erreur> EspacesMemoire::RejoindreEspace(const Contexte&,
                                                                               const std::string& espaceID,
                                                                               const std::string& compteID,
                                                                               const std::string& role) {
  std::lock_guard verrou(mem_.Mu);
  return rejoindre(espaceID, compteID, role);
}

std::expected<bool, Erreur> EspacesMemoire::TerminerAdhesion(const Contexte&, const std::string& espaceID,
                                                             const std::string& compteID, const std::string& statut) {
  std::lock_guard verrou(mem_.Mu);
  Adhesion* a = adhesionDe(espaceID, compteID);
  // Without the second test an excluded account could leave, become "parti", and then join again.
  // The other way round passes: "exclu" over "parti" is written and returns true.
  if (a == nullptr || (statut == "parti" && a->Statut == "exclu")) { return false; }
  a->Statut = statut;
  return true;
}

}  // namespace canal
