#include "internal/solo/vidage.hpp"

#include <fmt/format.h>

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

// `cles` in batches of at most ClesParLot: a page may hold more keys than a batch takes when the
// store does not keep its own bound.
bool retirerParLots(const Contexte& ctx, MagasinObjets& m, const std::vector<std::string>& cles,
                    BilanDuPrefixe& bilan) {
  std::vector<std::string> lot;
  for (const std::string& k : cles) {
    lot.push_back(k);
    if (lot.size() == ClesParLot && !retirerLeLot(ctx, m, lot, bilan)) { return false; }
  }
  return retirerLeLot(ctx, m, lot, bilan);
}

// The page's keys under `prefixe`. Another's key there would be removed with this prefix's: it is
// only logged, once per page, and stays.
std::vector<std::string> clesDuPrefixe(std::vector<std::string>& listees, const std::string& prefixe) {
  std::vector<std::string> dedans;
  std::size_t dehors = 0;
  const std::string* premiere = nullptr;
  for (std::string& k : listees) {
    if (k.starts_with(prefixe)) {
      dedans.push_back(std::move(k));
    } else if (dehors++ == 0) {
      premiere = &k;
    }
  }
  if (premiere != nullptr) {
    Journal("⚠ le magasin liste sous {} {} clé(s) hors de ce préfixe, dont {} — laissées là", prefixe, dehors,
            *premiere);
  }
  return dedans;
}

}  // namespace

BilanDuPrefixe RetirerSousPrefixe(const Contexte& ctx, MagasinObjets& magasin, const std::string& prefixe,
                                  const std::vector<std::string>& enPlus) {
  BilanDuPrefixe bilan;
  std::unordered_set<std::string> restants(enPlus.begin(), enPlus.end());
  std::unordered_set<std::string> suitesVues;
  std::string suite;
  for (std::size_t pages = 1;; ++pages) {
    auto page = magasin.ListerPrefixe(ctx, prefixe, suite);
    if (!page) {
      bilan.Interruption = page.error();
      return bilan;
    }
    const std::vector<std::string> cles = clesDuPrefixe(page->Cles, prefixe);
    for (const std::string& k : cles) { restants.erase(k); }
    // Each page is removed before the next is asked for: the next one starts after its last key,
    // whatever became of the keys before it.
    if (!retirerParLots(ctx, magasin, cles, bilan)) { return bilan; }
    if (page->Suite.empty()) { break; }
    // A store that pages in a circle, or on and on, would keep the erasure running for ever.
    if (!suitesVues.insert(page->Suite).second) {
      bilan.Interruption = Erreur(fmt::format("le listage de {} rend une suite déjà donnée", prefixe));
      return bilan;
    }
    if (pages == PagesMaxDuPrefixe) {
      bilan.Interruption = Erreur(
          fmt::format("le listage de {} passe les {} pages qu'un compte peut remplir", prefixe, PagesMaxDuPrefixe));
      return bilan;
    }
    suite = std::move(page->Suite);
  }
  std::vector<std::string> horsListage;
  for (const std::string& k : enPlus) {
    if (restants.erase(k) > 0) { horsListage.push_back(k); }
  }
  retirerParLots(ctx, magasin, horsListage, bilan);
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
