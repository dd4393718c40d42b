#pragma once
// The circles area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/canal/espaces.hpp"

namespace canal {

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // LiaisonsHelloAsso, ProjectionsBilletterie and CommandesVues join with the ticketing.
  std::map<std::string, Adhesion> Adhesions{};                  // by membership identifier
  std::map<std::string, Espace> Espaces{};                      // by space identifier
  std::map<std::string, InvitationEspace> InvitationsEspace{};  // by invitation identifier
};

class EspacesMemoire : public virtual DepotCanal {
 public:
  explicit EspacesMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotAdhesions
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                            const std::string& compteID) override;

  // DepotEspaces
  std::expected<Espace, Erreur> CreerEspace(const Contexte& ctx, const Espace& e) override;
  std::expected<std::optional<Espace>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::optional<Espace>, Erreur> EspaceParCode(const Contexte& ctx, const std::string& code) override;
  std::expected<std::vector<Espace>, Erreur> EspacesDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::vector<Adhesion>, Erreur> MembresDeLEspace(const Contexte& ctx,
                                                                const std::string& espaceID) override;
  std::expected<std::optional<Adhesion>, Erreur> RejoindreEspace(const Contexte& ctx, const std::string& espaceID,
                                                                 const std::string& compteID,
                                                                 const std::string& role) override;
  std::expected<bool, Erreur> TerminerAdhesion(const Contexte& ctx, const std::string& espaceID,
                                               const std::string& compteID, const std::string& statut) override;
  std::expected<void, Erreur> ArchiverEspace(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RegenererCodeEspace(const Contexte& ctx, const std::string& id,
                                                  const std::string& code) override;
  std::expected<std::map<std::string, std::string>, Erreur> RolesDansMesEspaces(const Contexte& ctx,
                                                                                const std::string& compteID) override;

  // DepotCanal
  std::expected<std::vector<InvitationEspace>, Erreur> CreerInvitations(const Contexte& ctx,
                                                                        const std::string& espaceID,
                                                                        const std::vector<Invite>& lignes) override;
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLEspace(const Contexte& ctx,
                                                                            const std::string& espaceID) override;
  std::expected<std::optional<InvitationEspace>, Erreur> InvitationParJeton(const Contexte& ctx,
                                                                            const std::string& jeton) override;
  std::expected<bool, Erreur> RevoquerInvitation(const Contexte& ctx, const std::string& id) override;
  std::expected<UsageInvitation, Erreur> UtiliserInvitation(const Contexte& ctx, const std::string& id,
                                                            const std::string& espaceID, const std::string& compteID,
                                                            Instant quand) override;

 private:
  // Under Mu: the pair's membership, or null.
  Adhesion* adhesionDe(const std::string& espaceID, const std::string& compteID);
  // Under Mu: RejoindreEspace's write.
  std::optional<Adhesion> rejoindre(const std::string& espaceID, const std::string& compteID, const std::string& role);

  EtatMemoire& mem_;
};

}  // namespace canal
