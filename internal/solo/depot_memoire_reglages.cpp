/*
 * Stores an account's settings in memory and works out which apply to a video. A setting is found
 * by its target, that is account, scope, teacher and video together, and not by an id the caller
 * supplies; writing, listing and resolving share the one table under mem_.Mu. Resolving gathers
 * the levels that have a setting, from the most specific to the most general, and leaves the
 * choice to ResoudreCascade.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/parcours.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace solo {

namespace {

// The setting of one scope target, as PostgreSQL's partial unique indexes single it out.
const ReglageExplications* cible(const EtatMemoire& mem, const std::string& compteID, std::string_view portee,
                                 const std::string& profID, const std::string& videoID) {
  // A scan of the table, with the lock held; the pointer leads into the table and holds only as
  // long as the entry stays.
  for (const auto& [id, r] : mem.Reglages) {
    // All four fields must match, so the ones a scope does not use have to be stored as empty
    // strings: a video setting saved with a teacher id would not be found by the cascade.
    if (r.CompteID == compteID && r.Portee == portee && r.ProfID == profID && r.VideoID == videoID) { return &r; }
  }
  return nullptr;
}

}  // namespace

std::expected<void, Erreur> CarnetsMemoire::PoserReglageExplications(const Contexte&, const ReglageExplications& r) {
  std::lock_guard verrou(mem_.Mu);
  const auto maintenant = std::chrono::system_clock::now();
  if (const ReglageExplications* existant = cible(mem_, r.CompteID, r.Portee, r.ProfID, r.VideoID)) {
    ReglageExplications& maj = mem_.Reglages.at(existant->ID);  // keeps its id, as the upsert does
    maj.Saut = r.Saut;
    maj.Vitesse = r.Vitesse;
    maj.VitesseX = r.VitesseX;
    maj.MajLe = maintenant;
    return {};
  }
  ReglageExplications nouveau = r;
  // An id given in r is dropped here as it is on an update, which keeps the stored one.
  nouveau.ID = NouvelUUID();
  nouveau.MajLe = maintenant;
  mem_.Reglages.emplace(nouveau.ID, std::move(nouveau));
  return {};
}

std::expected<std::vector<ReglageExplications>, Erreur> CarnetsMemoire::ReglagesExplicationsDuCompte(
    const Contexte&, const std::string& compteID) {
  std::vector<ReglageExplications> lus;
  {
    std::lock_guard verrou(mem_.Mu);
    for (const auto& [id, r] : mem_.Reglages) {
      if (r.CompteID == compteID) { lus.push_back(r); }
    }
  }
  // "global" < "prof" < "video" in byte order, as the scopes sort on PostgreSQL.
  std::sort(lus.begin(), lus.end(), [](const ReglageExplications& a, const ReglageExplications& b) {
    return a.Portee != b.Portee ? a.Portee < b.Portee : a.ID < b.ID;
  });
  return lus;
}

std::expected<DebutDeListe<ReglageExplications>, Erreur> CarnetsMemoire::DebutReglagesExplicationsDuCompte(
    const Contexte&, const std::string& compteID, const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  // The table is in id order and the sort stable: equal scopes keep it, as above.
  auto ids = IdsDansLOrdre(
      mem_.Reglages, [&](const ReglageExplications& r) { return r.CompteID == compteID; },
      [](const ReglageExplications& a, const ReglageExplications& b) { return a.Portee < b.Portee; });
  return DebutDeLaTable(mem_.Reglages, std::move(ids), borne, SansTexte<ReglageExplications>);
}

std::expected<std::vector<ReglageExplications>, Erreur> CarnetsMemoire::ReglagesExplicationsParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.Reglages, ids, b, SansTexte<ReglageExplications>);
}

std::expected<ReglageEffectif, Erreur> CarnetsMemoire::ReglageExplicationsEffectif(const Contexte&,
                                                                                   const std::string& compteID,
                                                                                   const std::string& videoID) {
  std::vector<NiveauCascade> niveaux;
  std::lock_guard verrou(mem_.Mu);
  if (const ReglageExplications* r = cible(mem_, compteID, "video", "", videoID)) {
    niveaux.push_back({.Origine = "video", .Reglage = *r});
  }
  // In teacher order: trimmed lower-case names byte by byte, then id.
  for (const Prof& p : ProfsDeVideoVerrouille(videoID)) {
    // A teacher without a setting adds no level. With two teachers, one of them set, and a global
    // setting, the list is prof then global.
    if (const ReglageExplications* r = cible(mem_, compteID, "prof", p.ID, "")) {
      niveaux.push_back({.Origine = "prof", .ProfID = p.ID, .ProfNom = p.Nom, .Reglage = *r});
    }
  }
  if (const ReglageExplications* r = cible(mem_, compteID, "global", "", "")) {
    niveaux.push_back({.Origine = "global", .Reglage = *r});
  }
  // The list may be empty when no scope has a setting, and ResoudreCascade is still called.
  return ResoudreCascade(niveaux);
}

}  // namespace solo
