/*
 * Declares the repository that stores spaces, memberships, invitations and ticketing links in
 * PostgreSQL, behind the DepotCanal and DepotBilletterie interfaces. Calls go through a shared
 * connection pool, and link tokens pass through the coffre on their way in and out. Long lists are
 * read in two steps: a Debut method gives the ordered ids with a first page, then a ParIDs or
 * ParAdhesions method reads rows for ids the caller passes back. Failures come back as Erreur,
 * while an empty optional stands for an absent row or an operation that did not apply.
 */
#pragma once
// The circles area's PostgreSQL repository.
#include <memory>

#include "internal/canal/billetterie.hpp"
#include "internal/canal/espaces.hpp"
#include "internal/socle/plafonds.hpp"

namespace pg { class Pool; class Ligne; class Transaction; }

namespace canal {

// The repository borrows the pool by reference, so the pool must outlive it. The pg types are only
// forward-declared above, which keeps this header free of the PostgreSQL headers; a source file
// that uses the pool must include them itself.
class EspacesPg : public virtual DepotCanal, public virtual DepotBilletterie {
 public:
  // Without a coffre, no link with tokens can be written.
  explicit EspacesPg(pg::Pool& pool, std::shared_ptr<const CoffreJetons> coffre = {}, PlafondsDesListes plafonds = {})
      : pool_(pool), coffre_(std::move(coffre)), plafonds_(plafonds) {}

  // DepotAdhesions
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                            const std::string& compteID) override;

