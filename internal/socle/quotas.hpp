#pragma once
// What one account may add for every member to read, or write in volume, within a span of time.
// Counted in the store, so that every server process sees one count.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"

struct Quota {
  std::string_view Famille{};  // names the count in the store; one per kind of write
  int Limite = 0;              // writes admitted within the window
  std::chrono::seconds Fenetre{};
  std::string_view Message{};  // the refusal's text
};

// Admitted with the ticket that gives the count back, or refused until the oldest counted write
// leaves the window.
struct Decompte {
  bool Admis = false;
  std::int64_t Ticket = 0;
  std::chrono::seconds ReessayerDans{};
};

struct DepotQuotas {
  virtual ~DepotQuotas() = default;
  // Counts one write of weight `poids` (the items it adds) when the account's count with it stays
  // within the limit: the count and the note are one step, so that requests sent together are
  // never all admitted past it. Refused, it waits until enough of the counted weight leaves.
  virtual std::expected<Decompte, Erreur> Consommer(const Contexte& ctx, const std::string& compteID, const Quota& q,
                                                    std::chrono::system_clock::time_point maintenant, int poids) = 0;
  // Takes back a write counted by Consommer that did not happen (or, for a guess, that succeeded).
  // An unknown ticket changes nothing and is no error.
  virtual std::expected<void, Erreur> Rendre(const Contexte& ctx, std::int64_t ticket) = 0;
};

// The memory store's counts.
class QuotasMemoire : public virtual DepotQuotas {
 public:
  // DepotQuotas
  std::expected<Decompte, Erreur> Consommer(const Contexte& ctx, const std::string& compteID, const Quota& q,
                                            std::chrono::system_clock::time_point maintenant, int poids) override;
  std::expected<void, Erreur> Rendre(const Contexte& ctx, std::int64_t ticket) override;

 private:
  struct note {
    std::int64_t Ticket = 0;
    std::chrono::system_clock::time_point Le{};
    int Poids = 1;
  };
  std::mutex mu_;
  std::int64_t dernier_ = 0;
  std::map<std::pair<std::string, std::string>, std::vector<note>, std::less<>> notes_;  // (account, family)
};

// The seconds before a write counted at `plusAncienne` leaves the window: at least one.
std::chrono::seconds DelaiDeQuota(std::chrono::system_clock::time_point plusAncienne, std::chrono::seconds fenetre,
                                  std::chrono::system_clock::time_point maintenant);

// The handlers' one step: counts the write and gives its ticket, or refuses it: 429 with the
// delay of Retry-After, or the refusal of a store failure.
std::expected<std::int64_t, Refus> AdmettreAuQuota(const Requete& r, DepotQuotas& quotas, const std::string& compteID,
                                                   const Quota& q, int poids = 1);
// Gives the count back after a refused or failed write; a failure is only logged.
void RendreAuQuota(const Requete& r, DepotQuotas& quotas, std::int64_t ticket);
