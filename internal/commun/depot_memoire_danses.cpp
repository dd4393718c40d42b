/*
 * Keeps the dance vocabulary in maps shared with other areas under one mutex. Reads copy rows out
 * in key order, so callers hold no reference into the state. Promotion and alias attachment write
 * a dance row, then drop the rejection stored under the same key; a rejection leaves the dance
 * rows alone. The methods lock a non-recursive mutex themselves, so a thread already holding it
 * must not call them.
 */
#include "internal/commun/depot_memoire.hpp"

#include <chrono>

namespace commun {

std::expected<std::vector<Danse>, Erreur> VocabulaireMemoire::Danses(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Danse> danses;
  for (const auto& [cle, d] : mem_.Danses) {
    if (d.Statut == "promue" || d.Statut == "alias") { danses.push_back(d); }
  }
  return danses;
}

std::expected<VocabulaireComplet, Erreur> VocabulaireMemoire::ToutesLesDanses(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  VocabulaireComplet tout;
  for (const auto& [cle, d] : mem_.Danses) { tout.Danses.push_back(d); }
  for (const auto& [cle, e] : mem_.DansesEcartees) { tout.Ecartees.push_back(e); }
  return tout;
}

std::expected<std::int64_t, Erreur> VocabulaireMemoire::VersionDanses(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  // Starting at the epoch makes an empty map, or a seed with zero update times, give 0; a latest
  // change at 12.9 s gives 12.
  Instant derniere{};
  for (const auto& [cle, d] : mem_.Danses) { derniere = std::max(derniere, d.MajLe); }
  return std::chrono::floor<std::chrono::seconds>(derniere.time_since_epoch()).count();
}

std::expected<void, Erreur> VocabulaireMemoire::PromouvoirDanse(const Contexte&, const Danse& d) {
  std::lock_guard verrou(mem_.Mu);
  // The family must be a known key, as the table's reference wants; the dance itself counts.
  if (!d.ParentCle.empty() && d.ParentCle != d.Cle && !mem_.Danses.contains(d.ParentCle)) {
    return std::unexpected(Erreur("famille inconnue du vocabulaire : " + d.ParentCle));
  }
  const Instant maintenant = std::chrono::system_clock::now();
  // When the key exists, try_emplace leaves its row alone, so CreeLe survives a second promotion.
  auto [it, nouvelle] = mem_.Danses.try_emplace(d.Cle, Danse{.Cle = d.Cle, .CreeLe = maintenant});
  it->second.Libelle = d.Libelle;
  it->second.ParentCle = d.ParentCle;
  it->second.Statut = "promue";
  it->second.AliasDe.clear();
  it->second.MajLe = maintenant;
  mem_.DansesEcartees.erase(d.Cle);
  return {};
}

std::expected<void, Erreur> VocabulaireMemoire::RattacherAliasDanse(const Contexte&, const std::string& cle,
                                                                    const std::string& libelle,
                                                                    const std::string& cible) {
  std::lock_guard verrou(mem_.Mu);
  auto c = mem_.Danses.find(cible);
  // A target that is itself an alias is refused like an unknown one, so a new alias needs no chain
  // to be followed.
  if (c == mem_.Danses.end() || c->second.Statut != "promue") { return std::unexpected(Erreur(ErrInconnue)); }
  const Instant maintenant = std::chrono::system_clock::now();
  auto [it, nouvelle] = mem_.Danses.try_emplace(cle, Danse{.Cle = cle, .CreeLe = maintenant});
  // The row is rewritten whole: an existing row's family goes, where PostgreSQL keeps it.
  it->second = Danse{.Cle = cle, .Libelle = libelle, .Statut = "alias", .AliasDe = cible,
                     .CreeLe = it->second.CreeLe, .MajLe = maintenant};
  mem_.DansesEcartees.erase(cle);
  return {};
}

std::expected<void, Erreur> VocabulaireMemoire::EcarterDanse(const Contexte&, const DanseEcartee& e) {
  std::lock_guard verrou(mem_.Mu);
  DanseEcartee stockee = e;
  // The caller's Le is ignored: rejecting a key again refreshes its date along with the rest of
  // the entry.
  stockee.Le = std::chrono::system_clock::now();
  mem_.DansesEcartees.insert_or_assign(e.Cle, std::move(stockee));
  return {};
}

}  // namespace commun
