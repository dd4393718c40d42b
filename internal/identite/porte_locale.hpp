#pragma once
// The local gate: e-mail and password accounts. A password exists here only as its argon2id form,
// and every derivation goes through one bounded queue, so a burst of sign-ins cannot take all the
// memory of the machine (64 MiB each).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"

namespace identite {

inline constexpr std::size_t mdpMinLen = 8;  // bytes, not characters
inline constexpr std::size_t argonSaltLen = 16;
inline constexpr std::uint32_t argonTime = 1;
inline constexpr std::uint32_t argonMemory = 65536;  // KiB
inline constexpr std::uint32_t argonThreads = 4;
inline constexpr std::size_t argonKeyLen = 32;

// One character before the first at sign, at least one after it and a dot somewhere after it; no
// white space and no control character anywhere (such an address could never be mailed safely).
bool EmailPlausible(std::string_view email);

struct ParametresArgon {
  std::uint32_t Memoire = argonMemory;  // KiB
  std::uint32_t Passes = argonTime;
  std::uint32_t Voies = argonThreads;
  std::size_t LongueurCle = argonKeyLen;
};

// One raw argon2id derivation (version 19, no secret, no associated data): the key bytes.
using Derivation = std::function<std::expected<std::string, Erreur>(std::string_view mdp, std::string_view sel,
                                                                     const ParametresArgon& p)>;
std::expected<std::string, Erreur> Argon2id(std::string_view mdp, std::string_view sel, const ParametresArgon& p);

// At most `simultanees` derivations run at once; the others wait their turn. The server holds one
// for the whole process; tests give it their own derivation to count what runs.
class Derivations {
 public:
  // 0 means one per core.
  explicit Derivations(unsigned simultanees = 0, Derivation d = Argon2id);
  Derivations(const Derivations&) = delete;
  Derivations& operator=(const Derivations&) = delete;

  std::expected<std::string, Erreur> Deriver(std::string_view mdp, std::string_view sel, const ParametresArgon& p);

  unsigned Plafond() const { return plafond_; }
  unsigned EnCours() const;
  unsigned EnAttente() const;

 private:
  unsigned plafond_;
  Derivation derivation_;
  mutable std::mutex mu_;
  std::condition_variable libre_;
  unsigned enCours_ = 0;
  unsigned enAttente_ = 0;
};

// The stored form "argon2id$v=19$m=65536,t=1,p=4$<salt>$<key>": 96 characters, no leading "$".
std::expected<std::string, Erreur> HashMdp(Derivations& d, std::string_view mdp);
// The same with a given salt (tests compare it with other implementations).
std::expected<std::string, Erreur> HashMdpAvecSel(Derivations& d, std::string_view mdp, std::string_view sel);
// False for any form it cannot read, and, without deriving anything, for parameters above the ones
// HashMdp writes: a planted form cannot make one sign-in cost more than an ordinary one.
bool VerifierMdp(Derivations& d, std::string_view mdp, std::string_view forme);
// A form of the system's own parameters whose password nobody knows: a sign-in for an unknown
// e-mail verifies against it, so the answer takes as long as for a wrong password.
inline constexpr std::string_view FormeFactice =
    "argon2id$v=19$m=65536,t=1,p=4$c2VsLWZpeGUtZmFjdGljZQ$zhSgUOM7579lOfEEPN0nk/AnJhB2AdVoPAQZ/QKIDVM";

// What the local gate needs of the store.
struct DepotPorteLocale {
  virtual ~DepotPorteLocale() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx,
                                                                      const std::string& email) = 0;
  virtual std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) = 0;
  virtual std::expected<void, Erreur> SupprimerSession(const Contexte& ctx, const std::string& hash) = 0;
};

}  // namespace identite
