#pragma once
// The account operations of the store, the current terms version and the one test of it.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace identite {

inline constexpr ErreurNommee ErrEmailPris{"email déjà utilisé"};

inline constexpr std::string_view VersionConditionsCourante = "2026-12";

// The account is present and accepted exactly the current terms version.
bool AJour(const Compte* c);
inline bool AJour(const Compte& c) { return AJour(&c); }

// The regime a new account starts with: nothing remembered, ask for each video.
inline constexpr std::string_view ChoixZoneDemander = "demander";

struct DepotComptes {
  virtual ~DepotComptes() = default;
  // The given account with its identifier and creation time; the columns it does not insert
  // (phone verification, shooting-zone regime, home zone) come back as their defaults.
  // An e-mail already held, compared without letter case, gives ErrEmailPris.
  virtual std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) = 0;
  // The e-mail is already normalised by the caller.
  virtual std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx,
                                                                      const std::string& email) = 0;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) = 0;
  // Identifiers without an account are left out of the map.
  virtual std::expected<std::map<std::string, Compte>, Erreur> ComptesParID(const Contexte& ctx,
                                                                           const std::vector<std::string>& ids) = 0;
  // Oldest first, equal instants by identifier.
  virtual std::expected<std::vector<Compte>, Erreur> TousLesComptes(const Contexte& ctx) = 0;
  // The same list a page at a time (liste_en_pages.hpp).
  virtual std::expected<DebutDeListe<Compte>, Erreur> DebutTousLesComptes(const Contexte& ctx, const BornePage& b) = 0;
  virtual std::expected<std::vector<Compte>, Erreur> ComptesParIDs(const Contexte& ctx,
                                                                   const std::vector<std::string>& ids,
                                                                   const BornePage& b) = 0;
  // These four change nothing, and are no error, for an identifier without an account.
  virtual std::expected<void, Erreur> SuspendreCompte(const Contexte& ctx, const std::string& id) = 0;
  virtual std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) = 0;
  virtual std::expected<void, Erreur> MarquerTelephoneVerifie(const Contexte& ctx, const std::string& id) = 0;
  // An empty zone clears it; the zone's existence is the caller's check.
  virtual std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& id,
                                                      const std::string& zone) = 0;
};

}  // namespace identite
