/*
 * Declares the repository of full-access grants that works through a PostgreSQL connection pool.
 * It keeps no grants of its own, so each call goes to the database. The pool type is only declared
 * ahead, which spares includers its header.
 */
#pragma once
// The tiers' PostgreSQL repository.
#include "internal/bornes/acces_complet.hpp"

namespace pg { class Pool; }

namespace bornes {

class PaliersPg : public virtual DepotAccesComplet {
 public:
  // The pool is borrowed, not owned: it must outlive this repository.
  explicit PaliersPg(pg::Pool& pool) : pool_(pool) {}

  // DepotAccesComplet
  std::expected<std::vector<AccesComplet>, Erreur> ListerAccesComplet(const Contexte& ctx) override;
  std::expected<DebutDeListe<AccesComplet>, Erreur> DebutAccesComplet(const Contexte& ctx, const BornePage& b) override;
  std::expected<std::vector<AccesComplet>, Erreur> AccesCompletParIDs(const Contexte& ctx,
                                                                      const std::vector<std::string>& ids,
                                                                      const BornePage& b) override;
  std::expected<AccesComplet, Erreur> AccorderAccesComplet(const Contexte& ctx, const AccesComplet& a) override;
  std::expected<std::optional<AccesComplet>, Erreur> AccesCompletParEmail(const Contexte& ctx,
                                                                         const std::string& email) override;
  std::expected<bool, Erreur> RetirerAccesComplet(const Contexte& ctx, const std::string& id) override;

 private:
  pg::Pool& pool_;
};

}  // namespace bornes
