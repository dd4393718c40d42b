/*
 * Keeps cards, trainings, their sessions and each session's lot of cards in memory, under the
 * single mutex mem_.Mu. Cards and trainings live in per-account tables: a change takes a copy of
 * the record, edits it and puts it back with Poser. Sessions and lots sit in plain maps and are
 * edited in place. Creating a card or a training, or importing cards, first passes the count
 * ceiling and then the account's text total, and stores nothing until both accept.
 * PoserResultatSeance is where the parts meet, as one answer updates the card, the lot and the
 * session together.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/socle/identifiants.hpp"

namespace solo {

namespace {

// The state's own clock when one is set, the system clock otherwise. Callers here hold the lock
// when they ask.
Instant maintenant(const EtatMemoire& mem) { return mem.Horloge ? mem.Horloge() : std::chrono::system_clock::now(); }

// Returns a copy, so the caller can go on using it after the lock is released.
template <class E>
std::optional<E> parID(const std::map<std::string, E>& entrees, const std::string& id) {
  auto it = entrees.find(id);
  if (it == entrees.end()) { return std::nullopt; }
  return it->second;
}

// Oldest first, the id settling equal instants, as on PostgreSQL.
template <class E>
bool plusAncien(const E& a, const E& b) {
  return a.CreeLe != b.CreeLe ? a.CreeLe < b.CreeLe : a.ID < b.ID;
}

template <class E>
void trier(std::vector<E>& lus) {
  std::sort(lus.begin(), lus.end(), plusAncien<E>);
}

// The account's list: its version taken under the one mutex, copied and sorted once it is let go.
// The account may hold thousands of records, and every other request of every account waits on
// that mutex meanwhile.
template <class E>
std::vector<E> duCompte(std::mutex& mu, TableParCompte<E>& table, const std::string& compteID) {
  // Declared outside the locked block so that it outlives the lock. Reading it afterwards relies
  // on stored records not being edited in place, which is why updates in these tables go through
  // Copie and then Poser.
  typename TableParCompte<E>::Version version;
  {
    std::lock_guard verrou(mu);
    version = table.DuCompte(compteID);
  }
  std::vector<E> lus = TableParCompte<E>::Copies(version);
  trier(lus);
  return lus;
}

// The start of the account's list in duCompte's order, with the lock held. Only pointers are sorted:
// no record is copied but the first page's.
template <class E>
DebutDeListe<E> debutDuCompte(TableParCompte<E>& table, const std::string& compteID, const BornePage& borne) {
  // Held until the function returns, because the raw pointers in ordre point at records this
  // version keeps.
  const typename TableParCompte<E>::Version version = table.DuCompte(compteID);
  std::vector<const E*> ordre;
  ordre.reserve(version->size());
  for (const auto& e : *version) { ordre.push_back(e.get()); }
  std::sort(ordre.begin(), ordre.end(), [](const E* a, const E* b) { return plusAncien(*a, *b); });
  std::vector<std::string> ids;
  ids.reserve(ordre.size());
  for (const E* e : ordre) { ids.push_back(e->ID); }
  // Records are looked up by id in the live table, so the caller's lock must cover this call too.
  // The second function gives the text size of a record, for the bound on the page.
  return DebutEnMemoire<E>(
      std::move(ids), borne, [&](const std::string& id) { return table.Trouver(id); },
      [](const E& e) { return TexteDe(e); });
}

// Serves the records for ids the caller already has, with the same lookup and size measure as
// debutDuCompte. The caller must hold the lock.
template <class E>
std::vector<E> pageDuCompte(const TableParCompte<E>& table, const std::vector<std::string>& ids,
                            const BornePage& borne) {
  return PageEnMemoire<E>(
      ids, borne, [&](const std::string& id) { return table.Trouver(id); }, [](const E& e) { return TexteDe(e); });
}

}  // namespace

std::expected<Carte, Erreur> CarnetsMemoire::CreerCarte(const Contexte&, const Carte& c) {
  // Only the named fields are taken from the request; the id, box and status are set here whatever
  // the caller sent. A difficulty of 0 means not given and becomes 2, while 1 or 3 would be kept.
  Carte stockee{.ID = NouvelUUID(), .CompteID = c.CompteID, .VideoRef = c.VideoRef, .T = c.T, .Label = c.Label,
                .Difficulte = c.Difficulte == 0 ? 2 : c.Difficulte, .Boite = 1, .Statut = "en_cours"};
  std::lock_guard verrou(mem_.Mu);
  // The count is read under the same lock as the insertion, so two simultaneous creations can't
  // both take the last free place.
  if (auto ok = DansLePlafond(mem_.Plafonds.Cartes, mem_.Cartes.Nombre(c.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  // Last step that can refuse, and it also records the new text in the account's total. It comes
  // after the ceiling so that a card refused there leaves the total unchanged.
  if (auto ok = mem_.Textes.Ajuster(c.CompteID, TexteDe(stockee)); !ok) { return std::unexpected(ok.error()); }
  stockee.CreeLe = maintenant(mem_);
  mem_.Cartes.Poser(stockee);
  return stockee;
}

std::expected<std::optional<Carte>, Erreur> CarnetsMemoire::CarteParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.Cartes.Copie(id);
}

std::expected<std::vector<Carte>, Erreur> CarnetsMemoire::CartesDuCompte(const Contexte&, const std::string& compteID) {
  return duCompte(mem_.Mu, mem_.Cartes, compteID);
}

std::expected<DebutDeListe<Carte>, Erreur> CarnetsMemoire::DebutCartesDuCompte(const Contexte&,
                                                                             const std::string& compteID,
                                                                             const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return debutDuCompte(mem_.Cartes, compteID, borne);
}

std::expected<std::vector<Carte>, Erreur> CarnetsMemoire::CartesParIDs(const Contexte&,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return pageDuCompte(mem_.Cartes, ids, borne);
}

// Changes the box, status, revision count, last session and label only; other fields of the given
// card are ignored. An unknown id is a success that changes nothing.
std::expected<void, Erreur> CarnetsMemoire::MettreAJourCarte(const Contexte&, const Carte& c) {
  std::lock_guard verrou(mem_.Mu);
  // The edits go to a copy, so a refusal of the longer label below leaves the stored card as it
  // was.
  std::optional<Carte> lue = mem_.Cartes.Copie(c.ID);
  if (!lue) { return {}; }
  lue->Boite = c.Boite;
  lue->Statut = c.Statut;
  lue->NbRevisions = c.NbRevisions;
  lue->DerniereSeance = c.DerniereSeance;
  // Only the difference is charged: a label going from 10 to 14 units of text adds 4, and the
  // reverse gives 4 back. It must be computed before the label is overwritten, or the difference
  // would be 0.
  if (auto ok = mem_.Textes.Ajuster(lue->CompteID, OctetsDeTexte({c.Label}) - OctetsDeTexte({lue->Label})); !ok) {
    return ok;
  }
  lue->Label = c.Label;
  mem_.Cartes.Poser(std::move(*lue));
  return {};
}

std::expected<Entrainement, Erreur> CarnetsMemoire::CreerEntrainement(const Contexte&, const Entrainement& e) {
  // The status starts as "active" in the stored spelling "actif", and the session count at its
  // default, even if the request carried other values.
  Entrainement stocke{.ID = NouvelUUID(), .CompteID = e.CompteID, .Nom = e.Nom, .TailleLot = e.TailleLot,
                      .Strategie = e.Strategie, .RatioRevision = e.RatioRevision, .Statut = "actif"};
  std::lock_guard verrou(mem_.Mu);
  // Same sequence as CreerCarte: ceiling, text total, instant, then storage, so that a refusal
  // needs no undoing.
  if (auto ok = DansLePlafond(mem_.Plafonds.Entrainements, mem_.Entrainements.Nombre(e.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = mem_.Textes.Ajuster(e.CompteID, TexteDe(stocke)); !ok) { return std::unexpected(ok.error()); }
  stocke.CreeLe = maintenant(mem_);
  mem_.Entrainements.Poser(stocke);
  return stocke;
}

std::expected<std::optional<Entrainement>, Erreur> CarnetsMemoire::EntrainementParID(const Contexte&,
                                                                                    const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.Entrainements.Copie(id);
}

std::expected<std::vector<Entrainement>, Erreur> CarnetsMemoire::EntrainementsParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return pageDuCompte(mem_.Entrainements, ids, borne);
}

std::expected<std::vector<Entrainement>, Erreur> CarnetsMemoire::EntrainementsDuCompte(const Contexte&,
                                                                                      const std::string& compteID) {
  return duCompte(mem_.Mu, mem_.Entrainements, compteID);
}

std::expected<DebutDeListe<Entrainement>, Erreur> CarnetsMemoire::DebutEntrainementsDuCompte(
    const Contexte&, const std::string& compteID, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return debutDuCompte(mem_.Entrainements, compteID, borne);
}

// Reading, adding one and storing happen under one hold of the lock, so two callers get two
// different numbers, such as 4 and 5. Unlike the updates that ignore an unknown id, this one
// fails, since there would be no number to return.
std::expected<int, Erreur> CarnetsMemoire::IncrementerSeances(const Contexte&, const std::string& entrainementID) {
  std::lock_guard verrou(mem_.Mu);
  std::optional<Entrainement> e = mem_.Entrainements.Copie(entrainementID);
  if (!e) { return std::unexpected(Erreur("entraînement absent")); }
  // The number is kept apart because the record is moved into the table before the return.
  const int n = ++e->NbSeances;
  mem_.Entrainements.Poser(std::move(*e));
  return n;
}

std::expected<SeanceEntrainement, Erreur> CarnetsMemoire::CreerSeance(const Contexte&, const SeanceEntrainement& s) {
  // The session starts with no lot: RemplirLot adds it in a separate call. Only the training and
  // the number come from the caller.
  SeanceEntrainement stockee{
      .ID = NouvelUUID(), .EntrainementID = s.EntrainementID, .Numero = s.Numero, .Statut = "en_cours"};
  std::lock_guard verrou(mem_.Mu);
  stockee.CommenceLe = maintenant(mem_);
  mem_.Seances.emplace(stockee.ID, stockee);
  return stockee;
}

std::expected<std::optional<SeanceEntrainement>, Erreur> CarnetsMemoire::SeanceParID(const Contexte&,
                                                                                    const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  return parID(mem_.Seances, id);
}

std::expected<std::vector<SeanceEntrainement>, Erreur> CarnetsMemoire::SeancesDeLEntrainement(
    const Contexte&, const std::string& entrainementID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<SeanceEntrainement> lues;
  for (const auto& [id, s] : mem_.Seances) {
    if (s.EntrainementID == entrainementID) { lues.push_back(s); }
  }
  // The map is walked in the order of its random ids, so the sort is what restores the order of
  // the sessions.
  std::sort(lues.begin(), lues.end(), [](const auto& a, const auto& b) { return a.Numero < b.Numero; });
  return lues;
}

// Sets the position to the given value, whereas PoserResultatSeance moves it by one. The last
// argument has no effect in this store, and an unknown session is ignored.
std::expected<void, Erreur> CarnetsMemoire::MettreAJourSeance(const Contexte&, const std::string& seanceID,
                                                              const std::string& statut, int position, bool) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Seances.find(seanceID);
  if (it == mem_.Seances.end()) { return {}; }
  it->second.Statut = statut;
  it->second.Position = position;
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::RemplirLot(const Contexte&, const std::string& seanceID,
                                                       const std::vector<std::string>& carteIDs) {
  std::vector<LotCarte> lot;
  lot.reserve(carteIDs.size());
  for (std::size_t i = 0; i < carteIDs.size(); ++i) {
    // The rank is the place in the given list, from 0: ids "x", "y" get ranks 0 and 1.
    lot.push_back({.CarteID = carteIDs[i], .Rang = static_cast<int>(i)});
  }
  std::lock_guard verrou(mem_.Mu);
  // Replaces the whole lot, so results already recorded for the session are dropped with the old
  // one.
  mem_.Lots[seanceID] = std::move(lot);
  return {};
}

std::expected<std::vector<LotCarte>, Erreur> CarnetsMemoire::LotDeSeance(const Contexte&,
                                                                         const std::string& seanceID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Lots.find(seanceID);
  // A session without a lot reads as an empty list, not as an error.
  if (it == mem_.Lots.end()) { return std::vector<LotCarte>{}; }
  return it->second;
}

// Writes the result in the lot alone, leaving the card and the session untouched;
// PoserResultatSeance does all three. An unknown session, or a card that is not in the lot, is
// ignored.
std::expected<void, Erreur> CarnetsMemoire::EnregistrerResultat(const Contexte&, const std::string& seanceID,
                                                                const std::string& carteID,
                                                                const std::string& resultat) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Lots.find(seanceID);
  if (it == mem_.Lots.end()) { return {}; }
  for (LotCarte& l : it->second) {
    if (l.CarteID == carteID) { l.Resultat = resultat; }
  }
  return {};
}

// Applies one answer to the card, the lot and the session under a single hold of the lock, so no
// reader sees the card moved on without the session's position.
std::expected<ResultatPose, Erreur> CarnetsMemoire::PoserResultatSeance(const Contexte&, const std::string& seanceID,
                                                                        const std::string& carteID,
                                                                        const std::string& resultat) {
  std::lock_guard verrou(mem_.Mu);
  auto s = mem_.Seances.find(seanceID);
  const Carte* c = mem_.Cartes.Trouver(carteID);
  // Both lookups and the status are checked before the first write, so a refused answer changes
  // nothing.
  if (s == mem_.Seances.end() || c == nullptr) {
    return std::unexpected(Erreur("séance ou carte absente"));
  }
  if (s->second.Statut == "terminee") { return std::unexpected(Erreur(ErrSeanceTerminee)); }
  // The new state is worked out in full from the stored card before Poser replaces it; the pointer
  // c should not be used after that replacement.
  Carte posee = AppliquerResultat(*c, resultat, s->second.Numero);
  mem_.Cartes.Poser(posee);
  // The lot is optional here: without one, the card and the session still advance.
  if (auto lot = mem_.Lots.find(seanceID); lot != mem_.Lots.end()) {
    for (LotCarte& l : lot->second) {
      if (l.CarteID == carteID) { l.Resultat = resultat; }
    }
  }
  // A session in another state, such as a paused one, is running again once an answer arrives. The
  // position goes up by one for each accepted answer, for example from 3 to 4, and the new value
  // is returned with the card.
  s->second.Statut = "en_cours";
  ++s->second.Position;
  return ResultatPose{std::move(posee), s->second.Position};
}

// Changes the status and keeps the position, then returns the session as it now stands. An unknown
// id gives an empty optional, so the caller can tell it from a success. The last argument has no
// effect here.
std::expected<std::optional<SeanceEntrainement>, Erreur> CarnetsMemoire::MarquerSeance(const Contexte&,
                                                                                      const std::string& seanceID,
                                                                                      const std::string& statut,
                                                                                      bool) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Seances.find(seanceID);
  if (it == mem_.Seances.end()) { return std::optional<SeanceEntrainement>(); }
  it->second.Statut = statut;
  return std::optional<SeanceEntrainement>(it->second);
}

std::expected<BilanImport, Erreur> CarnetsMemoire::ImporterCartes(const Contexte&, const std::string& compteID,
                                                                  const std::vector<CarteImportee>& entrees) {
  // Held for the whole import, because the plan, the count and the text difference all describe
  // the account as it was read here.
  std::lock_guard verrou(mem_.Mu);
  std::vector<Carte> existantes = TableParCompte<Carte>::Copies(mem_.Cartes.DuCompte(compteID));
  // Planning from the same oldest-first order as the listings keeps the outcome independent of the
  // table's internal order.
  trier(existantes);
  // Counted now, since the list is moved into the planner on the next step.
  const auto deja = std::ssize(existantes);
  PlanImport plan = PlanifierImport(std::move(existantes), entrees, compteID);
  // Refused whole: an import that only updates is never refused, whatever the count.
  if (!plan.Creations.empty()) {
    // All the creations are tested together with the cards already held: with 95 stored and 6 to
    // create, the ceiling is asked about both numbers at once.
    if (auto ok = DansLePlafond(mem_.Plafonds.Cartes, deja, std::ssize(plan.Creations)); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // Built aside first: nothing of the plan is in the state before all of it is ready. One instant
  // for the whole import, as in PostgreSQL's transaction.
  std::int64_t delta = TexteDe(plan.Creations);
  // An update counts only for what it changes. Creations worth 40 and one update going from 10 to
  // 7 give 40 - 3 = 37. The stored cards must still be the old ones at this point.
  for (const Carte& c : plan.MisesAJour) {
    delta += TexteDe(c) - TexteDe(mem_.Cartes.Copie(c.ID).value_or(Carte{}));
  }
  // One adjustment for the whole import, and the last point where it can be refused; the table has
  // not been touched yet.
  if (auto ok = mem_.Textes.Ajuster(compteID, delta); !ok) { return std::unexpected(ok.error()); }
  const Instant t = maintenant(mem_);
  std::vector<Carte> creees = std::move(plan.Creations);
  for (Carte& c : creees) {
    // The plan's creations get their ids here, while the updates keep theirs and so replace the
    // stored cards.
    c.ID = NouvelUUID();
    c.CreeLe = t;
  }
  for (Carte& c : creees) { mem_.Cartes.Poser(std::move(c)); }
  for (Carte& c : plan.MisesAJour) { mem_.Cartes.Poser(std::move(c)); }
  return plan.Bilan;
}

}  // namespace solo
