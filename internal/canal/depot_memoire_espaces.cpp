/*
 * Keeps the spaces of the in-memory store: creation, lookup by id or invitation code, an account's
 * listings, archiving and code changes. The repository methods hold mem_.Mu while they touch the
 * shared maps, and espaceDuMembre relies on that lock being held already. A space is stored
 * together with its leader's membership, and the listings start from memberships, so a new space
 * shows up for its leader at once. Paged reading takes two steps: DebutEspacesDuCompte orders the
 * membership ids and opens a first page, then EspacesParAdhesions reads items for ids passed back
 * to it.
 */
#include <algorithm>
#include <functional>

#include "internal/canal/depot_memoire.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"
#include "internal/socle/parcours.hpp"

namespace canal {

// The ID, Statut, CodeInvitation and CreeLe given by the caller are overwritten; the returned copy
// holds the values really stored.
std::expected<Espace, Erreur> EspacesMemoire::CreerEspace(const Contexte&, const Espace& e) {
  Espace cree = e;
  cree.ID = NouvelUUID();
  cree.Statut = "actif";
  cree.CodeInvitation = NouveauCodeEspace();
  cree.CreeLe = AuMicroseconde(std::chrono::system_clock::now());
  Adhesion animateur{NouvelUUID(), cree.ID, cree.AnimateurID, "animateur", "actif", cree.CreeLe};
  std::lock_guard verrou(mem_.Mu);
  // The space's text is charged to its leader before either insertion, so a refusal leaves both
  // maps as they were.
  if (auto ok = mem_.Textes.Ajuster(cree.AnimateurID, TexteDe(cree)); !ok) { return std::unexpected(ok.error()); }
  mem_.Espaces.emplace(cree.ID, cree);
  mem_.Adhesions.emplace(animateur.ID, animateur);
  return cree;
}

std::expected<std::optional<Espace>, Erreur> EspacesMemoire::EspaceParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Espaces.find(id);
  if (it == mem_.Espaces.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::optional<Espace>, Erreur> EspacesMemoire::EspaceParCode(const Contexte&, const std::string& code) {
  std::lock_guard verrou(mem_.Mu);
  // No index on the code: the scan stops at the first match, and archived spaces match too.
  for (const auto& [id, e] : mem_.Espaces) {
    if (e.CodeInvitation == code) { return e; }
  }
  return std::nullopt;
}

std::expected<std::vector<Espace>, Erreur> EspacesMemoire::EspacesDuCompte(const Contexte&,
                                                                           const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Espace> espaces;
  for (const auto& [id, a] : mem_.Adhesions) {
    if (a.CompteID != compteID || a.Statut != "actif") { continue; }
    // A membership whose space is absent is skipped instead of failing the list.
    if (auto it = mem_.Espaces.find(a.EspaceID); it != mem_.Espaces.end()) { espaces.push_back(it->second); }
  }
  std::stable_sort(espaces.begin(), espaces.end(),
                   [](const Espace& x, const Espace& y) { return x.CreeLe < y.CreeLe; });
  return espaces;
}

std::expected<DebutDeListe<EspaceDuMembre>, Erreur> EspacesMemoire::DebutEspacesDuCompte(const Contexte&,
                                                                                         const std::string& compteID,
                                                                                         const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // The ids are those of memberships, not of spaces. The filter's contains check is also what lets
  // the comparator call at(), which throws on a missing key.
  auto ids = IdsDansLOrdre(
      mem_.Adhesions,
      [&](const Adhesion& a) {
        return a.CompteID == compteID && a.Statut == "actif" && mem_.Espaces.contains(a.EspaceID);
      },
      [&](const Adhesion& x, const Adhesion& y) {
        return mem_.Espaces.at(x.EspaceID).CreeLe < mem_.Espaces.at(y.EspaceID).CreeLe;
      });
  return DebutEnMemoire<EspaceDuMembre>(std::move(ids), b, std::bind_front(&EspacesMemoire::espaceDuMembre, this),
                                        [](const EspaceDuMembre& m) { return TexteDe(m.E); });
}

std::expected<std::vector<EspaceDuMembre>, Erreur> EspacesMemoire::EspacesParAdhesions(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageEnMemoire<EspaceDuMembre>(ids, b, std::bind_front(&EspacesMemoire::espaceDuMembre, this),
                                       [](const EspaceDuMembre& m) { return TexteDe(m.E); });
}

// Takes no lock itself: both users call it through a page read made under mem_.Mu.
std::optional<EspaceDuMembre> EspacesMemoire::espaceDuMembre(const std::string& adhesionID) const {
  const Adhesion* a = TrouverDans(mem_.Adhesions, adhesionID);
  if (a == nullptr) { return std::nullopt; }
  const Espace* e = TrouverDans(mem_.Espaces, a->EspaceID);
  if (e == nullptr) { return std::nullopt; }
  // An ended membership still yields its space, but with an empty role, so an id listed earlier
  // stays readable after a departure.
  return EspaceDuMembre{.ID = a->ID, .Role = a->Statut == "actif" ? a->Role : std::string(), .E = *e};
}

std::expected<void, Erreur> EspacesMemoire::ArchiverEspace(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // An unknown id changes nothing and still counts as success.
  if (auto it = mem_.Espaces.find(id); it != mem_.Espaces.end()) { it->second.Statut = "archive"; }
  return {};
}

std::expected<void, Erreur> EspacesMemoire::RegenererCodeEspace(const Contexte&, const std::string& id,
                                                                const std::string& code) {
  std::lock_guard verrou(mem_.Mu);
  if (auto it = mem_.Espaces.find(id); it != mem_.Espaces.end()) { it->second.CodeInvitation = code; }
  return {};
}

}  // namespace canal
