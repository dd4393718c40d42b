#pragma once
// Full-access grants: recorded per e-mail address, not per account, so a grant may exist before its
// account and outlives its erasure. A grant lifts the free-tier storage limits.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace bornes {

struct AccesComplet {
  std::string ID{};
  std::string Email{};  // normalised
  std::string Motif{};
  std::chrono::system_clock::time_point AccordeLe{};
};

// The normalised address already holds a grant. The bornes area names its own error: it cannot see
// the accounts' one, which carries the same text.
inline constexpr ErreurNommee ErrEmailPris{"email déjà utilisé"};

struct DepotAccesComplet {
  virtual ~DepotAccesComplet() = default;
  // Oldest grant first, ties by e-mail.
  virtual std::expected<std::vector<AccesComplet>, Erreur> ListerAccesComplet(const Contexte& ctx) = 0;
  // The same list a page at a time (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<AccesComplet>, Erreur> DebutAccesComplet(const Contexte& ctx,
                                                                              const BornePage& b) = 0;
  virtual std::expected<std::vector<AccesComplet>, Erreur> AccesCompletParIDs(const Contexte& ctx,
                                                                              const std::vector<std::string>& ids,
                                                                              const BornePage& b) = 0;
  // Stores the grant's e-mail (normalised here) and motive; the identifier and, in memory when the
  // grant carries none, the time are the store's.
  virtual std::expected<AccesComplet, Erreur> AccorderAccesComplet(const Contexte& ctx, const AccesComplet& a) = 0;
  // The address is normalised before the lookup.
  virtual std::expected<std::optional<AccesComplet>, Erreur> AccesCompletParEmail(const Contexte& ctx,
                                                                                 const std::string& email) = 0;
  // False when no grant had that identifier.
  virtual std::expected<bool, Erreur> RetirerAccesComplet(const Contexte& ctx, const std::string& id) = 0;
};

}  // namespace bornes
