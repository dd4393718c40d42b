#pragma once
// The bytes held by answers their clients have not taken yet, in memory and on disk together: one
// bound for the process and a share of it per account, so that neither a crowd of readers that do
// not read nor one account's many downloads can fill the server's memory or its temporary folder.
// Taking and giving back are an atomic add and sub; the per-account share takes a lock only when
// an answer of an account starts and when its last bytes go, never per write. Where the count is
// full, a newcomer is let in by cutting the held answers whose clients take them the slowest.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/http/registre.hpp"

namespace plateforme::ecoute {

class OctetsEnAttente {
 public:
  enum class Refus { Processus, Compte };
  // How fast a held answer's client took it over its last window, in bytes a second: unknown until
  // that first window ends, so that an answer is never cut before it had a chance to move.
  static constexpr std::size_t kDebitInconnu = SIZE_MAX;
  // Below it, a held answer may be cut to make room for a newcomer: readers taking a few KB/s
  // cannot keep out one that takes its answer at a useful pace.
  static constexpr std::size_t kDebitLent = 64 * 1024;

 private:
  struct DuCompte {
    std::string id{};
    std::atomic<std::size_t> tenus{0};
  };
  struct Tenue;

 public:
  // What one answer holds, given back as its bytes stop taking room, and all that is left when the
  // part goes, however its answer ends. Ajouter and Rendre may run on two threads at once (an
  // answer's worker and its network thread); moves happen before either.
  class Part {
   public:
    Part();
    Part(Part&& autre) noexcept;
    Part& operator=(Part&& autre) noexcept;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part();

    // More bytes for the same answer; on a refusal nothing is taken. A forced part never refuses.
    std::optional<Refus> Ajouter(std::size_t n);
    // `n` bytes no longer take room; what is given back never exceeds what is held, so bytes that
    // were never counted (a shared body) cost nothing here.
    void Rendre(std::size_t n);
    std::size_t Tenus() const;
    // From now on a newcomer may cut this answer to make room, once its client is known to take it
    // slowly; `connexion` is what is pushed out then. On the answer's network thread.
    void Exposer(std::weak_ptr<Evincable> connexion);
    // Its client's pace over the last window, in bytes a second.
    void Debit(std::size_t octetsParSeconde);

   private:
    friend class OctetsEnAttente;
    void Liberer();
    std::unique_ptr<Tenue> t_;
  };

  // `max`: the process's bound; each account may hold an eighth of it. The last 64th of the bound
  // (16 MiB at most) is left to small answers: when long answers fill the rest, a health check or
  // a sign-in still gets its few hundred bytes rather than a 503.
  explicit OctetsEnAttente(std::size_t max)
      : max_(max), partDuCompte_(max / 8), maxDesLongues_(max - std::min<std::size_t>(max / 64, 16 << 20)) {}

  // An answer past this size is a long one.
  static constexpr std::size_t kPetite = 64 * 1024;
  OctetsEnAttente(const OctetsEnAttente&) = delete;
  OctetsEnAttente& operator=(const OctetsEnAttente&) = delete;

  // `n` bytes for an answer of `compte` (empty: anonymous, held against the process's bound only).
  // Where the bound or the share is full, the held answers taken slowest are cut first to make room
  // (FaireDeLaPlace); a refusal means none was slow enough. `forcer`: the answer of a write that
  // already acted, which is served whatever the count says, and counted all the same.
  std::expected<Part, Refus> Prendre(std::string_view compte, std::size_t n, bool forcer = false);

  std::size_t Tenus() const { return tenus_.load(std::memory_order_relaxed); }
  std::size_t TenusPar(std::string_view compte) const;
  std::size_t Max() const { return max_; }
  std::size_t PartDuCompte() const { return partDuCompte_; }

 private:
  struct Tenue {
    OctetsEnAttente* total = nullptr;
    std::shared_ptr<DuCompte> compte{};
    std::atomic<std::size_t> tenus{0};
    std::size_t ajoutes = 0;  // all the answer was counted for, on the thread that feeds it
    bool forcee = false;
    std::atomic<std::size_t> debit{kDebitInconnu};
    // Written under the count's lock; `exposee` read without it, so that an answer never exposed
    // ends without taking the lock.
    std::weak_ptr<Evincable> connexion{};
    std::atomic<bool> exposee{false};
    std::list<Tenue*>::iterator place{};
  };

  // `n` more bytes for an answer that already counted `deja`, making room once if need be.
  std::optional<Refus> Ajouter(DuCompte* compte, std::size_t n, std::size_t deja, bool forcer);
  std::optional<Refus> Essayer(DuCompte* compte, std::size_t n, std::size_t deja);
  // Cuts the exposed answers slower than kDebitLent, slowest first (of `compte` alone when its share
  // is what is full), until the `n` bytes lacking are freed: their bytes leave the count at once, their
  // connections end on their own loops. True when that much was freed.
  bool FaireDeLaPlace(Refus plein, const DuCompte* compte, std::size_t n);
  void Rendre(DuCompte* compte, std::size_t n);
  std::shared_ptr<DuCompte> Compte(std::string_view id);

  const std::size_t max_, partDuCompte_, maxDesLongues_;
  std::atomic<std::size_t> tenus_{0};
  // An account's entry lives while one of its answers holds a part, and leaves the map with the last.
  mutable std::mutex mu_;
  std::map<std::string, std::weak_ptr<DuCompte>, std::less<>> comptes_;
  std::list<Tenue*> exposees_;
};

// At most one line a minute about the answers refused at the bound, telling how many were since.
class RefusAuPlafond {
 public:
  void Noter(std::size_t tenus);

 private:
  std::atomic<std::int64_t> dernier_{INT64_MIN};  // steady clock, in its own ticks
  std::atomic<std::size_t> depuis_{0};
};

}  // namespace plateforme::ecoute
