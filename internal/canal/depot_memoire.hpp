#pragma once
// The circles area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/canal/adhesions.hpp"
#include "internal/canal/billetterie.hpp"

namespace canal {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  std::map<std::string, Adhesion> Adhesions{};  // by membership identifier
  std::map<std::string, Espace> Espaces{};      // by space identifier
  std::map<std::string, InvitationEspace> InvitationsEspace{};         // by invitation identifier
  std::map<std::string, LiaisonHelloAsso> LiaisonsHelloAsso{};         // by link identifier
  std::map<std::string, ProjectionBilletterie> ProjectionsBilletterie{};  // by projection identifier
  std::map<std::string, CommandeVue> CommandesVues{};                  // by viewed order identifier
};

class EspacesMemoire : public virtual DepotAdhesions, public virtual DepotBilletterie {
 public:
  explicit EspacesMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotAdhesions
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                            const std::string& compteID) override;

  // DepotBilletterie (espaces_memoire_billetterie.cpp)
  std::expected<LiaisonHelloAsso, Erreur> CreerLiaisonHelloAsso(const Contexte& ctx, const LiaisonHelloAsso& l) override;
  std::expected<std::vector<LiaisonHelloAsso>, Erreur> LiaisonsHelloAssoDuCompte(const Contexte& ctx,
                                                                                const std::string& compteID) override;
  std::expected<std::optional<LiaisonHelloAsso>, Erreur> LiaisonHelloAssoParID(const Contexte& ctx,
                                                                              const std::string& id) override;
  std::expected<void, Erreur> SupprimerLiaisonHelloAsso(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RemplacerProjections(const Contexte& ctx, const std::string& liaisonID,
                                                   const std::vector<ProjectionBilletterie>& p) override;
  std::expected<std::vector<ProjectionBilletterie>, Erreur> ProjectionsDeLaLiaison(const Contexte& ctx,
                                                                                  const std::string& liaisonID) override;
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParOrder(const Contexte& ctx,
                                                                       const std::string& liaisonID,
                                                                       const std::string& orderID) override;
  std::expected<std::optional<CommandeVue>, Erreur> CommandeVueParID(const Contexte& ctx, const std::string& id) override;
  std::expected<CommandeVue, Erreur> CreerCommandeVue(const Contexte& ctx, const CommandeVue& c) override;
  std::expected<void, Erreur> MajEtatCommandeVue(const Contexte& ctx, const std::string& id, const std::string& etat,
                                                 std::chrono::system_clock::time_point t) override;
  std::expected<void, Erreur> RattacherInvitationsCommande(const Contexte& ctx, const std::string& commandeID,
                                                           const std::vector<std::string>& invitations) override;
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLaCommande(const Contexte& ctx,
                                                                               const std::string& commandeID) override;
  std::expected<std::pair<CommandeVue, std::vector<InvitationEspace>>, Erreur> EnregistrerCommandePayee(
      const Contexte& ctx, const CommandeVue& c, const std::vector<InvitationDeBillet>& invitations) override;
  std::expected<std::optional<std::int64_t>, Erreur> EnregistrerRemboursement(const Contexte& ctx, const std::string& id,
                                                               std::chrono::system_clock::time_point t) override;
  std::expected<std::optional<Espace>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) override;

 private:
  EtatMemoire& mem_;
};

}  // namespace canal
