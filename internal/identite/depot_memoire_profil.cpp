#include "internal/identite/depot_memoire.hpp"

namespace identite {

// Profiles hold only values (their lists included), so a copy in or out is a deep copy: a caller
// never holds a reference into the state.
std::expected<std::optional<Profil>, Erreur> ComptesMemoire::ProfilDuCompte(const Contexte&,
                                                                           const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Profils.find(compteID);
  if (it == mem_.Profils.end()) { return std::nullopt; }
  return it->second;
}

std::expected<void, Erreur> ComptesMemoire::RemplacerProfil(const Contexte&, const Profil& p) {
  Profil copie = p;  // built before the lock: a throw leaves the previous profile whole
  std::lock_guard verrou(mem_.Mu);
  auto avant = mem_.Profils.find(p.CompteID);
  const std::int64_t ancien = avant == mem_.Profils.end() ? 0 : TexteDe(avant->second);
  if (auto ok = mem_.Textes.Ajuster(p.CompteID, TexteDe(copie) - ancien); !ok) { return ok; }
  mem_.Profils.insert_or_assign(p.CompteID, std::move(copie));
  return {};
}

std::int64_t TexteDe(const Profil& p) {
  std::int64_t n = OctetsDeTexte({p.Presentation, p.Genre});
  for (const ProfilZone& z : p.Zones) { n += OctetsDeTexte({z.Libelle, z.Quartier}); }
  for (const ProfilDanse& d : p.Danses) { n += OctetsDeTexte({d.Danse, d.Ecoles}); }
  for (const std::string& m : p.Materiel) { n += OctetsDeTexte({m}); }
  return n;
}

}  // namespace identite
