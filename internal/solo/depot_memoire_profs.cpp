/*
 * Stores teachers and their links, and removes what refers to a teacher when it is deleted. A
 * teacher in Profs and its list in ProfLiens share one key, the teacher's id, and are read and
 * written under the same lock. Names are unique within an account by recall key, and changes of
 * text pass through the account's count before they are stored. The whole list and the paged one
 * both follow ordreProf.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/parcours.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace solo {

namespace {

// Every teacher of every account is scanned: the lock is held anyway, and notebooks are small.
bool clePrise(const EtatMemoire& mem, const std::string& compteID, const std::string& cle, const std::string& sauf) {
  // `cle` arrives as a recall key already, while the stored names are converted here. `sauf` is
  // the id of the teacher being renamed, or empty for a creation, so that a teacher does not
  // collide with its own name.
  for (const auto& [id, p] : mem.Profs) {
    if (id != sauf && p.CompteID == compteID && CleDeRappel(p.Nom) == cle) { return true; }
  }
  return false;
}

// A teacher's bytes with its links': the list shows them together.
std::int64_t texteAvecLiens(const EtatMemoire& mem, const Prof& p) {
  // A teacher without an entry in ProfLiens adds 0 for its links; a name of 10 bytes with 60 bytes
  // of links weighs 70.
  auto l = mem.ProfLiens.find(p.ID);
  return TexteDe(p) + (l == mem.ProfLiens.end() ? 0 : TexteDe(l->second));
}

}  // namespace

// The teacher and its links, their bytes given back; the caller holds Mu.
void CarnetsMemoire::OublierProfVerrouille(const std::string& id) {
  auto p = mem_.Profs.find(id);
  if (p == mem_.Profs.end()) { return; }
  // Both sizes are summed before anything is erased, since the records are needed to measure them:
  // 12 bytes for the teacher and 80 for its links give one adjustment of -92.
  std::int64_t rendus = TexteDe(p->second);
  if (auto l = mem_.ProfLiens.find(id); l != mem_.ProfLiens.end()) {
    rendus += TexteDe(l->second);
    mem_.ProfLiens.erase(l);
  }
  (void)mem_.Textes.Ajuster(p->second.CompteID, -rendus);
  // Erased last, because the adjustment above still reads the account from this record.
  mem_.Profs.erase(p);
}

std::expected<Prof, Erreur> CarnetsMemoire::CreerProf(const Contexte&, const Prof& p) {
  std::lock_guard verrou(mem_.Mu);
  // The check and the insertion under one hold of the lock: two concurrent creations of one name
  // give one teacher, and the second caller meets ErrNomPris as a later one would.
  if (clePrise(mem_, p.CompteID, CleDeRappel(p.Nom), "")) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto ok = DansLePlafond(mem_.Plafonds.Profs, NombreDuCompte(mem_.Profs, p.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  Prof stocke{.ID = NouvelUUID(), .CompteID = p.CompteID, .Nom = p.Nom, .CreeLe = std::chrono::system_clock::now()};
  // The count moves after the name and the ceiling have been accepted, so neither refusal leaves
  // bytes counted for a teacher that is not stored.
  if (auto ok = mem_.Textes.Ajuster(p.CompteID, TexteDe(stocke)); !ok) { return std::unexpected(ok.error()); }
  mem_.Profs.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::vector<Prof>, Erreur> CarnetsMemoire::ProfsDuCompte(const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Prof> profs;
  for (const auto& [id, p] : mem_.Profs) {
    if (p.CompteID == compteID) { profs.push_back(p); }
  }
  std::sort(profs.begin(), profs.end(), ordreProf);
  return profs;
}

std::expected<DebutDeListe<Prof>, Erreur> CarnetsMemoire::DebutProfsDuCompte(const Contexte&,
                                                                             const std::string& compteID,
                                                                             const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Sorted with ordreProf, like ProfsDuCompte, so reading by pages follows the same order as
  // reading the whole list.
  auto ids = IdsDansLOrdre(mem_.Profs, [&](const Prof& p) { return p.CompteID == compteID; }, ordreProf);
  return DebutDeLaTable(mem_.Profs, std::move(ids), b, [&](const Prof& p) { return texteAvecLiens(mem_, p); });
}

std::expected<std::vector<Prof>, Erreur> CarnetsMemoire::ProfsParIDs(const Contexte&,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // Weighed with its links, as at the start of the list, so the first page and the following ones
  // measure a teacher alike.
  return PageDeLaTable(mem_.Profs, ids, b, [&](const Prof& p) { return texteAvecLiens(mem_, p); });
}

std::expected<std::optional<Prof>, Erreur> CarnetsMemoire::ProfParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Profs.find(id);
  if (it == mem_.Profs.end()) { return std::nullopt; }
  return it->second;
}

std::expected<void, Erreur> CarnetsMemoire::RenommerProf(const Contexte&, const std::string& id,
                                                         const std::string& nom) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Profs.find(id);
  if (it == mem_.Profs.end()) { return {}; }
  // The teacher's own id is left out, so a new spelling with the same recall key is accepted.
  if (clePrise(mem_, it->second.CompteID, CleDeRappel(nom), id)) { return std::unexpected(Erreur(ErrNomPris)); }
  // The new name stands for the whole new text of the teacher; its links do not change and stay
  // out of the difference.
  const std::int64_t delta = OctetsDeTexte({nom}) - TexteDe(it->second);
  if (auto ok = mem_.Textes.Ajuster(it->second.CompteID, delta); !ok) { return ok; }
  it->second.Nom = nom;
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::SupprimerProf(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // This helper takes no lock and relies on the one held here. It returns early on an unknown id,
  // but the clean-up below runs all the same.
  OublierProfVerrouille(id);
  // The sheets stay, their maj_le too: only the teacher leaves their lists. Its teacher-scope
  // playback setting goes with it.
  for (auto& [video, profs] : mem_.VideoProfs) { std::erase(profs, id); }
  // Both conditions are needed: a setting of another scope that names this teacher is kept.
  std::erase_if(mem_.Reglages, [&](const auto& e) { return e.second.Portee == "prof" && e.second.ProfID == id; });
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::RemplacerLiensProf(const Contexte&, const std::string& compteID,
                                                               const std::string& profID,
                                                               const std::vector<LienProf>& liens) {
  // Built aside, then stored in one move: nothing half-replaced is ever seen.
  std::vector<LienProf> nouveaux;
  nouveaux.reserve(liens.size());
  for (const LienProf& l : liens) {
    // The rank is the position in the list received, read before the link is added: the first gets
    // 0, the second 1. Any id or rank set by the caller is ignored.
    nouveaux.push_back({.ID = NouvelUUID(), .ProfID = profID, .Plateforme = l.Plateforme, .URL = l.URL,
                        .Rang = static_cast<int>(nouveaux.size())});
  }
  std::lock_guard verrou(mem_.Mu);
  // A teacher without links gets an empty list here, so its first links count in full; later calls
  // count only the difference from the old list.
  std::vector<LienProf>& anciens = mem_.ProfLiens[profID];
  if (auto ok = mem_.Textes.Ajuster(compteID, TexteDe(nouveaux) - TexteDe(anciens)); !ok) { return ok; }
  anciens = std::move(nouveaux);
  return {};
}

std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> CarnetsMemoire::LiensDesProfsDuCompte(
    const Contexte&, const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::map<std::string, std::vector<LienProf>> liens;
  for (const auto& [profID, liste] : mem_.ProfLiens) {
    auto p = mem_.Profs.find(profID);
    // Teachers without links are left out rather than given an empty list, so an id absent from
    // the result has no link to show.
    if (p == mem_.Profs.end() || p->second.CompteID != compteID || liste.empty()) { continue; }
    liens.emplace(profID, liste);
  }
  return liens;
}

std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> CarnetsMemoire::LiensDesProfs(
    const Contexte&, const std::string& compteID, const std::vector<std::string>& profIDs) {
  std::lock_guard verrou(mem_.Mu);
  std::map<std::string, std::vector<LienProf>> liens;
  for (const std::string& id : profIDs) {
    auto p = mem_.Profs.find(id);
    auto l = mem_.ProfLiens.find(id);
    // An id that is unknown, belongs to another account or has no links is passed over without an
    // error.
    if (p == mem_.Profs.end() || p->second.CompteID != compteID || l == mem_.ProfLiens.end() || l->second.empty()) {
      continue;
    }
    // An id asked twice appears once: emplace keeps the entry already there.
    liens.emplace(id, l->second);
  }
  return liens;
}

}  // namespace solo
