/*
 * Stores zones in Etat.Zones under Etat.Mu, with names kept unique, and lists them by name. Two
 * keys are derived from a name: CleNom decides whether two names are the same, CleDeRappel gives
 * the order of the list.
 */
#include "internal/coeur/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"

namespace coeur {

std::expected<Zone, Erreur> OrganisationMemoire::CreerZone(const Contexte&, const Zone& z) {
  std::lock_guard verrou(Etat.Mu);
  // Names are compared by key rather than letter for letter, under the same lock as the insertion,
  // so two simultaneous creations cannot both pass.
  const std::string cle = CleNom(z.Nom);
  for (const auto& [id, autre] : Etat.Zones) {
    if (CleNom(autre.Nom) == cle) { return std::unexpected(Erreur(ErrDejaLa)); }
  }
  Zone cree = z;
  cree.ID = NouvelUUID();
  // Charged only when there is an author, and after the duplicate check, so a refused name costs
  // nothing.
  if (!cree.CreePar.empty()) {
    if (auto ok = Etat.Textes.Ajuster(cree.CreePar, TexteDe(cree)); !ok) { return std::unexpected(ok.error()); }
  }
  cree.CreeLe = AuMicroseconde(std::chrono::system_clock::now());
  Etat.Zones[cree.ID] = cree;
  return cree;
}

std::expected<std::optional<Zone>, Erreur> OrganisationMemoire::ZoneParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Zones.find(id);
  if (it == Etat.Zones.end()) { return std::nullopt; }
  return it->second;
}

std::expected<std::vector<Zone>, Erreur> OrganisationMemoire::Zones(const Contexte&) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<std::pair<std::string, Zone>> cles;
  cles.reserve(Etat.Zones.size());
  // The key is computed once per zone and carried beside it, instead of twice at every comparison
  // of the sort.
  for (const auto& [id, z] : Etat.Zones) { cles.emplace_back(CleDeRappel(z.Nom), z); }
  // The map's order is the identifier's, so a stable sort keeps it between equal keys.
  std::stable_sort(cles.begin(), cles.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Zone> zones;
  zones.reserve(cles.size());
  for (auto& [cle, z] : cles) { zones.push_back(std::move(z)); }
  return zones;
}

}  // namespace coeur
