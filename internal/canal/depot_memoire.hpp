/*
 * Holds the area's spaces, memberships, invitations, ticketing links, projections and viewed
 * orders in ordered maps, and serves them through the repository interfaces. The state struct
 * carries the data, while the repository keeps only a reference to it, so several parts of the
 * process can work on the same maps. A call from outside takes the shared mutex once and works
 * under it to its end; the private helpers and the erasure expect it to be held already. Ticketing
 * and spaces meet in the invitations map, where a paid order writes the invitations that the
 * space's own methods read.
 */
#pragma once
// The circles area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/canal/billetterie.hpp"
#include "internal/canal/espaces.hpp"
#include "internal/socle/plafonds.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace canal {

// Two members are references, so a state must be initialised with the root's mutex and text count,
// cannot be reassigned afterwards, and must not outlive either of them. In the maps filled by the
// membership and ticketing code the key repeats the record's own ID, so the two have to be set
// together. Walking a map gives identifier order, and the sorted lists rely on this to settle
// equal times.
struct EtatMemoire {
  // A std::mutex is not recursive: a method that holds it and calls another locking method of the
  // repository would block on itself. Work shared between methods therefore goes into helpers that
  // do not lock.
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // An adjustment can be refused. A write that adds text asks for it first and touches the maps
  // only once it is granted.
  TextesDesComptes& Textes;  // the root's count of each account's free text, under Mu
  // At most one entry per (space, account) pair, because joining again rewrites the existing one.
  // Ending a membership changes its status and keeps the entry, which is how an exclusion is
  // remembered.
  std::map<std::string, Adhesion> Adhesions{};                  // by membership identifier
  std::map<std::string, Espace> Espaces{};                      // by space identifier
  // CommandeVueID ties an invitation to the viewed order that yielded it; a refund finds what to
  // revoke through that field alone.
  std::map<std::string, InvitationEspace> InvitationsEspace{};  // by invitation identifier
  // One entry per (account, organisation slug) pair: linking the pair again updates the entry in
  // place.
  std::map<std::string, LiaisonHelloAsso> LiaisonsHelloAsso{};          // by link identifier
  // These belong to their link and go with it. Their text counts against the link's account, so
  // removing them must also give those bytes back.
  std::map<std::string, ProjectionBilletterie> ProjectionsBilletterie{};  // by projection identifier
  // Unique by account, organisation and order id, and not by link. LiaisonID is emptied when the
  // link goes and filled again when the pair is linked anew, so it cannot serve as a lasting key.
  std::map<std::string, CommandeVue> CommandesVues{};                   // by viewed order identifier
  PlafondsDesListes Plafonds{};  // the bound on a space's personal invitations
};

// The bytes of a record's counted texts (texte_du_compte.hpp).
inline std::int64_t TexteDe(const Espace& e) { return OctetsDeTexte({e.Nom, e.Danse, e.Niveau, e.Saison}); }
// The token, state and dates are left out. Bytes added and bytes given back must be measured by
// the same function, or the account's count drifts away from what is stored.
inline std::int64_t TexteDe(const InvitationEspace& i) { return OctetsDeTexte({i.Nom, i.Prenom, i.Email}); }
// The identifiers of the projection, link and space are not counted. The same measure serves with
// a plus sign for a new set and with a minus sign for the set it replaces or the link that goes.
inline std::int64_t TexteDe(const ProjectionBilletterie& p) { return OctetsDeTexte({p.FormSlug, p.Tarif}); }

