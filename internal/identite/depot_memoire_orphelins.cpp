#include "internal/identite/depot_memoire.hpp"

#include <algorithm>

namespace identite {

namespace {
// The first reason is the one worth keeping: it says what went wrong when the object was left.
void noter(EtatMemoire& mem, ObjetOrphelin o) {
  std::lock_guard verrou(mem.Mu);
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

std::expected<void, Erreur> ComptesMemoire::SupprimerObjetOrphelin(const Contexte&, const std::string& cle) {
  std::lock_guard verrou(mem_.Mu);
  std::erase_if(mem_.Orphelins, [&](const ObjetOrphelin& o) { return o.Cle == cle; });
  return {};
}

}  // namespace identite
