/*
 * Keeps an account's own places, its events and the tags of its sheets in the in-memory store.
 * Places and events share the templates below: a creation or a renaming first looks for the recall
 * key, then moves the account's text count, and writes the record last, so a refusal leaves the
 * tables as they were. Tags have no table here: they are counted from the sheets at each call. The
 * helpers of the anonymous namespaces take no lock and rely on the calling method to hold mem_.Mu.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "internal/socle/cle_de_rappel.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace solo {

namespace {

// These two overloads let the templates below read the name of either type: a place has its Alias,
// an event its Nom.
const std::string& nomDe(const LieuPerso& l) { return l.Alias; }
const std::string& nomDe(const Evenement& e) { return e.Nom; }

// The rule PostgreSQL's unique index on (account, recall key) keeps: checked and written under
// the one lock, so two creations of the same name never both succeed.
template <class E>
bool clePrise(const std::map<std::string, E>& entrees, const std::string& compteID, const std::string& nom,
              const std::string& sauf = {}) {
  // `sauf` is the id left out of the search: a renaming passes the entry's own id, so that an
  // entry can take a new spelling with the same recall key without meeting itself. A creation
  // leaves it empty.
  const std::string cle = CleDeRappel(nom);
  for (const auto& [id, e] : entrees) {
    if (id != sauf && e.CompteID == compteID && CleDeRappel(nomDe(e)) == cle) { return true; }
  }
  return false;
}

// Byte order of the normalised names; two entries of one account never share one, the id only
// keeps the order total. Each name is normalised once, not at every comparison.
template <class E>
std::vector<std::string> idsDuCompte(const std::map<std::string, E>& entrees, const std::string& compteID) {
  // The ids are held as pointers to the map's keys and copied only once sorted. They stay valid
  // because the map does not change while the caller holds the lock.
  std::vector<std::pair<std::string, const std::string*>> tries;
  for (const auto& [id, e] : entrees) {
    if (e.CompteID == compteID) { tries.emplace_back(NomNormalise(nomDe(e)), &id); }
  }
  std::sort(tries.begin(), tries.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  std::vector<std::string> ids;
  ids.reserve(tries.size());
  for (const auto& [cle, id] : tries) { ids.push_back(*id); }
  return ids;
}

template <class E>
std::vector<E> duCompte(const std::map<std::string, E>& entrees, const std::string& compteID) {
  std::vector<E> lus;
  // The ids were read from this same table under the same lock, so `at` finds each of them and
  // does not throw.
  for (const std::string& id : idsDuCompte(entrees, compteID)) { lus.push_back(entrees.at(id)); }
  return lus;
}

template <class E>
DebutDeListe<E> debutDuCompte(const std::map<std::string, E>& entrees, const std::string& compteID,
                              const BornePage& b) {
  // The order comes from idsDuCompte, as in duCompte, so the paged list and the whole list agree.
  return DebutDeLaTable(entrees, idsDuCompte(entrees, compteID), b, [](const E& e) { return TexteDe(e); });
}

template <class E>
std::vector<E> parIDs(const std::map<std::string, E>& entrees, const std::vector<std::string>& ids,
                      const BornePage& b) {
  return PageDeLaTable(entrees, ids, b, [](const E& e) { return TexteDe(e); });
}

template <class E>
std::optional<E> parID(const std::map<std::string, E>& entrees, const std::string& id) {
  auto it = entrees.find(id);
  if (it == entrees.end()) { return std::nullopt; }
  // The record is copied into the result, so the caller can go on reading it once the lock is
  // released.
  return it->second;
}

}  // namespace

std::expected<LieuPerso, Erreur> CarnetsMemoire::CreerLieuPerso(const Contexte&, const LieuPerso& l) {
  // Only the account and the alias are taken from the caller: the id is drawn here and the
  // creation time is set just before the insertion, whatever `l` holds in those fields.
  LieuPerso stocke{.ID = NouvelUUID(), .CompteID = l.CompteID, .Alias = l.Alias};
  std::lock_guard verrou(mem_.Mu);
  if (clePrise(mem_.LieuxPerso, l.CompteID, l.Alias)) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto ok = DansLePlafond(mem_.Plafonds.LieuxPerso, NombreDuCompte(mem_.LieuxPerso, l.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  // Last of the three checks because it changes the account's count: a refusal coming after it
  // would leave bytes counted for a place that was never stored.
  if (auto ok = mem_.Textes.Ajuster(l.CompteID, TexteDe(stocke)); !ok) { return std::unexpected(ok.error()); }
  stocke.CreeLe = std::chrono::system_clock::now();
  mem_.LieuxPerso.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::vector<LieuPerso>, Erreur> CarnetsMemoire::LieuxPersoDuCompte(const Contexte&,
                                                                                 const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  return duCompte(mem_.LieuxPerso, compteID);
}

std::expected<DebutDeListe<LieuPerso>, Erreur> CarnetsMemoire::DebutLieuxPersoDuCompte(const Contexte&,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return debutDuCompte(mem_.LieuxPerso, compteID, b);
}

std::expected<std::vector<LieuPerso>, Erreur> CarnetsMemoire::LieuxPersoParIDs(const Contexte&,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return parIDs(mem_.LieuxPerso, ids, b);
}

std::expected<std::optional<LieuPerso>, Erreur> CarnetsMemoire::LieuPersoParID(const Contexte&,
                                                                               const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return parID(mem_.LieuxPerso, id);
}

std::expected<void, Erreur> CarnetsMemoire::RenommerLieuPerso(const Contexte&, const std::string& id,
                                                              const std::string& alias) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.LieuxPerso.find(id);
  // An unknown id is a success without effect, not an error.
  if (it == mem_.LieuxPerso.end()) { return {}; }
  if (clePrise(mem_.LieuxPerso, it->second.CompteID, alias, id)) { return std::unexpected(Erreur(ErrNomPris)); }
  // The count receives the difference, not the new size, with the new alias standing for the whole
  // new text: a record counted at 12 bytes that takes an alias of 9 gives -3.
  const std::int64_t delta = OctetsDeTexte({alias}) - TexteDe(it->second);
  // The alias is written only once the count has accepted the change, so a refused renaming keeps
  // the old name.
  if (auto ok = mem_.Textes.Ajuster(it->second.CompteID, delta); !ok) { return ok; }
  it->second.Alias = alias;
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::SupprimerLieuPerso(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // The sheets keep their time of last replacement: only PostgreSQL stamps the detachment.
  for (auto& [video, q] : mem_.Qualifications) {
    // Nothing leads from a place to its sheets, so all of them are scanned. Without this step a
    // sheet would keep the id of a place that is no longer in the table.
    if (q.LieuPersoID == id) { q.LieuPersoID.clear(); }
  }
  // The bytes are given back only when the place is found, so deleting the same id twice lowers
  // the count once.
  if (auto l = mem_.LieuxPerso.find(id); l != mem_.LieuxPerso.end()) {
    (void)mem_.Textes.Ajuster(l->second.CompteID, -TexteDe(l->second));
    mem_.LieuxPerso.erase(l);
  }
  return {};
}

std::expected<Evenement, Erreur> CarnetsMemoire::CreerEvenement(const Contexte&, const Evenement& e) {
  Evenement stocke{.ID = NouvelUUID(), .CompteID = e.CompteID, .Nom = e.Nom, .DebutLe = e.DebutLe, .FinLe = e.FinLe};
  std::lock_guard verrou(mem_.Mu);
  // The name is compared with the account's events only: a place and an event of one account may
  // bear the same name.
  if (clePrise(mem_.Evenements, e.CompteID, e.Nom)) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto ok = DansLePlafond(mem_.Plafonds.Evenements, NombreDuCompte(mem_.Evenements, e.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  // As for places, the count moves after the other checks and before the insertion.
  if (auto ok = mem_.Textes.Ajuster(e.CompteID, TexteDe(stocke)); !ok) { return std::unexpected(ok.error()); }
  stocke.CreeLe = std::chrono::system_clock::now();
  mem_.Evenements.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::vector<Evenement>, Erreur> CarnetsMemoire::EvenementsDuCompte(const Contexte&,
                                                                                 const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  return duCompte(mem_.Evenements, compteID);
}

std::expected<DebutDeListe<Evenement>, Erreur> CarnetsMemoire::DebutEvenementsDuCompte(const Contexte&,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return debutDuCompte(mem_.Evenements, compteID, b);
}

std::expected<std::vector<Evenement>, Erreur> CarnetsMemoire::EvenementsParIDs(const Contexte&,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return parIDs(mem_.Evenements, ids, b);
}

std::expected<std::optional<Evenement>, Erreur> CarnetsMemoire::EvenementParID(const Contexte&,
                                                                               const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return parID(mem_.Evenements, id);
}

std::expected<void, Erreur> CarnetsMemoire::MajEvenement(const Contexte&, const Evenement& e) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Evenements.find(e.ID);
  if (it == mem_.Evenements.end()) { return {}; }
  // The account is read from the stored event, not from `e`, and the event's own id is left out so
  // that changing only its dates does not end in ErrNomPris.
  if (clePrise(mem_.Evenements, it->second.CompteID, e.Nom, e.ID)) { return std::unexpected(Erreur(ErrNomPris)); }
  // The incoming event's text is weighed against the stored one, which must therefore still hold
  // its old name at this point.
  if (auto ok = mem_.Textes.Ajuster(it->second.CompteID, TexteDe(e) - TexteDe(it->second)); !ok) { return ok; }
  // Only these three fields change: the id, the account and the creation time keep their stored
  // values.
  it->second.Nom = e.Nom;
  it->second.DebutLe = e.DebutLe;
  it->second.FinLe = e.FinLe;
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::SupprimerEvenement(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  for (auto& [video, q] : mem_.Qualifications) {
    // The sheets stay and only lose their link to the event; an empty id stands for no event.
    if (q.EvenementID == id) { q.EvenementID.clear(); }
  }
  // An unknown event skips this block, and the call still succeeds.
  if (auto e = mem_.Evenements.find(id); e != mem_.Evenements.end()) {
    (void)mem_.Textes.Ajuster(e->second.CompteID, -TexteDe(e->second));
    mem_.Evenements.erase(e);
  }
  return {};
}

namespace {

// How many of the account's sheets carry each tag that `garder` keeps; with the lock held.
template <class Garder>
std::map<std::string, std::int64_t, std::less<>> comptesDesEtiquettes(const EtatMemoire& mem,
                                                                      const std::string& compteID, Garder garder) {
  // The transparent std::less<> lets the map be searched with a std::string_view, without building
  // a string for each lookup.
  std::map<std::string, std::int64_t, std::less<>> comptes;
  for (const auto& [videoID, q] : mem.Qualifications) {
    auto v = mem.Videos.find(videoID);
    // A sheet counts only with a video of the account, as the join of PostgreSQL would keep it.
    if (q.CompteID != compteID || v == mem.Videos.end() || v->second.CompteID != compteID) { continue; }
    for (const std::string& e : q.Etiquettes) {
      // A tag seen for the first time starts from zero: sheets tagged {a, b} and {a} give a = 2
      // and b = 1. A tag that `garder` refuses gets no entry at all.
      if (garder(e)) { ++comptes[e]; }
    }
  }
  return comptes;
}

}  // namespace

std::expected<std::vector<Etiquette>, Erreur> CarnetsMemoire::EtiquettesDuCompte(const Contexte&,
                                                                                 const std::string& compteID) {
  std::map<std::string, std::int64_t, std::less<>> comptes;
  {
    // The lock covers the counting only; the list is built and sorted from the local map, without
    // holding up other calls.
    std::lock_guard verrou(mem_.Mu);
    comptes = comptesDesEtiquettes(mem_, compteID, [](const std::string&) { return true; });
  }
  std::vector<Etiquette> nuage;
  nuage.reserve(comptes.size());
  for (const auto& [libelle, nb] : comptes) { nuage.push_back({.Libelle = libelle, .Nb = nb}); }
  // The map gives label order; a stable sort by count keeps it among equal counts.
  std::stable_sort(nuage.begin(), nuage.end(), [](const Etiquette& a, const Etiquette& b) { return a.Nb > b.Nb; });
  // With a at 1, b at 3 and c at 1, the list reads b, a, c.
  return nuage;
}

std::expected<DebutDeListe<Etiquette>, Erreur> CarnetsMemoire::DebutEtiquettesDuCompte(const Contexte& ctx,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) {
  // The cloud is counted whole to be ordered: its labels are what the list keeps.
  auto nuage = EtiquettesDuCompte(ctx, compteID);
  // EtiquettesDuCompte takes and releases the lock itself, which is why this method takes none.
  if (!nuage) { return std::unexpected(nuage.error()); }
  return DebutDuNuage(std::move(*nuage), b);
}

std::expected<std::vector<Etiquette>, Erreur> CarnetsMemoire::EtiquettesParLibelles(
    const Contexte&, const std::string& compteID, const std::vector<std::string>& libelles, const BornePage& b) {
  // The set holds views on the strings of `libelles`, which outlive it as the caller's argument.
  // It spares a walk through the asked labels for every tag of every sheet.
  const std::set<std::string_view> demandes(libelles.begin(), libelles.end());
  std::map<std::string, std::int64_t, std::less<>> comptes;
  {
    std::lock_guard verrou(mem_.Mu);
    comptes = comptesDesEtiquettes(mem_, compteID, [&](const std::string& e) { return demandes.contains(e); });
  }
  // The counts are taken afresh for each page, so a label may show another number than at the
  // start of the list if sheets changed in between.
  return PageDuNuage(libelles, comptes, b);
}

}  // namespace solo
