#pragma once
// The measurements kept in memory, under a mutex of their own: the composite repository's lock is
// never taken for them.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/mesures/mesures_cablage.hpp"

namespace mesures {

class DepotMemoire final : public Depot {
 public:
  // Depot
  std::expected<void, Erreur> Enregistrer(const Contexte& ctx, const std::string& compteID,
                                          const std::vector<Mesure>& lot, Instant recueLe) override;
  std::expected<std::int64_t, Erreur> Purger(const Contexte& ctx, Instant limite) override;
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte& ctx, const std::string& compteID) override;

  // What the store holds of the account, in order of reception (tests: the server reads nothing back).
  std::vector<Mesure> MesuresDuCompte(const std::string& compteID);

 private:
  struct ligneMemoire {
    std::string compteID{};
    Mesure m{};
    Instant recuLe{};
  };
  std::mutex mu;
  std::vector<ligneMemoire> lignes{};
};

std::unique_ptr<Depot> NewDepotMemoire();

}  // namespace mesures
