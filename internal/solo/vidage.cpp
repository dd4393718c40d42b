#include "internal/solo/orphelins.hpp"

#include <algorithm>
#include <unordered_set>

#include "internal/socle/journal.hpp"
#include "internal/solo/stockage.hpp"

namespace solo {

namespace {

constexpr std::string_view kRefus = "le magasin a refusé le retrait : ";

std::string sansMagasin(const std::string& occasion) { return "magasin non configuré au moment de " + occasion; }

std::expected<void, Erreur> noter(const Contexte& ctx, JournalDesOrphelins& journal, const std::string& cle,
                                  const std::string& raison) {
  Journal("⚠ objet {} non retiré ({}) — noté pour purge", cle, raison);
  return journal.NoterObjetOrphelin(ctx, cle, raison);
}

std::expected<void, Erreur> noterLePrefixe(const Contexte& ctx, JournalDesOrphelins& journal,
                                           const std::string& prefixe, const std::string& raison) {
  Journal("⚠ objets sous {} non tous retirés ({}) — préfixe noté pour purge", prefixe, raison);
  return journal.NoterPrefixeOrphelin(ctx, prefixe, raison);
}

// One batch; false when the call failed, which ends the removal.
bool retirerLeLot(const Contexte& ctx, MagasinObjets& m, std::vector<std::string>& lot, BilanDuPrefixe& bilan) {
  if (lot.empty()) { return true; }
  auto gardees = m.RetirerLot(ctx, lot);
  if (!gardees) {
    bilan.Interruption = gardees.error();
    return false;
  }
  bilan.Retirees += static_cast<std::int64_t>(lot.size() - gardees->size());
  for (RetraitRefuse& g : *gardees) { bilan.Gardees.push_back(std::move(g)); }
  lot.clear();
  return true;
}

}  // namespace

std::string PrefixeDuCompte(std::string_view compteID) { return "u/" + std::string(compteID) + "/"; }

std::string PrefixeDeLaVideo(std::string_view compteID, std::string_view videoID) {
  return PrefixeDuCompte(compteID) + std::string(videoID) + "/";
}

BilanDuPrefixe RetirerSousPrefixe(const Contexte& ctx, MagasinObjets& magasin, const std::string& prefixe,
                                  const std::vector<std::string>& enPlus) {
  BilanDuPrefixe bilan;
  std::unordered_set<std::string> restants(enPlus.begin(), enPlus.end());
  std::string suite;
  do {
    auto page = magasin.ListerPrefixe(ctx, prefixe, suite);
    if (!page) {
      bilan.Interruption = page.error();
      return bilan;
    }
    for (const std::string& k : page->Cles) { restants.erase(k); }
    // Each page is removed before the next is asked for: the next one starts after its last key,
    // whatever became of the keys before it.
    if (!retirerLeLot(ctx, magasin, page->Cles, bilan)) { return bilan; }
    suite = std::move(page->Suite);
  } while (!suite.empty());
  std::vector<std::string> lot;
  for (const std::string& k : enPlus) {
    if (!restants.contains(k)) { continue; }
    restants.erase(k);
    lot.push_back(k);
    if (lot.size() == ClesParLot && !retirerLeLot(ctx, magasin, lot, bilan)) { return bilan; }
  }
  retirerLeLot(ctx, magasin, lot, bilan);
  return bilan;
}

std::expected<void, Erreur> ViderLePrefixe(const Contexte& ctx, const std::string& occasion, const std::string& prefixe,
                                           const std::vector<std::string>& enPlus, MagasinObjets* magasin,
                                           JournalDesOrphelins& journal) {
  if (magasin == nullptr) {
    // Without a store the promise to remove still holds: the journal keeps it for the purge, which
    // lists the prefix once a store answers.
    const std::string raison = sansMagasin(occasion);
    if (auto note = noterLePrefixe(ctx, journal, prefixe, raison); !note) { return note; }
    for (const std::string& k : enPlus) {
      if (k.starts_with(prefixe)) { continue; }
      if (auto note = noter(ctx, journal, k, raison); !note) { return note; }
    }
    return {};
  }
  const BilanDuPrefixe bilan = RetirerSousPrefixe(ctx, *magasin, prefixe, enPlus);
  for (const RetraitRefuse& g : bilan.Gardees) {
    if (auto note = noter(ctx, journal, g.Cle, std::string(kRefus) + g.Motif); !note) { return note; }
  }
  if (bilan.Interruption) {
    // What is left is not known: the purge lists the prefix again. The keys outside it that were
    // not reached are noted one by one.
    const std::string raison = std::string(kRefus) + bilan.Interruption->Message();
    if (auto note = noterLePrefixe(ctx, journal, prefixe, raison); !note) { return note; }
    for (const std::string& k : enPlus) {
      if (k.starts_with(prefixe)) { continue; }
      if (auto note = noter(ctx, journal, k, raison); !note) { return note; }
    }
  }
  return {};
}

std::expected<void, Erreur> ViderDuMagasin(const Contexte& ctx, const std::string& occasion, const video::Video& v,
                                           const std::optional<std::vector<std::string>>& signees,
                                           MagasinObjets* magasin, JournalDesOrphelins& journal) {
  if (!signees) {
    // Recorded before its keys were kept: what its lanes held is what the store lists under it.
    return ViderLePrefixe(ctx, occasion, PrefixeDeLaVideo(v.CompteID, v.ID), video::ClesDansLeMagasin(v), magasin,
                          journal);
  }
  const std::vector<std::string> cles = ClesAVider(v, *signees);
  if (cles.empty()) { return {}; }
  std::vector<RetraitRefuse> gardees;
  if (magasin == nullptr) {
    for (const std::string& k : cles) { gardees.push_back({.Cle = k, .Motif = sansMagasin(occasion)}); }
  } else if (auto lot = magasin->RetirerLot(ctx, cles); !lot) {
    for (const std::string& k : cles) {
      gardees.push_back({.Cle = k, .Motif = std::string(kRefus) + lot.error().Message()});
    }
  } else {
    for (RetraitRefuse& g : *lot) {
      gardees.push_back({.Cle = std::move(g.Cle), .Motif = std::string(kRefus) + g.Motif});
    }
  }
  for (const RetraitRefuse& g : gardees) {
    if (auto note = noter(ctx, journal, g.Cle, g.Motif); !note) { return note; }
  }
  return {};
}

}  // namespace solo
