#include "plateforme/http/octets_en_attente.hpp"

#include <utility>
#include <vector>

#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

OctetsEnAttente::Part::Part() = default;
OctetsEnAttente::Part::Part(Part&& autre) noexcept : t_(std::move(autre.t_)) {}

OctetsEnAttente::Part& OctetsEnAttente::Part::operator=(Part&& autre) noexcept {
  if (this != &autre) {
    Liberer();
    t_ = std::move(autre.t_);
  }
  return *this;
}

OctetsEnAttente::Part::~Part() { Liberer(); }

std::optional<OctetsEnAttente::Refus> OctetsEnAttente::Part::Ajouter(std::size_t n) {
  if (!t_) { return Refus::Processus; }  // a part taken from no count holds nothing more
  if (auto refus = t_->total->Ajouter(t_->compte.get(), n, t_->ajoutes, t_->forcee)) { return refus; }
  t_->tenus.fetch_add(n, std::memory_order_relaxed);
  t_->ajoutes += n;
  return std::nullopt;
}

void OctetsEnAttente::Part::Rendre(std::size_t n) {
  if (!t_) { return; }
  std::size_t tenus = t_->tenus.load(std::memory_order_relaxed);
  std::size_t rendus = 0;
  do {
    rendus = std::min(n, tenus);
    if (rendus == 0) { return; }
  } while (!t_->tenus.compare_exchange_weak(tenus, tenus - rendus, std::memory_order_relaxed));
  t_->total->Rendre(t_->compte.get(), rendus);
}

std::size_t OctetsEnAttente::Part::Tenus() const { return t_ ? t_->tenus.load(std::memory_order_relaxed) : 0; }

void OctetsEnAttente::Part::Exposer(std::weak_ptr<Evincable> connexion) {
  if (!t_) { return; }
  std::lock_guard verrou(t_->total->mu_);
  t_->connexion = std::move(connexion);
  if (!t_->exposee.exchange(true)) { t_->place = t_->total->exposees_.insert(t_->total->exposees_.end(), t_.get()); }
}

void OctetsEnAttente::Part::Debit(std::size_t octetsParSeconde) {
  if (t_) { t_->debit.store(octetsParSeconde, std::memory_order_relaxed); }
}

void OctetsEnAttente::Part::Liberer() {
  if (!t_) { return; }
  OctetsEnAttente& total = *t_->total;
  if (t_->exposee.load(std::memory_order_acquire)) {
    std::lock_guard verrou(total.mu_);
    if (t_->exposee.exchange(false)) { total.exposees_.erase(t_->place); }
  }
  total.Rendre(t_->compte.get(), t_->tenus.exchange(0, std::memory_order_relaxed));
  // The account's entry may leave the map now: outside any lock of the count.
  t_.reset();
}

std::optional<OctetsEnAttente::Refus> OctetsEnAttente::Essayer(DuCompte* compte, std::size_t n, std::size_t deja) {
  const std::size_t borne = deja + n > kPetite ? maxDesLongues_ : max_;
  // Added, then checked: two answers racing for the last bytes cannot both pass the bound.
  if (tenus_.fetch_add(n, std::memory_order_relaxed) + n > borne) {
    tenus_.fetch_sub(n, std::memory_order_relaxed);
    return Refus::Processus;
  }
  if (compte != nullptr && compte->tenus.fetch_add(n, std::memory_order_relaxed) + n > partDuCompte_) {
    compte->tenus.fetch_sub(n, std::memory_order_relaxed);
    tenus_.fetch_sub(n, std::memory_order_relaxed);
    return Refus::Compte;
  }
  return std::nullopt;
}

std::optional<OctetsEnAttente::Refus> OctetsEnAttente::Ajouter(DuCompte* compte, std::size_t n, std::size_t deja,
                                                               bool forcer) {
  auto refus = Essayer(compte, n, deja);
  if (refus) {
    // What the newcomer lacks, not all it asks for, is what the cut answers must free.
    const std::size_t borne = *refus == Refus::Compte ? partDuCompte_ : deja + n > kPetite ? maxDesLongues_ : max_;
    const std::size_t tenus = *refus == Refus::Compte ? compte->tenus.load(std::memory_order_relaxed) : Tenus();
    if (FaireDeLaPlace(*refus, compte, tenus + n > borne ? tenus + n - borne : n)) { refus = Essayer(compte, n, deja); }
  }
  if (!refus || !forcer) { return refus; }
  tenus_.fetch_add(n, std::memory_order_relaxed);
  if (compte != nullptr) { compte->tenus.fetch_add(n, std::memory_order_relaxed); }
  return std::nullopt;
}

