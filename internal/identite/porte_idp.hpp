#pragma once
// Sign-in through an outside identity provider: the links between accounts and outside identities,
// and the reconciliation of a verified identity with the accounts.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"

namespace identite {

// What the provider vouches for, whichever provider it is.
struct ClaimsIdP {
  std::string Sub{};
  std::string Email{};
  bool EmailVerifie = false;
  std::string Nom{};
  std::string PrenomTransmis{};
};

struct IdentiteIdP {
  std::string CompteID{};
  std::string Fournisseur{};         // "google"
  std::string IdentifiantExterne{};  // the provider's subject
  std::string EmailTransmis{};       // normalised, as given when the link was made; may be empty
};

struct DepotIdentitesIdP {
  virtual ~DepotIdentitesIdP() = default;
  // A pair (provider, subject) already linked keeps its first account, and that is no error: an
  // outside identity never moves to another account.
  virtual std::expected<void, Erreur> LierIdentite(const Contexte& ctx, const IdentiteIdP& l) = 0;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParIdentite(const Contexte& ctx,
                                                                         const std::string& fournisseur,
                                                                         const std::string& sujet) = 0;
  virtual std::expected<std::vector<IdentiteIdP>, Erreur> IdentitesDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) = 0;
};

// The states of the sign-in flows whose callback already came. Kept by the store, not by a process:
// a callback replayed to another server of the same deployment is refused there as well.
struct DepotEtatsConsommes {
  virtual ~DepotEtatsConsommes() = default;
  // True the first time a state's digest is presented, false while it is remembered (for `duree`
  // from that first time): of two callbacks arriving together, exactly one wins.
  virtual std::expected<bool, Erreur> ConsommerEtat(const Contexte& ctx, const std::string& empreinte,
                                                    std::chrono::seconds duree) = 0;
};

// Keys every server process of a deployment shares, drawn once by the first process that needs one
// (the key that signs the sign-in flows' cookies). In memory they live as long as the process.
struct DepotClesServeur {
  virtual ~DepotClesServeur() = default;
  // The key stored under that name, `candidate` being stored first when there is none: of two
  // processes starting together, both read the one key that was stored.
  virtual std::expected<std::string, Erreur> CleServeur(const Contexte& ctx, const std::string& nom,
                                                        const std::string& candidate) = 0;
};

// What the reconciliation needs of the accounts (the account operations of DepotComptes).
struct ComptesPourIdP {
  virtual ~ComptesPourIdP() = default;
  virtual std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx,
                                                                      const std::string& email) = 0;
  virtual std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) = 0;
};

inline constexpr std::string_view RaisonEmailNonVerifie = "email_non_verifie";
inline constexpr std::string_view RaisonEmailDejaUtilise = "email_deja_utilise";

// Either the account to sign in, or the reason the identity is refused.
struct Reconciliation {
  std::optional<Compte> CompteRetenu{};
  std::string Raison{};
};

// A linked identity signs its account in, whatever that account has become; a new identity opens
// a new account unless its e-mail already belongs to one, which is never linked automatically
// (whoever controls the outside identity would otherwise take over the local account).
std::expected<Reconciliation, Erreur> Reconcilier(const Contexte& ctx, DepotIdentitesIdP& identites,
                                                  ComptesPourIdP& comptes, std::string_view fournisseur,
                                                  const ClaimsIdP& claims);

// The given name trimmed; else the first word of the trimmed full name; else "Danseur".
std::string PrenomDeSecours(const ClaimsIdP& c);

}  // namespace identite
