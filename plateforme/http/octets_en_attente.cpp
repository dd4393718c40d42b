#include "plateforme/http/octets_en_attente.hpp"

#include <utility>

#include "internal/socle/journal.hpp"

namespace plateforme::ecoute {

OctetsEnAttente::Part::Part(Part&& autre) noexcept
    : total_(std::exchange(autre.total_, nullptr)),
      compte_(std::move(autre.compte_)),
      tenus_(autre.tenus_.exchange(0, std::memory_order_relaxed)),
      ajoutes_(std::exchange(autre.ajoutes_, 0)) {}

OctetsEnAttente::Part& OctetsEnAttente::Part::operator=(Part&& autre) noexcept {
  if (this != &autre) {
    Liberer();
    total_ = std::exchange(autre.total_, nullptr);
    compte_ = std::move(autre.compte_);
    tenus_.store(autre.tenus_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    ajoutes_ = std::exchange(autre.ajoutes_, 0);
  }
  return *this;
}

std::optional<OctetsEnAttente::Refus> OctetsEnAttente::Part::Ajouter(std::size_t n) {
  if (total_ == nullptr) { return Refus::Processus; }  // a part taken from no count holds nothing more
  if (auto refus = total_->Ajouter(compte_.get(), n, ajoutes_)) { return refus; }
  tenus_.fetch_add(n, std::memory_order_relaxed);
  ajoutes_ += n;
  return std::nullopt;
}

void OctetsEnAttente::Part::Rendre(std::size_t n) {
  std::size_t tenus = tenus_.load(std::memory_order_relaxed);
  std::size_t rendus = 0;
  do {
    rendus = std::min(n, tenus);
    if (rendus == 0) { return; }
  } while (!tenus_.compare_exchange_weak(tenus, tenus - rendus, std::memory_order_relaxed));
  total_->Rendre(compte_.get(), rendus);
}

void OctetsEnAttente::Part::Liberer() {
  if (total_ != nullptr) { total_->Rendre(compte_.get(), tenus_.exchange(0, std::memory_order_relaxed)); }
  total_ = nullptr;
  compte_.reset();  // the account's entry may leave the map now: outside any lock of the count
}

std::optional<OctetsEnAttente::Refus> OctetsEnAttente::Ajouter(DuCompte* compte, std::size_t n,
                                                               std::size_t deja) {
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
                                                                                     std::size_t n) {
  std::shared_ptr<DuCompte> c = compte.empty() ? nullptr : Compte(compte);
  if (auto refus = Ajouter(c.get(), n, 0)) { return std::unexpected(*refus); }
  Part p;
  p.total_ = this;
  p.compte_ = std::move(c);
  p.tenus_.store(n, std::memory_order_relaxed);
  p.ajoutes_ = n;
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
