#pragma once
// A memory store's records of one kind, by identifier, each account's list of them kept as an
// immutable version shared by pointer. A reader takes the version under the store's lock (a pointer
// copy) and copies the records out of it once the lock is let go; a write of the account makes the
// next version, built by the first reader after it from the records' pointers, never their copies.
// Every member is called with the store's lock held; a Version, once handed out, is read without it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

template <class E>  // a record with its ID and its CompteID
class TableParCompte {
 public:
  // One account's records at one moment, in identifier order; it never changes.
  using Version = std::shared_ptr<const std::vector<std::shared_ptr<const E>>>;

  const E* Trouver(const std::string& id) const {
    auto p = parID_.find(id);
    return p == parID_.end() ? nullptr : p->second.fiche.get();
  }
  std::optional<E> Copie(const std::string& id) const {
    const E* e = Trouver(id);
    if (e == nullptr) { return std::nullopt; }
    return *e;
  }

  // Adds the record, or replaces the one of its identifier (under its new account if it moved).
  void Poser(E e) {
    const std::string id = e.ID;
    const std::string compte = e.CompteID;
    if (auto p = parID_.find(id); p != parID_.end() && p->second.compte != compte) { Effacer(id); }
    auto fiche = std::make_shared<const E>(std::move(e));
    parID_[id] = Place{compte, fiche};
    Liste& d = comptes_[compte];
    d.fiches[id] = std::move(fiche);
    d.version.reset();
  }

  bool Effacer(const std::string& id) {
    auto p = parID_.find(id);
    if (p == parID_.end()) { return false; }
    auto d = comptes_.find(p->second.compte);
    d->second.fiches.erase(id);
    d->second.version.reset();
    if (d->second.fiches.empty()) { comptes_.erase(d); }
    parID_.erase(p);
    return true;
  }

  void EffacerDuCompte(const std::string& compteID) {
    auto d = comptes_.find(compteID);
    if (d == comptes_.end()) { return; }
    for (const auto& [id, e] : d->second.fiches) { parID_.erase(id); }
    comptes_.erase(d);
  }

  // For the list bounds: no scan of the other accounts' records.
  std::int64_t Nombre(const std::string& compteID) const {
    auto d = comptes_.find(compteID);
    return d == comptes_.end() ? 0 : static_cast<std::int64_t>(d->second.fiches.size());
  }

  // The account's current version, built here when a write made the last one stale.
  Version DuCompte(const std::string& compteID) {
    auto d = comptes_.find(compteID);
    if (d == comptes_.end()) { return vide(); }
    if (!d->second.version) {
      auto v = std::make_shared<std::vector<std::shared_ptr<const E>>>();
      v->reserve(d->second.fiches.size());
      for (const auto& [id, e] : d->second.fiches) { v->push_back(e); }
      d->second.version = std::move(v);
    }
    return d->second.version;
  }

  // The records of a version, copied: without the lock.
  static std::vector<E> Copies(const Version& v) {
    std::vector<E> lus;
    lus.reserve(v->size());
    for (const auto& e : *v) { lus.push_back(*e); }
    return lus;
  }

 private:
  struct Liste {
    std::map<std::string, std::shared_ptr<const E>> fiches{};  // by identifier
    Version version{};                                         // empty after each write
  };
  static Version vide() {
    static const Version v = std::make_shared<const std::vector<std::shared_ptr<const E>>>();
    return v;
  }

  // Every record by identifier, with its account: a long list's pages look up hundreds of
  // identifiers under the store's lock, each once, in one hash rather than two ordered searches.
  struct Place {
    std::string compte;
    std::shared_ptr<const E> fiche;
  };
  std::unordered_map<std::string, Place> parID_{};
  std::map<std::string, Liste> comptes_{};
};
