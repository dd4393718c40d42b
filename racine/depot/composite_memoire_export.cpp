// One export per account at a time, in memory: one process holds the whole state, so a mark under
// its one lock is seen by every request. It lapses as a PostgreSQL lease does, so that both stores
// answer alike.
#include "internal/socle/identifiants.hpp"
#include "racine/depot/composite_memoire.hpp"

class DepotMemoire::MarqueEnMemoire : public MarqueDExport {
 public:
  MarqueEnMemoire(DepotMemoire& d, std::string compteID, std::string jeton)
      : d_(d), compteID_(std::move(compteID)), jeton_(std::move(jeton)) {}
  ~MarqueEnMemoire() override {
    std::lock_guard verrou(d_.etat.Mu);
    if (auto m = tenue(); m != nullptr) { d_.exportsEnCours_.erase(compteID_); }
  }
  std::expected<void, Erreur> Renouveler(const Contexte&) override {
    std::lock_guard verrou(d_.etat.Mu);
    MarqueTenue* m = tenue();
    if (m == nullptr) { return std::unexpected(Erreur("marque d'export perdue")); }
    m->ExpireLe = std::chrono::steady_clock::now() + DureeMarqueExport;
    return {};
  }

 private:
  // This export's mark, or null once another took it over; with the lock held.
  MarqueTenue* tenue() {
    auto m = d_.exportsEnCours_.find(compteID_);
    return m == d_.exportsEnCours_.end() || m->second.Jeton != jeton_ ? nullptr : &m->second;
  }
  DepotMemoire& d_;
  std::string compteID_, jeton_;
};

std::expected<std::unique_ptr<MarqueDExport>, Erreur> DepotMemoire::PrendreLExport(const Contexte&,
                                                                                    const std::string& compteID) {
  const auto maintenant = std::chrono::steady_clock::now();
  std::string jeton = NouvelUUID();
  std::lock_guard verrou(etat.Mu);
  auto [m, pose] = exportsEnCours_.try_emplace(compteID);
  if (!pose && m->second.ExpireLe > maintenant) { return std::unexpected(Erreur(ErrExportEnCours)); }
  m->second = MarqueTenue{.Jeton = jeton, .ExpireLe = maintenant + DureeMarqueExport};
  return std::make_unique<MarqueEnMemoire>(*this, compteID, std::move(jeton));
}
