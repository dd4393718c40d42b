/*
 * Gathers the sharing area's three tables and declares the repository that works on them. The
 * state owns its maps but only borrows the mutex and the text counts from the root, and the
 * repository in turn only borrows the state. Contact operations take the lock themselves, whereas
 * the two erasure methods expect it to be held already, so that a caller can erase across several
 * areas in one critical section.
 */
#pragma once
// The social area's in-memory state and its repository over it.
#include <map>
#include <mutex>
#include <string>

#include "internal/social/partages.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace social {

// An aggregate that the root fills as {Mu, Textes}: the two references must stay first and in this
// order. They also tie its lifetime to the root's.
struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  TextesDesComptes& Textes;  // the root's count of each account's free text, under Mu
  // Broken links stay here with the status \"rompu\", so one pair of accounts may have several
  // entries, of which at most one is not broken.
  std::map<std::string, LienContact> Liens{};   // by link identifier
  // A share names its two accounts and not the link between them; breaking a contact therefore
  // finds its shares by comparing the pair.
  std::map<std::string, Partage> Partages{};    // by share identifier
  // SignaleurID may be empty: erasing an account blanks it and keeps the report.
  std::map<std::string, Signalement> Signalements{};  // by report identifier
};

// The moderation states live on the notebook's video records: the composite memory repository meets
// MajModerationVideo and MarquerVideoSignalee with the notebook's own operations.
class ModerationMemoire : public virtual DepotSocial {
 public:
  // Keeps a reference, so the state must outlive the repository. The virtual base lets a composite
  // that joins several such parts hold a single DepotSocial.
  explicit ModerationMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotSocial: contacts (depot_memoire_contacts.cpp)
  std::expected<LienContact, Erreur> ProposerContact(const Contexte& ctx, const std::string& proposantID,
                                                     const std::string& destinataireID) override;
  // Finds a link whatever its status, broken ones included; an unknown identifier gives an empty
  // optional, not an error.
  std::expected<std::optional<LienContact>, Erreur> LienParID(const Contexte& ctx, const std::string& id) override;
  // True only for the call that turns a pending proposal into an established contact. An unknown,
  // already accepted or broken link gives false.
  std::expected<bool, Erreur> AccepterContact(const Contexte& ctx, const std::string& id) override;
  // Also revokes the active shares between the two accounts. An unknown identifier succeeds
  // without effect.
  std::expected<void, Erreur> RompreContact(const Contexte& ctx, const std::string& id) override;
  // Pending and established links on either side of the account, oldest first.
  std::expected<std::vector<LienContact>, Erreur> LiensDuCompte(const Contexte& ctx,
                                                                const std::string& compteID) override;
  std::expected<DebutDeListe<LienContact>, Erreur> DebutLiensDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                      const BornePage& b) override;
  std::expected<std::vector<LienContact>, Erreur> LiensParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                              const BornePage& b) override;
  // The order of the two accounts does not matter, and a proposal still pending gives false.
  std::expected<bool, Erreur> ContactEtabli(const Contexte& ctx, const std::string& a, const std::string& b) override;

  // DepotSocial: shares (depot_memoire_partages.cpp)
  std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) override;
  std::expected<std::optional<Partage>, Erreur> PartageParID(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RevoquerPartage(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx, const std::string& videoID) override;
  std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesDeVideo(const Contexte& ctx, const std::string& videoID,
                                                                    const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesRecus(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesRecus(const Contexte& ctx, const std::string& compteID,
                                                                  const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesRecusParIDs(const Contexte& ctx,
                                                                  const std::vector<std::string>& ids,
                                                                  const BornePage& b) override;
  std::expected<std::vector<Partage>, Erreur> PartagesEmisParLeCompte(const Contexte& ctx,
                                                                      const std::string& compteID) override;

  // DepotSocial: reports (depot_memoire_signalements.cpp)
  std::expected<Signalement, Erreur> CreerSignalement(const Contexte& ctx, const Signalement& s) override;
  std::expected<std::vector<Signalement>, Erreur> Signalements(const Contexte& ctx) override;
  std::expected<DebutDeListe<Signalement>, Erreur> DebutSignalements(const Contexte& ctx, const BornePage& b) override;
  std::expected<std::vector<Signalement>, Erreur> SignalementsParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  void OublierCompteVerrouille(const std::string& compteID);
  // Removes the video's shares and touches neither contacts nor reports. std::mutex is not
  // recursive: calling an operation that locks Mu from here, or from its account counterpart,
  // would deadlock.
  void OublierVideoVerrouille(const std::string& videoID);

 private:
  EtatMemoire& mem_;
};

}  // namespace social
