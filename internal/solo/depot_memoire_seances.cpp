/*
 * Holds composed sessions and their passages in the memory store. A session lives by value in one
 * map; its passages hang under the session's id in another, as a shared list that this code
 * replaces and does not alter once stored. Writes that can be refused check the ceilings and the
 * text ledger before touching either map, so a refusal leaves both as they were. One lock,
 * mem_.Mu, covers both maps and the ledger.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/microseconde.hpp"

namespace solo {

std::expected<SeanceComposee, Erreur> CarnetsMemoire::CreerSeanceComposee(const Contexte&, const SeanceComposee& s) {
  // The last-played time of s is not taken over: a new session starts as never played.
  SeanceComposee stockee{.ID = NouvelUUID(), .CompteID = s.CompteID, .Nom = s.Nom,
                         .Statut = s.Statut.empty() ? "brouillon" : s.Statut, .Curseur = s.Curseur};
  std::lock_guard verrou(mem_.Mu);
  // Counted under the same lock as the insertion, so two creations at once cannot both take the
  // last place.
  if (auto ok = DansLePlafond(mem_.Plafonds.SeancesComposees, NombreDuCompte(mem_.SeancesComposees, s.CompteID));
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = mem_.Textes.Ajuster(s.CompteID, TexteDe(stockee)); !ok) { return std::unexpected(ok.error()); }
  stockee.CreeLe = AuMicroseconde(mem_.Horloge ? mem_.Horloge() : std::chrono::system_clock::now());
  mem_.SeancesComposees.emplace(stockee.ID, stockee);
  return stockee;
}

std::expected<std::vector<SeanceComposee>, Erreur> CarnetsMemoire::SeancesComposeesDuCompte(
    const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<SeanceComposee> lues;
  for (const auto& [id, s] : mem_.SeancesComposees) {
    if (s.CompteID == compteID) { lues.push_back(s); }
  }
  // Last played, or created when never played, most recent first; the id settles equal times.
  std::sort(lues.begin(), lues.end(), [](const SeanceComposee& a, const SeanceComposee& b) {
    // A session created on day 1 and played on day 9 comes before one created on day 5 and never
    // played.
    const Instant ta = a.DerniereSeanceLe.value_or(a.CreeLe), tb = b.DerniereSeanceLe.value_or(b.CreeLe);
    return ta != tb ? ta > tb : a.ID < b.ID;
  });
  return lues;
}

std::expected<DebutDeListe<SeanceComposee>, Erreur> CarnetsMemoire::DebutSeancesComposeesDuCompte(
    const Contexte&, const std::string& compteID, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDuCompteDans(
      mem_.SeancesComposees, compteID,
      [](const SeanceComposee& a, const SeanceComposee& b) {
        // Compares times only; equal times keep the order DebutDuCompteDans gives them.
        return a.DerniereSeanceLe.value_or(a.CreeLe) > b.DerniereSeanceLe.value_or(b.CreeLe);
      },
      borne);
}

std::expected<std::optional<SeanceComposee>, Erreur> CarnetsMemoire::SeanceComposeeParID(const Contexte&,
                                                                                        const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.SeancesComposees.find(id);
  if (it == mem_.SeancesComposees.end()) { return std::optional<SeanceComposee>(); }
  return std::optional<SeanceComposee>(it->second);
}

std::expected<std::vector<SeanceComposee>, Erreur> CarnetsMemoire::SeancesComposeesParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return PageDans(mem_.SeancesComposees, ids, borne);
}

std::expected<void, Erreur> CarnetsMemoire::MajSeanceComposee(const Contexte&, const SeanceComposee& s) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.SeancesComposees.find(s.ID);
  // An unknown session is no error: the update ends as a success with nothing written.
  if (it == mem_.SeancesComposees.end()) { return {}; }
  auto passages = mem_.PassagesComposes.find(s.ID);
  // A session without a stored list counts as one of 0 passages when the cursor is checked.
  const std::size_t n = passages == mem_.PassagesComposes.end() ? 0 : passages->second->size();
  if (!CurseurDansLaListe(s.Curseur, n)) { return std::unexpected(Erreur(ErrCurseurHorsListe)); }
  // Charged to the account of the stored session, whatever account s names; only the difference in
  // text counts.
  if (auto ok = mem_.Textes.Ajuster(it->second.CompteID, TexteDe(s) - TexteDe(it->second)); !ok) { return ok; }
  it->second.Nom = s.Nom;
  it->second.Statut = s.Statut;
  it->second.Curseur = s.Curseur;
  // Copies an absent time as well, so a caller who leaves it out clears the stored one.
  it->second.DerniereSeanceLe = s.DerniereSeanceLe;
  if (s.DerniereSeanceLe) { it->second.DerniereSeanceLe = AuMicroseconde(*s.DerniereSeanceLe); }
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::SupprimerSeanceComposee(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.SeancesComposees.find(id);
  if (it == mem_.SeancesComposees.end()) { return {}; }
  // Both texts are added up before anything is erased, and given back in a single adjustment.
  std::int64_t rendus = TexteDe(it->second);
  if (auto p = mem_.PassagesComposes.find(id); p != mem_.PassagesComposes.end()) {
    rendus += TexteDe(*p->second);
    mem_.PassagesComposes.erase(p);
  }
  (void)mem_.Textes.Ajuster(it->second.CompteID, -rendus);
  // The session goes last, since the account to refund is read through its iterator.
  mem_.SeancesComposees.erase(it);
  return {};
}

namespace {

// The session's passages by id, with the lock held.
std::map<std::string_view, const PassageCompose*> passagesParID(const EtatMemoire& mem, const std::string& seanceID) {
  // Keys and values point into the stored list, so the map must not outlive the lock: a
  // replacement may free that list. Should an id occur twice, the first passage wins.
  std::map<std::string_view, const PassageCompose*> parID;
  auto it = mem.PassagesComposes.find(seanceID);
  if (it == mem.PassagesComposes.end()) { return parID; }
  for (const PassageCompose& p : *it->second) { parID.emplace(p.ID, &p); }
  return parID;
}

const PassageCompose* trouverPassage(const std::map<std::string_view, const PassageCompose*>& parID,
                                     const std::string& id) {
  auto p = parID.find(id);
  return p == parID.end() ? nullptr : p->second;
}

}  // namespace

std::expected<std::vector<PassageCompose>, Erreur> CarnetsMemoire::PassagesDeSeanceComposee(
    const Contexte&, const std::string& seanceID) {
  std::shared_ptr<const std::vector<PassageCompose>> passages;
  {
    std::lock_guard verrou(mem_.Mu);
    auto it = mem_.PassagesComposes.find(seanceID);
    if (it == mem_.PassagesComposes.end()) { return std::vector<PassageCompose>(); }
    // Only the pointer is copied under the lock. A replacement puts another list in the map and
    // leaves this one alive for its reader, so the long copy can wait until the lock is released.
    passages = it->second;
  }
  return *passages;
}

std::expected<DebutDeListe<PassageCompose>, Erreur> CarnetsMemoire::DebutPassagesDeSeanceComposee(
    const Contexte&, const std::string& seanceID, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  // Built once per call so that each id is looked up in the map instead of scanning the list
  // again.
  const auto parID = passagesParID(mem_, seanceID);
  std::vector<std::string> ids;
  if (auto it = mem_.PassagesComposes.find(seanceID); it != mem_.PassagesComposes.end()) {
    for (const PassageCompose& p : *it->second) { ids.push_back(p.ID); }
  }
  return DebutEnMemoire<PassageCompose>(
      std::move(ids), borne, [&](const std::string& id) { return trouverPassage(parID, id); },
      [](const PassageCompose& p) { return TexteDe(p); });
}

std::expected<std::vector<PassageCompose>, Erreur> CarnetsMemoire::PassagesComposesParIDs(
    const Contexte&, const std::string& seanceID, const std::vector<std::string>& ids, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  const auto parID = passagesParID(mem_, seanceID);
  return PageEnMemoire<PassageCompose>(
      ids, borne, [&](const std::string& id) { return trouverPassage(parID, id); },
      [](const PassageCompose& p) { return TexteDe(p); });
}

std::expected<void, Erreur> CarnetsMemoire::RemplacerPassagesComposes(const Contexte&, const std::string& seanceID,
                                                                      const std::vector<PassageCompose>& passages) {
  // Measured against 0 already present, since the new list takes the place of the old one.
  if (auto ok = DansLePlafond(mem_.Plafonds.PassagesParSeance, 0, std::ssize(passages)); !ok) {
    return std::unexpected(ok.error());
  }
  // Built aside, as a rollback would leave the old list.
  auto nouveaux = std::make_shared<std::vector<PassageCompose>>(passages);
  for (PassageCompose& p : *nouveaux) {
    // Every replacement renews the ids, even for an unchanged passage, so ids read earlier find
    // nothing afterwards.
    p.ID = NouvelUUID();
    p.SeanceID = seanceID;
  }
  // Kept in the order read: by place, lowest first, equal places as given.
  std::stable_sort(nouveaux->begin(), nouveaux->end(),
                   [](const PassageCompose& a, const PassageCompose& b) { return a.Ordre < b.Ordre; });
  // Taken only now: the copy, the ids and the sort touch nothing shared.
  std::lock_guard verrou(mem_.Mu);
  auto s = mem_.SeancesComposees.find(seanceID);
  if (s != mem_.SeancesComposees.end()) {
    auto anciens = mem_.PassagesComposes.find(seanceID);
    const std::int64_t avant = anciens == mem_.PassagesComposes.end() ? 0 : TexteDe(*anciens->second);
    if (auto ok = mem_.Textes.Ajuster(s->second.CompteID, TexteDe(*nouveaux) - avant); !ok) { return ok; }
    // A cursor the new list cannot hold goes back to 0 rather than refusing the list.
    if (!CurseurDansLaListe(s->second.Curseur, nouveaux->size())) { s->second.Curseur = 0; }
  }
  mem_.PassagesComposes[seanceID] = std::move(nouveaux);
  return {};
}

}  // namespace solo
