#pragma once
// Ticketing: an account's links to HelloAsso organisations, the (form, tariff) → space projections
// the teacher declares, and the orders as last re-read, which remember what was already handled.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace canal {

struct LiaisonHelloAsso {
  std::string ID{};
  std::string CompteID{};
  std::string OrganizationSlug{};
  std::string JetonAcces{};      // in clear inside the process only
  std::string JetonRafraichi{};  // idem
  std::optional<Instant> ExpireLe{};
  Instant LieeLe{};
};

struct ProjectionBilletterie {
  std::string ID{};
  std::string LiaisonID{};
  std::string FormSlug{};
  std::string Tarif{};  // the tariff's exact label at HelloAsso
  std::string EspaceID{};
};

// A viewed order belongs to the account and the organisation of the link that first saw it, and
// outlives that link: a later link of the same pair finds it, so a ticket is never handled twice.
struct CommandeVue {
  std::string ID{};
  std::string LiaisonID{};  // the pair's current link; empty while the organisation is unlinked
  std::string OrderID{};    // HelloAsso's identifier as exact decimal text
  std::string PayeurNom{};
  std::string PayeurEmail{};
  std::string Etat{};  // "payee" or "remboursee"
  Instant RelueLe{};
  std::string CompteID{};          // filled by the store from the link
  std::string OrganizationSlug{};  // idem
};

// One invitation a paid ticket yields: into that space, for that invitee.
struct InvitationDeBillet {
  std::string EspaceID{};
  Invite Ligne{};
};

// Seals the tokens at rest. Ouvrir reads back what Sceller wrote; a value it did not write (one
// stored before the tokens were sealed) comes back unchanged.
struct CoffreJetons {
  virtual ~CoffreJetons() = default;
  // `contexte` binds the sealed value to its place: a value copied to another row or column no
  // longer opens.
  virtual std::expected<std::string, Erreur> Sceller(std::string_view clair, std::string_view contexte) const = 0;
  virtual std::expected<std::string, Erreur> Ouvrir(std::string_view stocke, std::string_view contexte) const = 0;
};

// Linking without a key: the PostgreSQL store never writes a token in clear.
inline constexpr ErreurNommee ErrSansCoffre{"jetons HelloAsso : aucune clé de chiffrement configurée"};

struct DepotBilletterie {
  virtual ~DepotBilletterie() = default;
  // Linking an (account, slug) again keeps the link's id and link time and replaces its tokens and
  // expiry. The pair's viewed orders, kept through an unlink, come back under the link.
  virtual std::expected<LiaisonHelloAsso, Erreur> CreerLiaisonHelloAsso(const Contexte& ctx,
                                                                       const LiaisonHelloAsso& l) = 0;
  // Oldest link first, equal times in identifier order: whole, or a page at a time (liste_en_pages.hpp).
  virtual std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoDuCompte(
      const Contexte& ctx, const std::string& compteID) = 0;
  virtual std::expected<DebutDeListe<LiaisonHelloAsso>, Erreur> DebutLiaisonsHelloAssoDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) = 0;
  virtual std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) = 0;
  virtual std::expected<std::optional<LiaisonHelloAsso>, Erreur> LiaisonHelloAssoParID(const Contexte& ctx,
                                                                                      const std::string& id) = 0;
  // Takes the projections; the viewed orders stay with the account and the organisation, without a
  // link, and their invitations stay attached to them.
  virtual std::expected<void, Erreur> SupprimerLiaisonHelloAsso(const Contexte& ctx, const std::string& id) = 0;
  // The whole set or nothing; a triple given twice is stored once.
  virtual std::expected<void, Erreur> RemplacerProjections(const Contexte& ctx, const std::string& liaisonID,
                                                           const std::vector<ProjectionBilletterie>& p) = 0;
  // By form slug, then tariff.
  virtual std::expected<std::vector<ProjectionBilletterie>, Erreur> ProjectionsDeLaLiaison(
      const Contexte& ctx, const std::string& liaisonID) = 0;
  // The order as viewed by any link the link's account had to the link's organisation.
  virtual std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParOrder(const Contexte& ctx,
                                                                               const std::string& liaisonID,
                                                                               const std::string& orderID) = 0;
  virtual std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParID(const Contexte& ctx,
                                                                            const std::string& id) = 0;
  // A second order for the same (account, organisation, order id) fails, whichever link saw the first.
  virtual std::expected<CommandeVue, Erreur> CreerCommandeVue(const Contexte& ctx, const CommandeVue& c) = 0;
  virtual std::expected<void, Erreur> MajEtatCommandeVue(const Contexte& ctx, const std::string& id,
                                                         const std::string& etat,
                                                         Instant t) = 0;
  // One invitation at a time, no transaction: the first failure stops; unknown ids are skipped.
  virtual std::expected<void, Erreur> RattacherInvitationsCommande(const Contexte& ctx, const std::string& commandeID,
                                                                   const std::vector<std::string>& invitations) = 0;
  virtual std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLaCommande(
      const Contexte& ctx, const std::string& commandeID) = 0;

  // A newly paid order, recorded "payee" with every invitation its tickets yield, attached to it,
  // in one transaction: a paid order never stands without its invitations. A second recording of
  // the same (account, organisation, order id) fails and writes nothing.
  virtual std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EnregistrerCommandePayee(
      const Contexte& ctx, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) = 0;
  // A viewed order found refunded: set "remboursee" at t and its invitations still stored "emise"
  // revoked, in one transaction; used and revoked ones stay. The number revoked; none when the order
  // is not (or no longer: a concurrent re-read) "payee", and then nothing changes.
  virtual std::expected<std::optional<std::int64_t>, Erreur> EnregistrerRemboursement(const Contexte& ctx,
                                                                                      const std::string& id,
                                                                                      Instant t) = 0;
};

}  // namespace canal
