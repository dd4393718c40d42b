#pragma once
// Spaces (a teacher's class or workshop, entered only by invitation), their memberships and the
// personal invitations into them: records and ports.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/canal/adhesions.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace canal {

using Instant = std::chrono::system_clock::time_point;

struct Espace {
  std::string ID{};
  std::string AnimateurID{};  // empty once that account is erased
  std::string Type{};         // "cours" or "stage"
  std::string Nom{};
  std::string Danse{};
  std::string Niveau{};
  std::string Saison{};
  std::string Statut{};  // "actif" or "archive"
  std::string CodeInvitation{};
  Instant CreeLe{};
};

inline constexpr std::chrono::hours DureeVieInvitation{720};
inline constexpr std::size_t plafondInvitationsParAppel = 200;

struct InvitationEspace {
  std::string ID{};
  std::string EspaceID{};
  std::string Jeton{};
  std::string Nom{};
  std::string Prenom{};
  std::string Email{};
  std::string Etat{};  // stored: "emise", "utilisee" or "revoquee"
  Instant EmiseLe{};
  Instant ExpireLe{};
  std::string UtiliseePar{};  // empty while unused, or once that account is erased
  std::optional<Instant> UtiliseeLe{};
  std::string CommandeVueID{};  // the ticket order it was issued for; empty when none

  // "expiree" is never stored: an unused invitation past its expiry reads so.
  std::string EtatEffectif(Instant maintenant) const {
    if (Etat == "emise" && maintenant > ExpireLe) { return "expiree"; }
    return Etat;
  }
};

// A space of an account's list, read by the membership that puts it there.
struct EspaceDuMembre {
  std::string ID{};    // the membership's
  std::string Role{};  // the membership's, empty once it is no longer active
  Espace E{};
};

// One invitee line of an issue: any field may be empty, not all three.
struct Invite {
  std::string Nom{};
  std::string Prenom{};
  std::string Email{};
};

// What a use of an invitation came to.
enum class UsageInvitation {
  Rejoint,     // marked used and the membership written, together
  DejaServie,  // no longer "emise": nothing written
  Exclu,       // the caller is excluded from the space: nothing written, the invitation still "emise"
};

// 10 upper-case hexadecimal digits from 5 random bytes.
std::string NouveauCodeEspace();

// What the circle gate and the space routes read and write.
struct DepotEspaces : public virtual DepotAdhesions {
  // The space and its animator's membership, together; the code is drawn here.
  virtual std::expected<Espace, Erreur> CreerEspace(const Contexte& ctx, const Espace& e) = 0;
  virtual std::expected<std::optional<Espace>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) = 0;
  // Compared exactly, letter case included, whatever the space's status.
  virtual std::expected<std::optional<Espace>, Erreur> EspaceParCode(const Contexte& ctx, const std::string& code) = 0;
  // Spaces of any status where the account is an active member, oldest first (ties in membership id order).
  virtual std::expected<std::vector<Espace>, Erreur> EspacesDuCompte(const Contexte& ctx,
                                                                     const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), by its memberships: a space the account left
  // meanwhile is read as it stands, with no role.
  virtual std::expected<DebutDeListe<EspaceDuMembre>, Erreur> DebutEspacesDuCompte(const Contexte& ctx,
                                                                                   const std::string& compteID,
                                                                                   const BornePage& b) = 0;
  virtual std::expected<std::vector<EspaceDuMembre>, Erreur> EspacesParAdhesions(const Contexte& ctx,
                                                                                 const std::vector<std::string>& ids,
                                                                                 const BornePage& b) = 0;
  // Active memberships, animator included, earliest joined first.
  virtual std::expected<std::vector<Adhesion>, Erreur> MembresDeLEspace(const Contexte& ctx,
                                                                        const std::string& espaceID) = 0;
  // The same list a page at a time (liste_en_pages.hpp): a member who left meanwhile is read as it stands.
  virtual std::expected<DebutDeListe<Adhesion>, Erreur> DebutMembresDeLEspace(const Contexte& ctx,
                                                                              const std::string& espaceID,
                                                                              const BornePage& b) = 0;
  virtual std::expected<std::vector<Adhesion>, Erreur> AdhesionsParIDs(const Contexte& ctx,
                                                                       const std::vector<std::string>& ids,
                                                                       const BornePage& b) = 0;
  // Inserts the pair's membership or reactivates it with a new join time. An exclusion is never
  // undone: for an excluded pair nothing changes and none comes back.
  virtual std::expected<std::optional<Adhesion>, Erreur> RejoindreEspace(const Contexte& ctx,
                                                                         const std::string& espaceID,
                                                                         const std::string& compteID,
                                                                         const std::string& role) = 0;
  // "parti" or "exclu"; true when the row changed. A departure never replaces an exclusion, which
  // a leave that lost its race to the animator would otherwise undo.
  virtual std::expected<bool, Erreur> TerminerAdhesion(const Contexte& ctx, const std::string& espaceID,
                                                       const std::string& compteID, const std::string& statut) = 0;
  // An unknown id is no error; an archived space is archived again.
  virtual std::expected<void, Erreur> ArchiverEspace(const Contexte& ctx, const std::string& id) = 0;
  virtual std::expected<void, Erreur> RegenererCodeEspace(const Contexte& ctx, const std::string& id,
                                                          const std::string& code) = 0;
};

