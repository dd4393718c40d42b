/*
 * Keeps full-access grants in a map keyed by grant identifier, held in a state other code can
 * share. Each operation takes the shared mutex before touching the map and hands back copies, so
 * callers hold no reference into it. Reads by address scan the whole map, since the key is the
 * identifier; lists are put in order on the way out. Nothing here returns an error except a grant
 * whose address is already taken.
 */
#include "internal/bornes/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/email.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace bornes {

namespace {
bool avant(const AccesComplet& a, const AccesComplet& b) {
  if (a.AccordeLe != b.AccordeLe) { return a.AccordeLe < b.AccordeLe; }
  return a.Email < b.Email;
}
// What a page counts of a grant: its address and motive.
std::int64_t texteDe(const AccesComplet& a) { return OctetsDeTexte({a.Email, a.Motif}); }
}  // namespace

std::expected<std::vector<AccesComplet>, Erreur> PaliersMemoire::ListerAccesComplet(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<AccesComplet> tous;
  tous.reserve(mem_.AccesComplet.size());
  for (const auto& [id, a] : mem_.AccesComplet) { tous.push_back(a); }
  std::sort(tous.begin(), tous.end(), avant);
  return tous;
}

std::expected<DebutDeListe<AccesComplet>, Erreur> PaliersMemoire::DebutAccesComplet(const Contexte&,
                                                                                    const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDeLaTable(mem_.AccesComplet, b, [](const AccesComplet&) { return true; }, avant, texteDe);
}

std::expected<std::vector<AccesComplet>, Erreur> PaliersMemoire::AccesCompletParIDs(const Contexte&,
                                                                                    const std::vector<std::string>& ids,
                                                                                    const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.AccesComplet, ids, b, texteDe);
}

std::expected<AccesComplet, Erreur> PaliersMemoire::AccorderAccesComplet(const Contexte&, const AccesComplet& a) {
  // Works on a copy so the caller's grant stays as it was; the copy gets its normalised address
  // before the lock is taken, which keeps the critical section short.
  AccesComplet accorde = a;
  accorde.Email = NormaliserEmail(a.Email);
  // Under the one lock the test and the insertion are one step, as the unique index makes them on
  // PostgreSQL.
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, existant] : mem_.AccesComplet) {
    if (NormaliserEmail(existant.Email) == accorde.Email) { return std::unexpected(Erreur(ErrEmailPris)); }
  }
  accorde.ID = NouvelUUID();
  // The clock's epoch, the default value of the field, means no time was given; a time set by the
  // caller is kept.
  if (accorde.AccordeLe == std::chrono::system_clock::time_point{}) {
    accorde.AccordeLe = std::chrono::system_clock::now();
  }
  mem_.AccesComplet[accorde.ID] = accorde;
  return accorde;
}

std::expected<std::optional<AccesComplet>, Erreur> PaliersMemoire::AccesCompletParEmail(const Contexte&,
                                                                                       const std::string& email) {
  const std::string cherche = NormaliserEmail(email);
  std::lock_guard verrou(mem_.Mu);
  for (const auto& [id, a] : mem_.AccesComplet) {
    // The stored address is normalised too, so the match does not depend on how the entry was
    // written. The copy is made before the lock is released.
    if (NormaliserEmail(a.Email) == cherche) { return a; }
  }
  return std::nullopt;
}

std::expected<bool, Erreur> PaliersMemoire::RetirerAccesComplet(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  // Erasing by key removes 0 or 1 entries, so an unknown or already removed identifier gives
  // false, not an error.
  return mem_.AccesComplet.erase(id) > 0;
}

}  // namespace bornes
