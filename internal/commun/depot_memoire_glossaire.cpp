/*
 * Holds the glossary's working list and its publications in memory, under the root's mutex. Terms
 * live in a map by identifier and are copied out sorted by term. Publishing freezes the active
 * ones into a snapshot, stored at the same index as its version row, and the latest publication is
 * read from the back of both lists. Later edits of the working list therefore leave earlier
 * snapshots unchanged.
 */
#include "internal/commun/depot_memoire.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/utf8.hpp"

namespace commun {

namespace {

// By the raw bytes of the term, where PostgreSQL orders by its recall key.
bool ordreTerme(const TermeGlossaire& a, const TermeGlossaire& b) {
  // The identifier breaks ties, so the order does not depend on how std::sort places equal terms.
  return std::tie(a.Terme, a.ID) < std::tie(b.Terme, b.ID);
}

}  // namespace

std::expected<std::vector<TermeGlossaire>, Erreur> VocabulaireMemoire::TermesGlossaire(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<TermeGlossaire> termes;
  termes.reserve(mem_.TermesGlossaire.size());
  for (const auto& [id, t] : mem_.TermesGlossaire) { termes.push_back(t); }
  std::sort(termes.begin(), termes.end(), ordreTerme);
  return termes;
}

std::expected<TermeGlossaire, Erreur> VocabulaireMemoire::AjouterTermeGlossaire(const Contexte&,
                                                                                const TermeGlossaire& t) {
  std::lock_guard verrou(mem_.Mu);
  // Both sides are folded before comparing, so "Salsa" is refused when "salsa" is stored, even
  // switched off. The scan and the insertion share one lock, so two concurrent additions cannot
  // both pass.
  const std::string replie = MinusculesUTF8(t.Terme);
  for (const auto& [id, existant] : mem_.TermesGlossaire) {
    if (MinusculesUTF8(existant.Terme) == replie) { return std::unexpected(Erreur(ErrTermeExiste)); }
  }
  TermeGlossaire stocke{.ID = NouvelUUID(), .Terme = t.Terme, .Danse = t.Danse, .Actif = true,
                        .CreeLe = std::chrono::system_clock::now()};
  mem_.TermesGlossaire.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<bool, Erreur> VocabulaireMemoire::ActiverTermeGlossaire(const Contexte&, const std::string& id,
                                                                      bool actif) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.TermesGlossaire.find(id);
  // False means an unknown identifier, not an unchanged flag: switching on an active term returns
  // true.
  if (it == mem_.TermesGlossaire.end()) { return false; }
  it->second.Actif = actif;
  return true;
}

std::expected<VersionGlossaire, Erreur> VocabulaireMemoire::PublierGlossaire(const Contexte&,
                                                                             const std::string& auteur) {
  std::lock_guard verrou(mem_.Mu);
  // With two versions stored and three active terms, this publication becomes number 3 with
  // NbTermes 3, at index 2 of both lists. With no active term it still creates a version, with an
  // empty snapshot.
  std::vector<TermeGlossaire> actifs;
  for (const auto& [id, t] : mem_.TermesGlossaire) {
    if (t.Actif) { actifs.push_back(t); }
  }
  std::sort(actifs.begin(), actifs.end(), ordreTerme);
  std::vector<TermePublie> photo;
  photo.reserve(actifs.size());
  for (const TermeGlossaire& t : actifs) { photo.push_back({t.Terme, t.Danse}); }
  // Numbered under the lock: publications follow one another.
  const VersionGlossaire v{.Numero = static_cast<std::int64_t>(mem_.VersionsGlossaire.size()) + 1,
                           .PublieLe = std::chrono::system_clock::now(), .PubliePar = auteur,
                           .NbTermes = static_cast<std::int64_t>(photo.size())};
  // Room is made first, so that the two lists always grow together: the n-th snapshot stays the
  // n-th publication's.
  VersionGlossaire stockee = v;
  mem_.PhotosGlossaire.reserve(mem_.PhotosGlossaire.size() + 1);
  mem_.VersionsGlossaire.reserve(mem_.VersionsGlossaire.size() + 1);
  // Capacity is already there and the elements are moved, so neither push_back can throw and leave
  // one list longer than the other.
  mem_.PhotosGlossaire.push_back(std::move(photo));
  mem_.VersionsGlossaire.push_back(std::move(stockee));
  return v;
}

std::expected<std::optional<PublicationGlossaire>, Erreur> VocabulaireMemoire::GlossairePublie(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  if (mem_.VersionsGlossaire.empty()) { return std::nullopt; }
  // Both parts are copied while the lock is held, so the result stays valid after later
  // publications.
  return PublicationGlossaire{mem_.VersionsGlossaire.back(), mem_.PhotosGlossaire.back()};
}

std::expected<std::vector<VersionGlossaire>, Erreur> VocabulaireMemoire::VersionsGlossaire(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  return mem_.VersionsGlossaire;
}

}  // namespace commun
