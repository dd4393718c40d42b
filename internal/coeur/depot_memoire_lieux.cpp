/*
 * Stores places and the reviews left on them in Etat.Lieux and Etat.AvisLieu, both guarded by
 * Etat.Mu. A place enters as a_confirmer through CreerLieu, and MarquerLieuVerifie and
 * MajCoordonneesLieu change it afterwards; both CreerLieu and MajCoordonneesLieu refuse a point on
 * a domicile. AvisLieu maps a place to the set of accounts that reviewed it, so a place must exist
 * before its first review. Lists come out sorted by creation, or by AvantPar for the walk over all
 * places, which calls its visitor on copies once the lock is released.
 */
#include "internal/coeur/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/coeur/proximite.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"

namespace coeur {

// The identifier, verification status and creation time are set here, whatever the caller put in
// them.
std::expected<Lieu, Erreur> OrganisationMemoire::CreerLieu(const Contexte&, const Lieu& l) {
  // Depends on the argument alone, so it is settled before the lock is taken.
  if (l.Type == "domicile" && l.Coordonnee) { return std::unexpected(Erreur(std::string(kDomicileSansPoint))); }
  std::lock_guard verrou(Etat.Mu);
  Lieu cree = l;
  cree.ID = NouvelUUID();
  cree.StatutVerif = "a_confirmer";
  // A place without an author is charged to nobody. With one, the charge comes before the
  // insertion, so a refusal stores nothing.
  if (!cree.CreateurID.empty()) {
    if (auto ok = Etat.Textes.Ajuster(cree.CreateurID, TexteDe(cree)); !ok) { return std::unexpected(ok.error()); }
  }
  cree.CreeLe = AuMicroseconde(std::chrono::system_clock::now());
  Etat.Lieux[cree.ID] = cree;
  return cree;
}

std::expected<std::optional<Lieu>, Erreur> OrganisationMemoire::LieuParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Lieux.find(id);
  if (it == Etat.Lieux.end()) { return std::nullopt; }
  return it->second;
}

std::expected<void, Erreur> OrganisationMemoire::ParcourirReferentiel(
    const Contexte&, const std::optional<Coordonnee>& depart, const std::function<void(const LieuSitue&)>& chacun) {
  std::vector<LieuSitue> lieux;
  {
    // The lock covers only the copying. Sorting and visiting then work on a snapshot, and changes
    // made meanwhile do not show in it.
    std::lock_guard verrou(Etat.Mu);
    lieux.reserve(Etat.Lieux.size());
    for (const auto& [id, l] : Etat.Lieux) {
      LieuSitue s{l};
      s.DistanceM = DistanceOuNil(depart, l.Coordonnee);
      lieux.push_back(std::move(s));
    }
  }
  // AvantPar receives both distances and the creation order; places it cannot separate keep the
  // table's order, since the sort is stable.
  std::stable_sort(lieux.begin(), lieux.end(), [](const LieuSitue& a, const LieuSitue& b) {
    return AvantPar(a.DistanceM, b.DistanceM, a.CreeLe < b.CreeLe);
  });
  // Handed over outside the lock: the caller may take its time with each place.
  for (const LieuSitue& l : lieux) { chacun(l); }
  return {};
}

std::expected<std::vector<Lieu>, Erreur> OrganisationMemoire::LieuxDuCompte(const Contexte&,
                                                                            const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<Lieu> lieux;
  for (const auto& [id, l] : Etat.Lieux) {
    if (l.CreateurID == compteID) { lieux.push_back(l); }
  }
  // Oldest first; places created in the same microsecond keep the table's order.
  std::stable_sort(lieux.begin(), lieux.end(), [](const Lieu& a, const Lieu& b) { return a.CreeLe < b.CreeLe; });
  return lieux;
}

std::expected<void, Erreur> OrganisationMemoire::ParcourirLieuxDuCompte(const Contexte&, const std::string& compteID,
                                                                        const Visiteur<Lieu>& chaque) {
  // Mu is handed over rather than locked here; filter and order are those of LieuxDuCompte.
  return ParcourirDansLOrdre(
      Etat.Mu, Etat.Lieux, [&](const Lieu& l) { return l.CreateurID == compteID; },
      [](const Lieu& a, const Lieu& b) { return a.CreeLe < b.CreeLe; }, chaque);
}

std::expected<std::vector<std::string>, Erreur> OrganisationMemoire::AvisLieuDuCompte(const Contexte&,
                                                                                      const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  std::vector<std::string> ids;
  // Reviews are grouped by place, so finding one account's means looking into every place's set.
  for (const auto& [lieu, comptes] : Etat.AvisLieu) {
    if (comptes.contains(compteID)) { ids.push_back(lieu); }
  }
  return ids;
}

std::expected<void, Erreur> OrganisationMemoire::AjouterAvisLieu(const Contexte&, const std::string& lieuID,
                                                                 const std::string& compteID) {
  std::lock_guard verrou(Etat.Mu);
  // As the foreign key would: a review needs its place.
  if (!Etat.Lieux.contains(lieuID)) { return std::unexpected(Erreur("avis sur un lieu absent")); }
  // The set makes a repeated review harmless: accounts a, b, then a again leave two entries. The
  // subscript creates the set at the first review, which is why the place is checked beforehand.
  Etat.AvisLieu[lieuID].insert(compteID);
  return {};
}

std::expected<std::int64_t, Erreur> OrganisationMemoire::CompterAvisLieu(const Contexte&, const std::string& lieuID) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.AvisLieu.find(lieuID);
  // A place with no entry counts 0, whether it has no review or does not exist.
  return it == Etat.AvisLieu.end() ? 0 : static_cast<std::int64_t>(it->second.size());
}

std::expected<void, Erreur> OrganisationMemoire::MarquerLieuVerifie(const Contexte&, const std::string& lieuID) {
  std::lock_guard verrou(Etat.Mu);
  // An unknown place is left alone and still reported as a success.
  if (auto it = Etat.Lieux.find(lieuID); it != Etat.Lieux.end()) { it->second.StatutVerif = "verifie"; }
  return {};
}

std::expected<void, Erreur> OrganisationMemoire::MajCoordonneesLieu(const Contexte&, const std::string& lieuID,
                                                                    double latitude, double longitude) {
  std::lock_guard verrou(Etat.Mu);
  auto it = Etat.Lieux.find(lieuID);
  // Comes before the other checks, so an unknown place succeeds without effect even when the
  // coordinates are out of range.
  if (it == Etat.Lieux.end()) { return {}; }
  // Same rule as in CreerLieu: without it, a home created without a point could be given one
  // later.
  if (it->second.Type == "domicile") { return std::unexpected(Erreur(std::string(kDomicileSansPoint))); }
  // The table's constraints, so that both stores refuse the same points.
  if (!CoordonneeDansLeMonde(latitude, longitude)) { return std::unexpected(Erreur("coordonnée hors du monde")); }
  it->second.Coordonnee = Coordonnee{latitude, longitude};
  return {};
}

}  // namespace coeur
