#pragma once
// The bytes held by answers their clients have not taken yet, in memory and on disk together: one
// bound for the process and a share of it per account, so that neither a crowd of readers that do
// not read nor one account's many downloads can fill the server's memory or its temporary folder.
// Taking and giving back are an atomic add and sub; the per-account share takes a lock only when
// an answer of an account starts and when its last bytes go, never per write.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace plateforme::ecoute {

class OctetsEnAttente {
 public:
  enum class Refus { Processus, Compte };

 private:
  struct DuCompte {
    std::string id{};
    std::atomic<std::size_t> tenus{0};
  };

 public:
  // What one answer holds, given back as its socket takes the bytes, and all that is left when the
  // part goes, however its answer ends. Ajouter and Rendre may run on two threads at once (a
  // diffused answer's handler and its network thread); moves happen before either.
  class Part {
   public:
    Part() = default;
    Part(Part&& autre) noexcept;
    Part& operator=(Part&& autre) noexcept;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part() { Liberer(); }

    // More bytes for the same answer; on a refusal nothing is taken.
    std::optional<Refus> Ajouter(std::size_t n);
    // The socket took `n` bytes; what is given back never exceeds what is held, so bytes sent that
    // were never counted (a shared body) cost nothing here.
    void Rendre(std::size_t n);
    std::size_t Tenus() const { return tenus_.load(std::memory_order_relaxed); }

   private:
    friend class OctetsEnAttente;
    void Liberer();

    OctetsEnAttente* total_ = nullptr;
    std::shared_ptr<DuCompte> compte_{};
    std::atomic<std::size_t> tenus_{0};
    std::size_t ajoutes_ = 0;  // all the answer was counted for, on the thread that feeds it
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
  std::expected<Part, Refus> Prendre(std::string_view compte, std::size_t n);

  std::size_t Tenus() const { return tenus_.load(std::memory_order_relaxed); }
  std::size_t TenusPar(std::string_view compte) const;
  std::size_t Max() const { return max_; }
  std::size_t PartDuCompte() const { return partDuCompte_; }

 private:
  // `n` more bytes for an answer that already counted `deja`.
  std::optional<Refus> Ajouter(DuCompte* compte, std::size_t n, std::size_t deja);
  void Rendre(DuCompte* compte, std::size_t n);
  std::shared_ptr<DuCompte> Compte(std::string_view id);

  const std::size_t max_, partDuCompte_, maxDesLongues_;
  std::atomic<std::size_t> tenus_{0};
  // An account's entry lives while one of its answers holds a part, and leaves the map with the last.
  mutable std::mutex mu_;
  std::map<std::string, std::weak_ptr<DuCompte>, std::less<>> comptes_;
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