  // DepotEspaces
  std::expected<Espace, Erreur> CreerEspace(const Contexte& ctx, const Espace& e) override;
  std::expected<std::optional<Espace>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::optional<Espace>, Erreur> EspaceParCode(const Contexte& ctx, const std::string& code) override;
  std::expected<std::vector<Espace>, Erreur> EspacesDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<EspaceDuMembre>, Erreur> DebutEspacesDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const BornePage& b) override;
  std::expected<std::vector<EspaceDuMembre>, Erreur> EspacesParAdhesions(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) override;
  // Active members in the order they joined, the id settling ties. AdhesionDe, by contrast, also
  // finds an ended membership, so its callers must look at the status.
  std::expected<std::vector<Adhesion>, Erreur> MembresDeLEspace(const Contexte& ctx,
                                                                const std::string& espaceID) override;
  // Same members and same order as MembresDeLEspace, cut into pages: the ids come with the rows of
  // a first page.
  std::expected<DebutDeListe<Adhesion>, Erreur> DebutMembresDeLEspace(const Contexte& ctx, const std::string& espaceID,
                                                                      const BornePage& b) override;
  // Reads memberships for ids that DebutMembresDeLEspace gave out.
  std::expected<std::vector<Adhesion>, Erreur> AdhesionsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                               const BornePage& b) override;
  // An empty optional means that the statement gave back no membership; it is not an Erreur and
  // must be handled apart.
  std::expected<std::optional<Adhesion>, Erreur> RejoindreEspace(const Contexte& ctx, const std::string& espaceID,
                                                                 const std::string& compteID,
                                                                 const std::string& role) override;
  // True when a membership was changed. False covers both an absent membership and an excluded one
  // that was asked to take another status.
  std::expected<bool, Erreur> TerminerAdhesion(const Contexte& ctx, const std::string& espaceID,
                                               const std::string& compteID, const std::string& statut) override;
  std::expected<void, Erreur> ArchiverEspace(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RegenererCodeEspace(const Contexte& ctx, const std::string& id,
                                                  const std::string& code) override;

  // DepotCanal
  std::expected<std::vector<InvitationEspace>, Erreur> CreerInvitations(const Contexte& ctx,
                                                                        const std::string& espaceID,
                                                                        const std::vector<Invite>& lignes) override;
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLEspace(const Contexte& ctx,
                                                                            const std::string& espaceID) override;
  std::expected<DebutDeListe<InvitationEspace>, Erreur> DebutInvitationsDeLEspace(const Contexte& ctx,
                                                                                  const std::string& espaceID,
                                                                                  const BornePage& b) override;
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsParIDs(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) override;
  std::expected<std::optional<InvitationEspace>, Erreur> InvitationParJeton(const Contexte& ctx,
                                                                            const std::string& jeton) override;
  std::expected<bool, Erreur> RevoquerInvitation(const Contexte& ctx, const std::string& id) override;
  std::expected<UsageInvitation, Erreur> UtiliserInvitation(const Contexte& ctx, const std::string& id,
                                                            const std::string& espaceID, const std::string& compteID,
                                                            Instant quand) override;

  // DepotBilletterie (depot_pg_billetterie.cpp)
  std::expected<LiaisonHelloAsso, Erreur> CreerLiaisonHelloAsso(const Contexte& ctx,
                                                                const LiaisonHelloAsso& l) override;
  // Oldest link first, with tokens opened. One token that does not open fails the whole list, so a
  // caller never receives a partial one.
  std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                const std::string& compteID) override;
  // The page holds opened tokens, and the same all-or-nothing rule applies to it.
  std::expected<DebutDeListe<LiaisonHelloAsso>, Erreur> DebutLiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) override;
  std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoParIDs(const Contexte& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) override;
  // An empty optional for an unknown id; an Erreur when the row exists but one of its tokens does
  // not open.
  std::expected<std::optional<LiaisonHelloAsso>, Erreur> LiaisonHelloAssoParID(const Contexte& ctx,
                                                                              const std::string& id) override;
  // Deleting an id that does not exist succeeds, so the call can be repeated.
  std::expected<void, Erreur> SupprimerLiaisonHelloAsso(const Contexte& ctx, const std::string& id) override;
  // Replaces the link's whole set of projections in one transaction: p must hold the full new set,
  // and an empty p clears it.
  std::expected<void, Erreur> RemplacerProjections(const Contexte& ctx, const std::string& liaisonID,
                                                   const std::vector<ProjectionBilletterie>& p) override;
  // Sorted by form, then by tariff, so the result does not depend on insertion order.
  std::expected<std::vector<ProjectionBilletterie>, Erreur> ProjectionsDeLaLiaison(
      const Contexte& ctx, const std::string& liaisonID) override;
  // The link serves to find the account and organisation, and the order is searched under that
  // pair. It may therefore return an order first viewed under an earlier link.
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParOrder(const Contexte& ctx,
                                                                       const std::string& liaisonID,
                                                                       const std::string& orderID) override;
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParID(const Contexte& ctx,
                                                                     const std::string& id) override;
  // The account and organisation set in c are not used: the stored ones are copied from the link
  // named by c.LiaisonID.
  std::expected<CommandeVue, Erreur> CreerCommandeVue(const Contexte& ctx, const CommandeVue& c) override;
  // Writes the state whatever the current one is. A refund should go through
  // EnregistrerRemboursement, which tests the state and revokes the invitations.
  std::expected<void, Erreur> MajEtatCommandeVue(const Contexte& ctx, const std::string& id, const std::string& etat,
                                                 std::chrono::system_clock::time_point t) override;
  // Attaches invitations that exist already; EnregistrerCommandePayee issues them attached from
  // the start.
  std::expected<void, Erreur> RattacherInvitationsCommande(const Contexte& ctx, const std::string& commandeID,
                                                           const std::vector<std::string>& invitations) override;
  // No order is promised for the rows.
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLaCommande(const Contexte& ctx,
                                                                               const std::string& commandeID) override;
  // Stores the order and issues its invitations in one transaction: either both are kept or
  // neither is. The state is written as "payee" whatever c.Etat says.
  std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EnregistrerCommandePayee(
      const Contexte& ctx, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) override;
  // An empty optional means that nothing was recorded, the order being unknown or not in state
  // "payee". Zero is a different answer: the refund was recorded and no invitation was left to
  // revoke.
  std::expected<std::optional<std::int64_t>, Erreur> EnregistrerRemboursement(
      const Contexte& ctx, const std::string& id, std::chrono::system_clock::time_point t) override;

  // The erasure's part in this area, in the erasure's transaction (depot_pg_oubli.cpp).
  static std::expected<void, Erreur> OublierCompte(pg::Transaction& tx, const std::string& compteID);

 private:
  // The row of a link with its tokens opened.
  std::expected<LiaisonHelloAsso, Erreur> lireLiaison(const pg::Ligne& r) const;

  // Being a reference, it also rules out assigning one repository to another.
  pg::Pool& pool_;
  // May be null. Reading then returns the tokens as they are stored, while writing a link with a
  // non-empty token is refused.
  std::shared_ptr<const CoffreJetons> coffre_{};
  const PlafondsDesListes plafonds_;
};

}  // namespace canal