// The space routes' whole store: the spaces and the personal invitations.
struct DepotCanal : public virtual DepotEspaces {
  // In input order, one issue time for the batch and the expiry 30 days on.
  virtual std::expected<std::vector<InvitationEspace>, Erreur> CreerInvitations(const Contexte& ctx,
                                                                                const std::string& espaceID,
                                                                                const std::vector<Invite>& lignes) = 0;
  // Whatever their state, most recently issued first.
  virtual std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLEspace(const Contexte& ctx,
                                                                                    const std::string& espaceID) = 0;
  virtual std::expected<DebutDeListe<InvitationEspace>, Erreur> DebutInvitationsDeLEspace(const Contexte& ctx,
                                                                                          const std::string& espaceID,
                                                                                          const BornePage& b) = 0;
  virtual std::expected<std::vector<InvitationEspace>, Erreur> InvitationsParIDs(const Contexte& ctx,
                                                                                 const std::vector<std::string>& ids,
                                                                                 const BornePage& b) = 0;
  virtual std::expected<std::optional<InvitationEspace>, Erreur> InvitationParJeton(const Contexte& ctx,
                                                                                    const std::string& jeton) = 0;
  // Only from "emise" (expired ones included); otherwise nothing changes and it is no error. False
  // when the invitation turns out used, so a revocation that lost its race to a join says so.
  virtual std::expected<bool, Erreur> RevoquerInvitation(const Contexte& ctx, const std::string& id) = 0;
  // Marks the invitation used (only from "emise"; the expiry is the caller's check) and writes the
  // caller's membership of its space as RejoindreEspace does, in one transaction: an invitation is
  // consumed only by a join that happened, and two uses at once give one membership.
  virtual std::expected<UsageInvitation, Erreur> UtiliserInvitation(const Contexte& ctx, const std::string& id,
                                                                    const std::string& espaceID,
                                                                    const std::string& compteID,
                                                                    Instant quand) = 0;
};

// Other accounts as the spaces may show them.
struct ComptesPseudonymes {
  virtual ~ComptesPseudonymes() = default;
  // Empty when no account has that id or it cannot be read.
  virtual std::string InitialePublique(const Contexte& ctx, const std::string& compteID) = 0;
  // The e-mail already normalised; the account whatever its status.
  virtual std::expected<std::optional<Compte>, Erreur> ParEmail(const Contexte& ctx, const std::string& email) = 0;
};

// When the ticket behind an invitation was found refunded; none while paid or unknown.
struct BilletterieDuCercle {
  virtual ~BilletterieDuCercle() = default;
  virtual std::expected<std::optional<Instant>, Erreur> RemboursementDe(const Contexte& ctx,
                                                                        const std::string& commandeVueID) = 0;
};

}  // namespace canal