// One object answers for both interfaces, so orders and spaces work on the same invitations under
// the same lock. The virtual bases leave a single copy of each interface even if another path of
// inheritance reaches it. Records are handed out by value: what a caller receives does not follow
// later changes, and changing it does not alter the store.
class EspacesMemoire : public virtual DepotCanal, public virtual DepotBilletterie {
 public:
  // Keeps a reference and copies nothing: `mem` must live at least as long as the repository.
  explicit EspacesMemoire(EtatMemoire& mem) : mem_(mem) {}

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
  // Active memberships only, by join time, with the identifier settling equal times.
  std::expected<std::vector<Adhesion>, Erreur> MembresDeLEspace(const Contexte& ctx,
                                                                const std::string& espaceID) override;
  // Selects and orders as the whole list does. Both have to change together, or a paged reading
  // would show other members than the full one.
  std::expected<DebutDeListe<Adhesion>, Erreur> DebutMembresDeLEspace(const Contexte& ctx, const std::string& espaceID,
                                                                      const BornePage& b) override;
  std::expected<std::vector<Adhesion>, Erreur> AdhesionsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                               const BornePage& b) override;
  // None is an answer and not a failure: the account was excluded from the space and stays so.
  // Otherwise the membership is returned as written, whether new or taken up again.
  std::expected<std::optional<Adhesion>, Erreur> RejoindreEspace(const Contexte& ctx, const std::string& espaceID,
                                                                 const std::string& compteID,
                                                                 const std::string& role) override;
  // False when nothing was changed: the pair has no membership, or an excluded account tries to
  // leave.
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

  // DepotBilletterie (depot_memoire_billetterie.cpp)
  std::expected<LiaisonHelloAsso, Erreur> CreerLiaisonHelloAsso(const Contexte& ctx,
                                                                const LiaisonHelloAsso& l) override;
  std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                const std::string& compteID) override;
  std::expected<DebutDeListe<LiaisonHelloAsso>, Erreur> DebutLiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) override;
  std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoParIDs(const Contexte& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) override;
  std::expected<std::optional<LiaisonHelloAsso>, Erreur> LiaisonHelloAssoParID(const Contexte& ctx,
                                                                              const std::string& id) override;
  // Unlinking twice is no error; an unknown identifier ends in success.
  std::expected<void, Erreur> SupprimerLiaisonHelloAsso(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RemplacerProjections(const Contexte& ctx, const std::string& liaisonID,
                                                   const std::vector<ProjectionBilletterie>& p) override;
  std::expected<std::vector<ProjectionBilletterie>, Erreur> ProjectionsDeLaLiaison(
      const Contexte& ctx, const std::string& liaisonID) override;
  // Needs a link that still exists: once the organisation is unlinked this finds nothing, although
  // the order is still stored and CommandeVueParID still returns it.
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParOrder(const Contexte& ctx,
                                                                       const std::string& liaisonID,
                                                                       const std::string& orderID) override;
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParID(const Contexte& ctx,
                                                                     const std::string& id) override;
  // Keeps the state the caller gives and creates no invitation, unlike EnregistrerCommandePayee,
  // which sets the state itself.
  std::expected<CommandeVue, Erreur> CreerCommandeVue(const Contexte& ctx, const CommandeVue& c) override;
  // The time is written out in full here and as Instant in the interface. Both must name the same
  // type, or `override` would not compile.
  std::expected<void, Erreur> MajEtatCommandeVue(const Contexte& ctx, const std::string& id, const std::string& etat,
                                                 std::chrono::system_clock::time_point t) override;
  // Attaching replaces an earlier attachment, since an invitation holds a single order identifier.
  std::expected<void, Erreur> RattacherInvitationsCommande(const Contexte& ctx, const std::string& commandeID,
                                                           const std::vector<std::string>& invitations) override;
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLaCommande(const Contexte& ctx,
                                                                               const std::string& commandeID) override;
  // The caller supplies the link, the order id and the payer; the identifier, account,
  // organisation, state and re-read time are overwritten. The pair returned holds what was stored,
  // including the tokens drawn for the invitations.
  std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EnregistrerCommandePayee(
      const Contexte& ctx, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) override;
  // None and zero differ: none means that the order was not there to refund, zero that it was
  // refunded with no invitation left to revoke.
  std::expected<std::optional<std::int64_t>, Erreur> EnregistrerRemboursement(
      const Contexte& ctx, const std::string& id, std::chrono::system_clock::time_point t) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  void OublierCompteVerrouille(const std::string& compteID);

 private:
  // Under Mu: the pair's membership, or null.
  Adhesion* adhesionDe(const std::string& espaceID, const std::string& compteID);
  // Under Mu: the membership's space, with its role while it is active; none when either is gone.
  std::optional<EspaceDuMembre> espaceDuMembre(const std::string& adhesionID) const;
  // Under Mu: RejoindreEspace's write.
  std::optional<Adhesion> rejoindre(const std::string& espaceID, const std::string& compteID, const std::string& role);

  // Guarded by its own Mu, which each method locks before reading any of the maps.
  EtatMemoire& mem_;
};

}  // namespace canal