bool OctetsEnAttente::FaireDeLaPlace(Refus plein, const DuCompte* compte, std::size_t n) {
  std::vector<std::shared_ptr<Evincable>> coupees;
  std::size_t liberes = 0;
  {
    std::lock_guard verrou(mu_);
    std::vector<Tenue*> lentes;
    for (Tenue* t : exposees_) {
      const std::size_t d = t->debit.load(std::memory_order_relaxed);
      if (d == kDebitInconnu || d >= kDebitLent) { continue; }
      if (plein == Refus::Compte && t->compte.get() != compte) { continue; }
      lentes.push_back(t);
    }
    // None is cut when all the slow ones together would not make the room.
    std::size_t possibles = 0;
    for (const Tenue* t : lentes) { possibles += t->tenus.load(std::memory_order_relaxed); }
    if (possibles < n) { return false; }
    std::sort(lentes.begin(), lentes.end(), [](const Tenue* a, const Tenue* b) {
      return a->debit.load(std::memory_order_relaxed) < b->debit.load(std::memory_order_relaxed);
    });
    for (Tenue* t : lentes) {
      if (liberes >= n) { break; }
      auto c = t->connexion.lock();
      if (!c) { continue; }
      // Its bytes leave the count now rather than once its loop has closed it: the newcomer's room
      // is there at once, and what the cut answer gives back later is nothing.
      const std::size_t pris = t->tenus.exchange(0, std::memory_order_relaxed);
      Rendre(t->compte.get(), pris);
      liberes += pris;
      exposees_.erase(t->place);
      t->exposee.store(false, std::memory_order_release);
      coupees.push_back(std::move(c));
    }
  }
  if (!coupees.empty()) {
    Journal("http: {} réponse(s) lue(s) trop lentement coupée(s) pour faire de la place ({} octets)", coupees.size(),
            liberes);
  }
  // Out of the lock: a connection that goes here gives its part back, which takes it.
  for (auto& c : coupees) { c->Evincer(); }
  return liberes >= n;
}

void OctetsEnAttente::Rendre(DuCompte* compte, std::size_t n) {
  if (n == 0) { return; }
  if (compte != nullptr) { compte->tenus.fetch_sub(n, std::memory_order_relaxed); }
  tenus_.fetch_sub(n, std::memory_order_relaxed);
}

std::shared_ptr<OctetsEnAttente::DuCompte> OctetsEnAttente::Compte(std::string_view id) {
  std::lock_guard verrou(mu_);
  auto it = comptes_.find(id);
  if (it != comptes_.end()) {
    if (auto c = it->second.lock()) { return c; }
  }
  // The entry leaves the map with its last part, unless a newer entry of the account took its place
  // meanwhile. Never released under `mu_`: every shared pointer to it dies outside this function's lock.
  std::shared_ptr<DuCompte> c(new DuCompte{.id = std::string(id)}, [this](DuCompte* d) {
    {
      std::lock_guard v(mu_);
      auto e = comptes_.find(d->id);
      if (e != comptes_.end() && e->second.expired()) { comptes_.erase(e); }
    }
    delete d;
  });
  if (it != comptes_.end()) {
    it->second = c;
  } else {
    comptes_.emplace(std::string(id), c);
  }
  return c;
}

std::expected<OctetsEnAttente::Part, OctetsEnAttente::Refus> OctetsEnAttente::Prendre(std::string_view compte,
                                                                                      std::size_t n, bool forcer) {
  std::shared_ptr<DuCompte> c = compte.empty() ? nullptr : Compte(compte);
  if (auto refus = Ajouter(c.get(), n, 0, forcer)) { return std::unexpected(*refus); }
  Part p;
  p.t_ = std::make_unique<Tenue>();
  p.t_->total = this;
  p.t_->compte = std::move(c);
  p.t_->tenus.store(n, std::memory_order_relaxed);
  p.t_->ajoutes = n;
  p.t_->forcee = forcer;
  return p;
}

std::size_t OctetsEnAttente::TenusPar(std::string_view compte) const {
  std::shared_ptr<DuCompte> c;  // out of the lock: it may be the last hold on the entry
  {
    std::lock_guard verrou(mu_);
    auto it = comptes_.find(compte);
    if (it != comptes_.end()) { c = it->second.lock(); }
  }
  return c ? c->tenus.load(std::memory_order_relaxed) : 0;
}

void RefusAuPlafond::Noter(std::size_t tenus) {
  using Horloge = std::chrono::steady_clock;
  const std::size_t refusees = depuis_.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::int64_t maintenant = Horloge::now().time_since_epoch().count();
  std::int64_t dernier = dernier_.load(std::memory_order_relaxed);
  const auto minute = std::chrono::duration_cast<Horloge::duration>(std::chrono::minutes(1)).count();
  if (dernier != INT64_MIN && maintenant - dernier < minute) { return; }
  // One thread wins the minute; the others' refusals go into the next line.
  if (!dernier_.compare_exchange_strong(dernier, maintenant, std::memory_order_relaxed)) { return; }
  depuis_.fetch_sub(refusees, std::memory_order_relaxed);
  Journal("http: réponses en attente au plafond ({} octets), {} refusées depuis une minute", tenus, refusees);
}

}  // namespace plateforme::ecoute
