/*
 * Keeps the in-memory journal of objects and prefixes left behind, in the order they were noted.
 * Both noting methods go through noter, which takes the lock itself and admits one entry per key;
 * the other methods lock on their own. A paged reading starts with DebutObjetsOrphelins and goes
 * on with ObjetsOrphelinsParCles, both weighing entries with texteDeLOrphelin.
 */
#include "internal/identite/depot_memoire.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace identite {

namespace {
// The first reason is the one worth keeping: it says what went wrong when the object was left.
void noter(EtatMemoire& mem, ObjetOrphelin o) {
  std::lock_guard verrou(mem.Mu);
  // Only Cle is compared, so an object and a prefix with the same text share one entry, that of
  // whichever came first.
  if (std::ranges::any_of(mem.Orphelins, [&](const ObjetOrphelin& e) { return e.Cle == o.Cle; })) { return; }
  mem.Orphelins.push_back(std::move(o));
}
}  // namespace

std::expected<void, Erreur> ComptesMemoire::NoterObjetOrphelin(const Contexte&, const std::string& cle,
                                                               const std::string& motif) {
  noter(mem_, {.Cle = cle, .Motif = motif, .CreeLe = Maintenant()});
  return {};
}

std::expected<void, Erreur> ComptesMemoire::NoterPrefixeOrphelin(const Contexte&, const std::string& prefixe,
                                                                 const std::string& motif) {
  noter(mem_, {.Cle = prefixe, .Motif = motif, .CreeLe = Maintenant(), .Prefixe = true});
  return {};
}

std::expected<std::vector<ObjetOrphelin>, Erreur> ComptesMemoire::ObjetsOrphelins(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.Orphelins;
}

namespace {
std::int64_t texteDeLOrphelin(const ObjetOrphelin& o) {
  // The page's weight counts the bytes of both strings, not their characters.
  return static_cast<std::int64_t>(o.Cle.size() + o.Motif.size());
}
}  // namespace

std::expected<DebutDeListe<ObjetOrphelin>, Erreur> ComptesMemoire::DebutObjetsOrphelins(const Contexte&,
                                                                                        const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<std::string> cles;
  cles.reserve(mem_.Orphelins.size());
  for (const ObjetOrphelin& o : mem_.Orphelins) { cles.push_back(o.Cle); }
  // Only the first page is looked up: the journal may be long.
  const std::vector<std::string> premieres(
      cles.begin(), cles.begin() + static_cast<std::ptrdiff_t>(std::min(cles.size(), b.Records)));
  // The lookup is built on premieres, a separate copy, because cles itself is moved away in the
  // next statement.
  const RecordsVoulus voulus(premieres, mem_.Orphelins, &ObjetOrphelin::Cle);
  return DebutEnMemoire<ObjetOrphelin>(std::move(cles), b, std::cref(voulus), texteDeLOrphelin);
}

std::expected<std::vector<ObjetOrphelin>, Erreur> ComptesMemoire::ObjetsOrphelinsParCles(
    const Contexte&, const std::vector<std::string>& cles, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  const RecordsVoulus voulus(cles, mem_.Orphelins, &ObjetOrphelin::Cle);
  return PageEnMemoire<ObjetOrphelin>(cles, b, std::cref(voulus), texteDeLOrphelin);
}

std::expected<void, Erreur> ComptesMemoire::SupprimerObjetOrphelin(const Contexte&, const std::string& cle) {
  std::lock_guard verrou(mem_.Mu);
  // An absent key removes nothing and is still a success, so a deletion can be repeated.
  std::erase_if(mem_.Orphelins, [&](const ObjetOrphelin& o) { return o.Cle == cle; });
  return {};
}

}  // namespace identite
