#pragma once
// E-mail verification: a single-use link mailed to the account's address. Only the digest of the
// link's token is stored; each account has at most one pending request, which a new one replaces.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"

namespace identite {

struct VerificationEmail {
  using Instant = std::chrono::system_clock::time_point;

  std::string ID{};
  std::string CompteID{};
  std::string Jeton{};  // SHA-256 of the link's token, lower-case hexadecimal
  std::string Email{};  // the address the link was sent to
  Instant EmiseLe{};
  Instant ExpireLe{};
};

inline constexpr std::chrono::hours DureeVieVerificationEmail{24};
// At most this many verification mails in any hour, for one account and for one address.
inline constexpr int EnvoisVerificationParHeure = 3;

inline constexpr std::string_view SujetVerification = "Confirme ton adresse email — Velkor";
// The message's plain text, greeting the first name and carrying the link.
std::string TexteVerification(std::string_view prenom, std::string_view lien);

struct DepotVerificationEmail {
  virtual ~DepotVerificationEmail() = default;
  // Replaces the account's pending request if it has one; the store sets the identifier and the
  // issue time.
  virtual std::expected<VerificationEmail, Erreur> CreerVerificationEmail(const Contexte& ctx,
                                                                          const VerificationEmail& v) = 0;
  // Whatever its expiry.
  virtual std::expected<std::optional<VerificationEmail>, Erreur> VerificationEmailParJeton(
      const Contexte& ctx, const std::string& hash) = 0;
  // True only for the call whose deletion removed the request: of two visits of one link, one wins.
  virtual std::expected<bool, Erreur> ConsommerVerificationEmail(const Contexte& ctx, const std::string& id) = 0;
  // Counts one more mail sent at `maintenant` to `email` (lower-case) for the account, unless the
  // account or the address already had EnvoisVerificationParHeure in the hour before: false then,
  // and nothing is counted. Two requests at once are counted one after the other.
  virtual std::expected<bool, Erreur> CompterEnvoiVerification(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& email,
                                                               std::chrono::system_clock::time_point maintenant) = 0;
};

struct ComptesVerifiables {
  virtual ~ComptesVerifiables() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteFrais(const Contexte& ctx, const std::string& id) = 0;
  virtual std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) = 0;
};

struct Postier {
  virtual ~Postier() = default;
  virtual std::expected<void, Erreur> EnvoyerVerification(const Contexte& ctx, const std::string& adresse,
                                                          const std::string& prenom, const std::string& lien) = 0;
};

// Where the link points and where following it sends the browser back.
struct Adresses {
  virtual ~Adresses() = default;
  virtual std::string LienDeVerification(std::string_view jeton) = 0;
  virtual std::string RetourApresVerification(std::string_view issue) = 0;
};

}  // namespace identite
