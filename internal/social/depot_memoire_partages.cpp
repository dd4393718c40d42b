/*
 * Keeps the shares of the in-memory repository in the Partages table of the shared state mem_,
 * with each read and write made under its mutex Mu. Creation gives a share its id, time and active
 * status, and revocation only changes the status, so a revoked share stays in the table. Whole
 * lists go through choisis and starts of lists through debutDesPartages; both take a predicate and
 * sort with plusAncien. The methods that take ids read later pages of a list whose start has been
 * given out.
 */
#include "internal/social/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace social {

namespace {

// Oldest first, as PostgreSQL orders them by cree_le, id.
bool plusAncien(const Partage& a, const Partage& b) { return a.CreeLe < b.CreeLe; }

// Copies the shares `garder` accepts and returns them oldest first. It takes the mutex itself, so
// callers call it without holding the lock. No match gives an empty vector.
template <class Garder>
std::vector<Partage> choisis(EtatMemoire& mem, Garder garder) {
  // This block ends the lock before the sort: `trouves` holds copies, so sorting them needs no
  // protection and does not hold up other callers.
  std::vector<Partage> trouves;
  {
    std::lock_guard verrou(mem.Mu);
    for (const auto& [id, p] : mem.Partages) {
      if (garder(p)) { trouves.push_back(p); }
    }
  }
  // plusAncien compares times only. The stable sort leaves shares of the same instant in the order
  // the table was walked, so repeated reads of an unchanged table agree.
  std::stable_sort(trouves.begin(), trouves.end(), plusAncien);
  return trouves;
}

// The start of the list of the shares `garder` keeps, oldest first.
template <class Garder>
DebutDeListe<Partage> debutDesPartages(EtatMemoire& mem, const BornePage& b, Garder garder) {
  // Held for the whole call, since DebutDeLaTable works on the live table and not on a copy.
  std::lock_guard verrou(mem.Mu);
  return DebutDeLaTable(mem.Partages, b, garder, plusAncien, SansTexte<Partage>);
}

// The shares the account receives and may still use.
auto recuParLeCompte(const std::string& compteID) {
  // Holds `compteID` by reference: the predicate must be used while the caller's string lives, as
  // both callers do by passing it straight on.
  return [&compteID](const Partage& p) { return p.BeneficiaireID == compteID && p.Statut == "actif"; };
}

}  // namespace

// Whatever id, status or creation time the caller put in `p` is replaced; the returned copy is the
// one to use afterwards.
std::expected<Partage, Erreur> ModerationMemoire::CreerPartage(const Contexte&, const Partage& p) {
  Partage stocke = p;
  stocke.ID = NouvelUUID();
  stocke.Statut = "actif";
  std::lock_guard verrou(mem_.Mu);
  stocke.CreeLe = std::chrono::system_clock::now();  // under the lock: creation times follow creation order
  mem_.Partages.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::optional<Partage>, Erreur> ModerationMemoire::PartageParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Partages.find(id);
  if (it == mem_.Partages.end()) { return std::nullopt; }
  return it->second;
}

// An unknown id and a share already revoked both succeed without changing anything, so the call
// can be repeated.
std::expected<void, Erreur> ModerationMemoire::RevoquerPartage(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Partages.find(id);
  if (it != mem_.Partages.end()) { it->second.Statut = "revoque"; }
  return {};
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesDeVideo(const Contexte&,
                                                                               const std::string& videoID) {
  return choisis(mem_, [&](const Partage& p) { return p.VideoID == videoID; });
}

std::expected<DebutDeListe<Partage>, Erreur> ModerationMemoire::DebutPartagesDeVideo(const Contexte&,
                                                                                     const std::string& videoID,
                                                                                     const BornePage& b) {
  return debutDesPartages(mem_, b, [&](const Partage& p) { return p.VideoID == videoID; });
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesParIDs(const Contexte&,
                                                                              const std::vector<std::string>& ids,
                                                                              const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.Partages, ids, b, SansTexte<Partage>);
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesRecus(const Contexte&,
                                                                             const std::string& compteID) {
  return choisis(mem_, recuParLeCompte(compteID));
}

std::expected<DebutDeListe<Partage>, Erreur> ModerationMemoire::DebutPartagesRecus(const Contexte&,
                                                                                   const std::string& compteID,
                                                                                   const BornePage& b) {
  return debutDesPartages(mem_, b, recuParLeCompte(compteID));
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesRecusParIDs(const Contexte&,
                                                                                   const std::vector<std::string>& ids,
                                                                                   const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Reads by id alone, then tests the status again: a share active when the list began may have
  // been revoked before this page is asked for.
  return PageEnMemoire<Partage>(
      ids, b,
      [&](const std::string& id) {
        const Partage* p = TrouverDans(mem_.Partages, id);
        // Null stands for an absent id and for a revoked share alike, so the page cannot tell them
        // apart.
        return p != nullptr && p->Statut == "actif" ? p : nullptr;
      },
      SansTexte<Partage>);
}

std::expected<std::vector<Partage>, Erreur> ModerationMemoire::PartagesEmisParLeCompte(const Contexte&,
                                                                                       const std::string& compteID) {
  // No test on the status: the owner also gets the revoked shares, unlike the beneficiary in
  // PartagesRecus.
  return choisis(mem_, [&](const Partage& p) { return p.ProprietaireID == compteID; });
}

}  // namespace social
