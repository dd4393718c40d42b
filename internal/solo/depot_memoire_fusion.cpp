/*
 * Merges one notebook entry of an account into another, for teachers, personal places and events,
 * and lets an old id be traced to the entry that took it over. A merge checks both entries, moves
 * what refers to the absorbed one, erases it, gives its text back to the account's total and
 * leaves a tombstone. ResoudreFusionCarnet later reads these tombstones. The helpers expect
 * mem_.Mu to be held already, and each public method holds it from start to end.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "internal/socle/identifiants.hpp"

namespace solo {

namespace {

// Both entries are the account's, and they are two: otherwise nothing is touched.
template <class E>
bool deuxEntreesDuCompte(const std::map<std::string, E>& carnet, const std::string& compteID,
                         const std::string& absorbeID, const std::string& survivantID) {
  // Merging an entry into itself would end by erasing the survivor.
  if (absorbeID == survivantID) { return false; }
  auto a = carnet.find(absorbeID);
  auto s = carnet.find(survivantID);
  return a != carnet.end() && s != carnet.end() && a->second.CompteID == compteID && s->second.CompteID == compteID;
}

// Older tombstones that named the absorbed entry now name its survivor, so one hop always lands.
void comprimerChaines(EtatMemoire& mem, const std::string& compteID, std::string_view domaine,
                      const std::string& absorbeID, const std::string& survivantID) {
  // If A was merged into B and B now goes into C, the tombstone of A is rewritten to C here and
  // the one from B to C is added after the loop. ResoudreFusionCarnet then needs a single lookup
  // for either id. The domain is compared too, so tombstones of the other notebooks are left
  // alone.
  for (auto& [id, f] : mem.CarnetFusions) {
    if (f.CompteID == compteID && f.Domaine == domaine && f.SurvivantID == absorbeID) { f.SurvivantID = survivantID; }
  }
  FusionCarnet f{.ID = NouvelUUID(), .CompteID = compteID, .Domaine = std::string(domaine), .AbsorbeID = absorbeID,
                 .SurvivantID = survivantID, .Le = std::chrono::system_clock::now()};
  mem.CarnetFusions.emplace(f.ID, std::move(f));
}

// Returns a pointer into the map so that the caller can edit the setting in place; it must not be
// used once that setting is erased.
ReglageExplications* reglageDuProf(EtatMemoire& mem, const std::string& compteID, const std::string& profID) {
  for (auto& [id, r] : mem.Reglages) {
    if (r.CompteID == compteID && r.Portee == "prof" && r.ProfID == profID) { return &r; }
  }
  return nullptr;
}

// The sheets that name the absorbed entry name the survivor, stamped now.
std::int64_t repointerFiches(EtatMemoire& mem, std::string Qualification::*colonne, const std::string& absorbeID,
                             const std::string& survivantID) {
  // Read once, so the sheets moved by one merge all carry the same instant.
  const auto maintenant = std::chrono::system_clock::now();
  std::int64_t n = 0;
  for (auto& [video, q] : mem.Qualifications) {
    // The member pointer chooses the field, which lets places and events share this loop.
    if (q.*colonne != absorbeID) { continue; }
    q.*colonne = survivantID;
    q.MajLe = maintenant;
    ++n;
  }
  return n;
}

}  // namespace

std::expected<BilanFusion, Erreur> CarnetsMemoire::FusionnerProf(const Contexte&, const std::string& compteID,
                                                                 const std::string& absorbeID,
                                                                 const std::string& survivantID) {
  std::lock_guard verrou(mem_.Mu);  // the whole merge under one hold: no one sees it half done
  if (!deuxEntreesDuCompte(mem_.Profs, compteID, absorbeID, survivantID)) {
    return std::unexpected(Erreur(ErrFusionIntrouvable));
  }
  // A merge only gives text back: the absorbed name, and the links the survivor already had.
  const auto liensDe = [&](const std::string& id) {
    auto l = mem_.ProfLiens.find(id);
    return l == mem_.ProfLiens.end() ? 0 : TexteDe(l->second);
  };
  // Measured before anything moves, for the difference taken at the end. With a teacher worth 6
  // and links worth 20 and 30, this is 56; if the merged links are worth 45, the total changes by
  // 45 - 56 = -11. The survivor's own record is left out because it doesn't change.
  const std::int64_t avant = TexteDe(mem_.Profs.at(absorbeID)) + liensDe(absorbeID) + liensDe(survivantID);
  BilanFusion bilan;
  for (auto& [video, profs] : mem_.VideoProfs) {
    auto it = std::find(profs.begin(), profs.end(), absorbeID);
    if (it == profs.end()) { continue; }
    // Counts each video that named the absorbed teacher, including those where the survivor was
    // already present.
    ++bilan.Rattachements;
    // A video on both teachers keeps the survivor once.
    if (std::find(profs.begin(), profs.end(), survivantID) != profs.end()) {
      profs.erase(it);
    } else {
      *it = survivantID;
    }
  }

  if (ReglageExplications* absorbe = reglageDuProf(mem_, compteID, absorbeID)) {
    // The survivor's own setting wins and the absorbed one is erased; it is taken over only when
    // the survivor has none. With no setting on the absorbed side, bilan.Reglage keeps its
    // default.
    if (reglageDuProf(mem_, compteID, survivantID) != nullptr) {
      mem_.Reglages.erase(absorbe->ID);
      bilan.Reglage = "conserve";
    } else {
      absorbe->ProfID = survivantID;  // its values and update time stay
      bilan.Reglage = "adopte";
    }
  }

  // Moved links follow every link already there, in their own order; a pair the survivor already
  // has is skipped.
  std::vector<LienProf>& liens = mem_.ProfLiens[survivantID];
  std::set<std::pair<std::string, std::string>> vus;
  for (const LienProf& l : liens) { vus.emplace(l.Plateforme, l.URL); }
  if (auto it = mem_.ProfLiens.find(absorbeID); it != mem_.ProfLiens.end()) {
    for (LienProf l : it->second) {
      // The insertion is also the test, so a pair repeated within the absorbed teacher's own links
      // is moved only once.
      if (!vus.emplace(l.Plateforme, l.URL).second) { continue; }
      l.ProfID = survivantID;
      // The current size is the next rank: after links ranked 0 and 1, the first moved link gets 2
      // and the next 3.
      l.Rang = static_cast<int>(liens.size());
      liens.push_back(std::move(l));
      ++bilan.LiensSuivis;
    }
  }
  if (liens.empty()) { mem_.ProfLiens.erase(survivantID); }
  mem_.ProfLiens.erase(absorbeID);
  // The erasures come after the links are copied and before the new text is measured, so the
  // difference reflects the final state.
  mem_.Profs.erase(absorbeID);
  (void)mem_.Textes.Ajuster(compteID, liensDe(survivantID) - avant);
  comprimerChaines(mem_, compteID, kDomaineProf, absorbeID, survivantID);
  return bilan;
}

std::expected<BilanFusion, Erreur> CarnetsMemoire::FusionnerLieuPerso(const Contexte&, const std::string& compteID,
                                                                      const std::string& absorbeID,
                                                                      const std::string& survivantID) {
  std::lock_guard verrou(mem_.Mu);
  if (!deuxEntreesDuCompte(mem_.LieuxPerso, compteID, absorbeID, survivantID)) {
    return std::unexpected(Erreur(ErrFusionIntrouvable));
  }
  // The sheets are repointed before the place is erased, and their number is what the merge
  // reports.
  BilanFusion bilan{.Rattachements = repointerFiches(mem_, &Qualification::LieuPersoID, absorbeID, survivantID)};
  (void)mem_.Textes.Ajuster(compteID, -TexteDe(mem_.LieuxPerso.at(absorbeID)));
  mem_.LieuxPerso.erase(absorbeID);
  comprimerChaines(mem_, compteID, kDomaineLieuPerso, absorbeID, survivantID);
  return bilan;
}

std::expected<BilanFusion, Erreur> CarnetsMemoire::FusionnerEvenement(const Contexte&, const std::string& compteID,
                                                                      const std::string& absorbeID,
                                                                      const std::string& survivantID) {
  std::lock_guard verrou(mem_.Mu);
  if (!deuxEntreesDuCompte(mem_.Evenements, compteID, absorbeID, survivantID)) {
    return std::unexpected(Erreur(ErrFusionIntrouvable));
  }
  // Same steps as for a personal place, applied to the event field of the sheets.
  BilanFusion bilan{.Rattachements = repointerFiches(mem_, &Qualification::EvenementID, absorbeID, survivantID)};
  (void)mem_.Textes.Ajuster(compteID, -TexteDe(mem_.Evenements.at(absorbeID)));
  mem_.Evenements.erase(absorbeID);
  comprimerChaines(mem_, compteID, kDomaineEvenement, absorbeID, survivantID);
  return bilan;
}

// Gives the survivor's id, or an empty string when no merge of this account and domain absorbed
// the id. One match is enough because comprimerChaines keeps each tombstone pointing at the latest
// survivor.
std::expected<std::string, Erreur> CarnetsMemoire::ResoudreFusionCarnet(const Contexte&, const std::string& compteID,
                                                                        std::string_view domaine,
                                                                        const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [cle, f] : mem_.CarnetFusions) {
    if (f.CompteID == compteID && f.Domaine == domaine && f.AbsorbeID == id) { return f.SurvivantID; }
  }
  return std::string();
}

}  // namespace solo
