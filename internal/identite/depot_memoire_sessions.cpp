/*
 * Holds sessions in memory, keyed by the digest of their token, and answers two kinds of caller. A
 * request arrives with a digest: sessionVivante finds the live session, refreshes its last-seen
 * time, and the result is copied out. An account's own view goes by compteID and session ID
 * instead: vivantesDansLOrdre filters and sorts, then whole lists or pages are built from it.
 * Expired sessions are passed over by these reads but stay in the map until a deletion names them.
 * The pointers that the helpers return hold only while the caller keeps the lock.
 */
#include "internal/identite/depot_memoire.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ranges>

#include "internal/socle/identifiants.hpp"

namespace identite {

std::expected<void, Erreur> ComptesMemoire::CreerSession(const Contexte&, const Session& s) {
  std::lock_guard verrou(mem_.Mu);
  Session stockee = s;
  const Instant maintenant = Maintenant();
  // ID and CreeLe are filled in only when the caller left them empty, whereas DernierVu is
  // overwritten whatever it held.
  if (stockee.ID.empty()) { stockee.ID = NouvelUUID(); }
  if (stockee.CreeLe == Instant{}) { stockee.CreeLe = maintenant; }
  stockee.DernierVu = maintenant;
  // The move is just a cast until the assignment runs, so the subscript still reads an intact
  // JetonHash as its key. A session already stored under the same digest is replaced.
  mem_.Sessions[stockee.JetonHash] = std::move(stockee);
  return {};
}

namespace {

// Live while the expiry is strictly ahead: at the expiry instant itself the session is over. Called
// under the store's lock.
Session* sessionVivante(EtatMemoire& mem, const std::string& hash, Instant maintenant) {
  auto it = mem.Sessions.find(hash);
  if (it == mem.Sessions.end() || !(it->second.ExpireLe > maintenant)) { return nullptr; }
  // DernierVu moves only once it is more than PeriodeDernierVu old, so requests in quick
  // succession leave the record as it is; an age of exactly that period does not move it.
  if (maintenant - it->second.DernierVu > PeriodeDernierVu) { it->second.DernierVu = maintenant; }
  return &it->second;
}

}  // namespace

std::expected<std::optional<Session>, Erreur> ComptesMemoire::SessionParJeton(const Contexte&,
                                                                              const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  const Session* s = sessionVivante(mem_, hash, Maintenant());
  if (s == nullptr) { return std::nullopt; }
  // The copy is made while the lock is held, so the caller's session is unaffected by later
  // changes to the map.
  return *s;
}

std::expected<std::optional<CompteEnSession>, Erreur> ComptesMemoire::CompteDeSession(const Contexte&,
                                                                                     const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  const Session* s = sessionVivante(mem_, hash, Maintenant());
  if (s == nullptr) { return std::nullopt; }
  auto c = mem_.Comptes.find(s->CompteID);
  // A live session whose account is gone counts as no session at all.
  if (c == mem_.Comptes.end()) { return std::nullopt; }
  return CompteEnSession{.Session = *s, .Compte = c->second};
}

std::expected<void, Erreur> ComptesMemoire::SupprimerSession(const Contexte&, const std::string& hash) {
  std::lock_guard verrou(mem_.Mu);
  mem_.Sessions.erase(hash);
  return {};
}

}  // namespace identite

namespace identite {

namespace {

// The account's live sessions, newest opening first, equal instants by identifier; under the lock.
std::vector<const Session*> vivantesDansLOrdre(const EtatMemoire& mem, const std::string& compteID,
                                               Instant maintenant) {
  std::vector<const Session*> vivantes;
  for (const auto& [hash, s] : mem.Sessions) {
    if (s.CompteID == compteID && s.ExpireLe > maintenant) { vivantes.push_back(&s); }
  }
  // The ID breaks ties so that the order is total: two sessions opened at the same instant keep
  // the same places from one call to the next, whatever the map's own order.
  std::sort(vivantes.begin(), vivantes.end(), [](const Session* a, const Session* b) {
    return a->CreeLe != b->CreeLe ? a->CreeLe > b->CreeLe : a->ID < b->ID;
  });
  return vivantes;
}

std::int64_t texteDeLaSession(const Session& s) { return static_cast<std::int64_t>(s.Appareil.size()); }

}  // namespace

std::expected<std::vector<Session>, Erreur> ComptesMemoire::SessionsDuCompte(const Contexte&,
                                                                            const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Session> vivantes;
  for (const Session* s : vivantesDansLOrdre(mem_, compteID, Maintenant())) { vivantes.push_back(*s); }
  return vivantes;
}

std::expected<DebutDeListe<Session>, Erreur> ComptesMemoire::DebutSessionsDuCompte(const Contexte&,
                                                                                   const std::string& compteID,
                                                                                   const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  const std::vector<const Session*> vivantes = vivantesDansLOrdre(mem_, compteID, Maintenant());
  std::vector<std::string> ids;
  ids.reserve(vivantes.size());
  for (const Session* s : vivantes) { ids.push_back(s->ID); }
  // The records are at hand in the list's order, and the first page is asked for from its head.
  std::size_t suivant = 0;
  // This is a cursor, not a search. With sessions A, B, C, asking for A then B returns both and
  // leaves the cursor on C; asking for C first returns null and leaves it on A. It therefore
  // relies on being asked in the order of ids.
  auto trouver = [&](const std::string& id) -> const Session* {
    return suivant < vivantes.size() && vivantes[suivant]->ID == id ? vivantes[suivant++] : nullptr;
  };
  return DebutEnMemoire<Session>(std::move(ids), b, trouver, texteDeLaSession);
}

// The state keeps sessions by their digest: one pass over them finds the page's.
std::expected<std::vector<Session>, Erreur> ComptesMemoire::SessionsParIDs(const Contexte&,
                                                                           const std::vector<std::string>& ids,
                                                                           const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  // The view reads the map's values in place, so the lock must last until the page is built.
  const RecordsVoulus voulus(ids, mem_.Sessions | std::views::values, &Session::ID);
  return PageEnMemoire<Session>(ids, b, std::cref(voulus), texteDeLaSession);
}

std::expected<bool, Erreur> ComptesMemoire::SupprimerSessionDuCompte(const Contexte&, const std::string& compteID,
                                                                     const std::string& sessionID) {
  std::lock_guard verrou(mem_.Mu);
  // Both conditions must hold: the ID of another account's session removes nothing and gives
  // false.
  return std::erase_if(mem_.Sessions, [&](const auto& kv) {
           return kv.second.CompteID == compteID && kv.second.ID == sessionID;
         }) > 0;
}

std::expected<std::int64_t, Erreur> ComptesMemoire::SupprimerAutresSessions(const Contexte&,
                                                                            const std::string& compteID,
                                                                            const std::string& hashGarde) {
  std::lock_guard verrou(mem_.Mu);
  // The session to keep is recognised by its map key, the digest. If hashGarde matches none of the
  // account's sessions, they are all removed and counted.
  return static_cast<std::int64_t>(std::erase_if(
      mem_.Sessions, [&](const auto& kv) { return kv.second.CompteID == compteID && kv.first != hashGarde; }));
}

}  // namespace identite
