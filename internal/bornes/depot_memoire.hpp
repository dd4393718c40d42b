/*
 * Declares the in-memory store of full-access grants in two parts: a state holding the map, and a
 * repository working on it by reference. The repository owns no data, so several built over one
 * state see the same grants. Access to the map goes through the state's mutex.
 */
#pragma once
// The tiers' in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/bornes/acces_complet.hpp"

namespace bornes {

// The mutex is a reference, so it must be supplied at construction and outlive this state. Code
// already holding it must not call the repository: a std::mutex cannot be locked twice by one
// thread.
struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  std::map<std::string, bornes::AccesComplet> AccesComplet{};  // by grant identifier
};

// Virtual inheritance leaves a single DepotAccesComplet base in a class that reaches it by several
// paths.
class PaliersMemoire : public virtual DepotAccesComplet {
 public:
  explicit PaliersMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotAccesComplet
  std::expected<std::vector<bornes::AccesComplet>, Erreur> ListerAccesComplet(const Contexte& ctx) override;
  std::expected<DebutDeListe<bornes::AccesComplet>, Erreur> DebutAccesComplet(const Contexte& ctx,
                                                                              const BornePage& b) override;
  std::expected<std::vector<bornes::AccesComplet>, Erreur> AccesCompletParIDs(const Contexte& ctx,
                                                                              const std::vector<std::string>& ids,
                                                                              const BornePage& b) override;
  std::expected<bornes::AccesComplet, Erreur> AccorderAccesComplet(const Contexte& ctx,
                                                                   const bornes::AccesComplet& a) override;
  std::expected<std::optional<bornes::AccesComplet>, Erreur> AccesCompletParEmail(const Contexte& ctx,
                                                                                 const std::string& email) override;
  std::expected<bool, Erreur> RetirerAccesComplet(const Contexte& ctx, const std::string& id) override;

 private:
  EtatMemoire& mem_;
};

}  // namespace bornes
