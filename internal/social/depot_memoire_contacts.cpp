/*
 * Implements the life of a contact: proposed, then established, then broken, with a break possible
 * from either earlier state and no way back from it. Two accounts have at most one unbroken link
 * between them, whichever proposed it, and a new proposal after a break creates a new entry. Links
 * are found by identifier where one is given and by a scan of the table otherwise. Breaking a link
 * also reaches into the shares, which is why both tables sit under one lock.
 */
#include "internal/social/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace social {

namespace {

// Direction is ignored: a link proposed by A to B also answers for B and A.
bool joint(const LienContact& l, const std::string& a, const std::string& b) {
  return (l.ProposantID == a && l.DestinataireID == b) || (l.ProposantID == b && l.DestinataireID == a);
}

bool plusAncien(const LienContact& a, const LienContact& b) { return a.CreeLe < b.CreeLe; }

// The lambda holds compteID by reference, so it must not outlive the string passed in. Both
// callers use it within their own call.
auto vivantDe(const std::string& compteID) {
  return [&compteID](const LienContact& l) {
    return l.Statut != "rompu" && (l.ProposantID == compteID || l.DestinataireID == compteID);
  };
}

}  // namespace

std::expected<LienContact, Erreur> ModerationMemoire::ProposerContact(const Contexte&, const std::string& proposantID,
                                                                      const std::string& destinataireID) {
  // As the table's check does.
  if (proposantID == destinataireID) { return std::unexpected(Erreur("lien de contact avec soi-même")); }
  LienContact l{.ID = NouvelUUID(), .ProposantID = proposantID, .DestinataireID = destinataireID, .Statut = "propose"};
  std::lock_guard verrou(mem_.Mu);
  // The scan and the insertion share one hold of the lock. Otherwise A proposing to B while B
  // proposes to A could both find nothing and leave two live links.
  for (const auto& [id, autre] : mem_.Liens) {
    if (autre.Statut != "rompu" && joint(autre, proposantID, destinataireID)) {
      return std::unexpected(Erreur(ErrLienExiste));
    }
  }
  l.CreeLe = std::chrono::system_clock::now();  // under the lock: creation times follow creation order
  mem_.Liens.emplace(l.ID, l);
  return l;
}

std::expected<std::optional<LienContact>, Erreur> ModerationMemoire::LienParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Liens.find(id);
  if (it == mem_.Liens.end()) { return std::nullopt; }
  return it->second;
}

std::expected<bool, Erreur> ModerationMemoire::AccepterContact(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Liens.find(id);
  // Only a pending proposal can be accepted, so a broken link cannot be revived through its old
  // identifier.
  if (it == mem_.Liens.end() || it->second.Statut != "propose") { return false; }
  it->second.Statut = "etabli";
  return true;
}

std::expected<void, Erreur> ModerationMemoire::RompreContact(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Liens.find(id);
  if (it == mem_.Liens.end()) { return {}; }
  it->second.Statut = "rompu";
  // Done under the same lock as the status change, so no other operation sees the link broken and
  // a share still active. Breaking A and B revokes the active shares from A to B and from B to A;
  // one from A to C is left alone.
  for (auto& [pid, p] : mem_.Partages) {
    const bool paire = (p.ProprietaireID == it->second.ProposantID && p.BeneficiaireID == it->second.DestinataireID) ||
                       (p.ProprietaireID == it->second.DestinataireID && p.BeneficiaireID == it->second.ProposantID);
    if (paire && p.Statut == "actif") { p.Statut = "revoque"; }
  }
  return {};
}

std::expected<std::vector<LienContact>, Erreur> ModerationMemoire::LiensDuCompte(const Contexte&,
                                                                                 const std::string& compteID) {
  std::vector<LienContact> liens;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, l] : mem_.Liens) {
      if (vivantDe(compteID)(l)) { liens.push_back(l); }
    }
  }
  // Sorts copies, once the lock is released. Links created at the same instant keep the map's
  // order, by identifier.
  std::stable_sort(liens.begin(), liens.end(), plusAncien);
  return liens;
}

std::expected<DebutDeListe<LienContact>, Erreur> ModerationMemoire::DebutLiensDuCompte(const Contexte&,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Same filter and same order as LiensDuCompte, so the first page agrees with the full list.
  return DebutDeLaTable(mem_.Liens, b, vivantDe(compteID), plusAncien, SansTexte<LienContact>);
}

std::expected<std::vector<LienContact>, Erreur> ModerationMemoire::LiensParIDs(const Contexte&,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // The identifiers make the selection: no account or status filter is passed on.
  return PageDeLaTable(mem_.Liens, ids, b, SansTexte<LienContact>);
}

std::expected<bool, Erreur> ModerationMemoire::ContactEtabli(const Contexte&, const std::string& a,
                                                             const std::string& b) {
  std::lock_guard verrou(mem_.Mu);
  // A pair can have old broken entries beside its current one, so the status is tested on each
  // entry: one \"rompu\" and one \"etabli\" for the same pair give true.
  return std::ranges::any_of(mem_.Liens,
                             [&](const auto& e) { return e.second.Statut == "etabli" && joint(e.second, a, b); });
}

}  // namespace social
