/*
 * Declares the repository that keeps contacts, shares, reports and the moderation state of videos
 * in PostgreSQL, through a connection pool it does not own. A long list has two kinds of reads: a
 * whole read, and a start (Debut...) followed by pages asked for by id (...ParIDs). Database
 * failures come back as the error side of std::expected, while a row that does not exist is an
 * ordinary answer: an empty optional, false or a plain success.
 */
#pragma once
// The social area's PostgreSQL repository.
#include "internal/social/partages.hpp"

namespace pg { class Pool; class Transaction; }

namespace social {

// The virtual base keeps a single DepotSocial when a class inherits from several repositories that
// each derive from it.
class ModerationPg : public virtual DepotSocial {
 public:
  // Keeps a reference to the pool and runs nothing yet: the pool must outlive this object.
  explicit ModerationPg(pg::Pool& pool) : pool_(pool) {}

  // DepotSocial: contacts (depot_pg_contacts.cpp)
  std::expected<LienContact, Erreur> ProposerContact(const Contexte& ctx, const std::string& proposantID,
                                                     const std::string& destinataireID) override;
  std::expected<std::optional<LienContact>, Erreur> LienParID(const Contexte& ctx, const std::string& id) override;
  // True only if this call moved the link from proposed to established; false for an unknown id or
  // a link in another state.
  std::expected<bool, Erreur> AccepterContact(const Contexte& ctx, const std::string& id) override;
  // Also revokes the active shares between the two accounts, in one transaction with the break. An
  // unknown id succeeds.
  std::expected<void, Erreur> RompreContact(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<LienContact>, Erreur> LiensDuCompte(const Contexte& ctx,
                                                                const std::string& compteID) override;
  std::expected<DebutDeListe<LienContact>, Erreur> DebutLiensDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                      const BornePage& b) override;
  std::expected<std::vector<LienContact>, Erreur> LiensParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                              const BornePage& b) override;
  // The order of `a` and `b` does not matter: either may have made the proposal.
  std::expected<bool, Erreur> ContactEtabli(const Contexte& ctx, const std::string& a, const std::string& b) override;

  // DepotSocial: shares (depot_pg_partages.cpp)
  std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) override;
  std::expected<std::optional<Partage>, Erreur> PartageParID(const Contexte& ctx, const std::string& id) override;
  // Succeeds even if no active share has this id.
  std::expected<void, Erreur> RevoquerPartage(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx, const std::string& videoID) override;
  std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesDeVideo(const Contexte& ctx, const std::string& videoID,
                                                                    const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesRecus(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesRecus(const Contexte& ctx, const std::string& compteID,
                                                                  const BornePage& b) override;
  // Returns the shares among `ids` that are still active, so the result can be shorter than `ids`,
  // or empty.
  std::expected<std::vector<Partage>, Erreur> PartagesRecusParIDs(const Contexte& ctx,
                                                                  const std::vector<std::string>& ids,
                                                                  const BornePage& b) override;
  // Includes the revoked shares, which PartagesRecus leaves out.
  std::expected<std::vector<Partage>, Erreur> PartagesEmisParLeCompte(const Contexte& ctx,
                                                                      const std::string& compteID) override;

  // DepotSocial: reports and moderation (depot_pg_signalements.cpp)
  std::expected<Signalement, Erreur> CreerSignalement(const Contexte& ctx, const Signalement& s) override;
  std::expected<std::vector<Signalement>, Erreur> Signalements(const Contexte& ctx) override;
  std::expected<DebutDeListe<Signalement>, Erreur> DebutSignalements(const Contexte& ctx, const BornePage& b) override;
  std::expected<std::vector<Signalement>, Erreur> SignalementsParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) override;
  // Overwrites the state whatever it was, whereas MarquerVideoSignalee only moves a neutral video.
  std::expected<void, Erreur> MajModerationVideo(const Contexte& ctx, const std::string& videoID,
                                                 const std::string& etat) override;
  std::expected<void, Erreur> MarquerVideoSignalee(const Contexte& ctx, const std::string& videoID) override;

  // The erasure's part in this area, in the erasure's transaction (depot_pg_oubli.cpp).
  static std::expected<void, Erreur> OublierCompte(pg::Transaction& tx, const std::string& compteID);

 private:
  // Used by the member functions only: OublierCompte is static and works on the transaction it is
  // handed.
  pg::Pool& pool_;
};

}  // namespace social
