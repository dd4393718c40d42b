#include "internal/identite/depot_memoire.hpp"

#include <algorithm>

namespace identite {

std::expected<void, Erreur> ComptesMemoire::NoterObjetOrphelin(const Contexte&, const std::string& cle,
                                                               const std::string& motif) {
  std::lock_guard verrou(mem_.Mu);
  // The first reason is the one worth keeping: it says what went wrong when the object was left.
  if (std::ranges::any_of(mem_.Orphelins, [&](const ObjetOrphelin& o) { return o.Cle == cle; })) { return {}; }
  mem_.Orphelins.push_back({.Cle = cle, .Motif = motif, .CreeLe = Maintenant()});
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
