#pragma once
// Contacts, video shares, reports and moderation: the records, the store port they share and the two
// ports of other areas that the social handlers call.
//
// A contact link is the consented link of two accounts; an established one allows shares. A share
// grants one contact access to one of the owner's videos by reference, never by copy of its bytes.
// A report on a share marks its video for the administrators, who set its moderation state.
#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/refus.hpp"
#include "internal/video/video.hpp"

namespace social {

using Instant = std::chrono::system_clock::time_point;

inline constexpr ErreurNommee ErrLienExiste{"un lien de contact existe déjà"};

struct LienContact {
  std::string ID{};
  std::string ProposantID{};
  std::string DestinataireID{};
  std::string Statut{};  // "propose", "etabli" or "rompu"
  Instant CreeLe{};
};

struct Partage {
  std::string ID{};
  std::string ProprietaireID{};
  std::string BeneficiaireID{};
  std::string VideoID{};
  std::string Actions{};  // comma-separated, "voir" then "copier": "voir" or "voir,copier"
  std::string Statut{};   // "actif" or "revoque"
  Instant CreeLe{};
};

struct Signalement {
  std::string ID{};
  std::string PartageID{};
  std::string VideoID{};
  std::string SignaleurID{};  // empty once the reporter's account is erased
  std::string Motif{};
  std::string Commentaire{};
  std::string Etat{};  // always "ouvert"
  Instant CreeLe{};
};

inline constexpr std::array<std::string_view, 3> etatsModeration = {"neutre", "signalee", "restreinte"};
inline constexpr std::array<std::string_view, 4> motifsSignalement = {
    "contenu-inapproprie", "personne-filmee-sans-accord", "droits-dauteur", "autre"};

struct DepotSocial {
  virtual ~DepotSocial() = default;

  // Contacts. A live link (any status but "rompu") already joining the pair, either way, gives
  // ErrLienExiste.
  virtual std::expected<LienContact, Erreur> ProposerContact(const Contexte& ctx, const std::string& proposantID,
                                                             const std::string& destinataireID) = 0;
  virtual std::expected<std::optional<LienContact>, Erreur> LienParID(const Contexte& ctx, const std::string& id) = 0;
  // Only a link still "propose" becomes "etabli": false when it was not (a break got there first),
  // so an acceptance never revives a broken link.
  virtual std::expected<bool, Erreur> AccepterContact(const Contexte& ctx, const std::string& id) = 0;
  // One transaction: the link "rompu" whatever its status, and every active share between its two
  // accounts, either way, revoked. An unknown identifier changes nothing.
  virtual std::expected<void, Erreur> RompreContact(const Contexte& ctx, const std::string& id) = 0;
  // The account's links but the broken ones, oldest first.
  virtual std::expected<std::vector<LienContact>, Erreur> LiensDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp): a link broken meanwhile is read as it stands.
  virtual std::expected<DebutDeListe<LienContact>, Erreur> DebutLiensDuCompte(const Contexte& ctx,
                                                                              const std::string& compteID,
                                                                              const BornePage& b) = 0;
  virtual std::expected<std::vector<LienContact>, Erreur> LiensParIDs(const Contexte& ctx,
                                                                      const std::vector<std::string>& ids,
                                                                      const BornePage& b) = 0;
  virtual std::expected<bool, Erreur> ContactEtabli(const Contexte& ctx, const std::string& a,
                                                    const std::string& b) = 0;

  // Shares. Stored "actif", whatever the given status; the result carries its identifier and
  // creation time.
  virtual std::expected<Partage, Erreur> CreerPartage(const Contexte& ctx, const Partage& p) = 0;
  virtual std::expected<std::optional<Partage>, Erreur> PartageParID(const Contexte& ctx, const std::string& id) = 0;
  // Only an active share changes: a second revocation keeps the first one's time.
  virtual std::expected<void, Erreur> RevoquerPartage(const Contexte& ctx, const std::string& id) = 0;
  // Every share of the video, revoked ones included, oldest first.
  virtual std::expected<std::vector<Partage>, Erreur> PartagesDeVideo(const Contexte& ctx,
                                                                      const std::string& videoID) = 0;
  virtual std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesDeVideo(const Contexte& ctx,
                                                                            const std::string& videoID,
                                                                            const BornePage& b) = 0;
  virtual std::expected<std::vector<Partage>, Erreur> PartagesParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) = 0;
  // The account's active received shares, oldest first.
  virtual std::expected<std::vector<Partage>, Erreur> PartagesRecus(const Contexte& ctx,
                                                                    const std::string& compteID) = 0;
  // The same list a page at a time: a share revoked meanwhile is left out, as the whole read leaves it.
  virtual std::expected<DebutDeListe<Partage>, Erreur> DebutPartagesRecus(const Contexte& ctx,
                                                                          const std::string& compteID,
                                                                          const BornePage& b) = 0;
  virtual std::expected<std::vector<Partage>, Erreur> PartagesRecusParIDs(const Contexte& ctx,
                                                                          const std::vector<std::string>& ids,
                                                                          const BornePage& b) = 0;
  // Every share the account issued, any status, oldest first.
  virtual std::expected<std::vector<Partage>, Erreur> PartagesEmisParLeCompte(const Contexte& ctx,
                                                                              const std::string& compteID) = 0;

  // Reports and moderation. A report keeps its identifiers after the share, the video or the
  // reporter are gone.
  virtual std::expected<Signalement, Erreur> CreerSignalement(const Contexte& ctx, const Signalement& s) = 0;
  // Newest first.
  virtual std::expected<std::vector<Signalement>, Erreur> Signalements(const Contexte& ctx) = 0;
  virtual std::expected<DebutDeListe<Signalement>, Erreur> DebutSignalements(const Contexte& ctx,
                                                                             const BornePage& b) = 0;
  virtual std::expected<std::vector<Signalement>, Erreur> SignalementsParIDs(const Contexte& ctx,
                                                                             const std::vector<std::string>& ids,
                                                                             const BornePage& b) = 0;
  // An administrator's state, whatever the current one; an unknown video changes nothing.
  virtual std::expected<void, Erreur> MajModerationVideo(const Contexte& ctx, const std::string& videoID,
                                                         const std::string& etat) = 0;
  // A report's mark: "signalee" only while the video is still "neutre", in one write, so that a
  // report never lowers a state an administrator set meanwhile.
  virtual std::expected<void, Erreur> MarquerVideoSignalee(const Contexte& ctx, const std::string& videoID) = 0;
};

// The accounts as the social side shows them: by public initial only.
struct ComptesPseudonymes {
  virtual ~ComptesPseudonymes() = default;
  // Empty when no account has that identifier or the read fails.
  virtual std::string InitialePublique(const Contexte& ctx, const std::string& compteID) = 0;
  // Whatever the account's status; the e-mail is normalised by the caller.
  virtual std::expected<std::optional<Compte>, Erreur> ParEmail(const Contexte& ctx, const std::string& email) = 0;
};

// The video library as the shares need it.
struct VideosDuProprietaire {
  virtual ~VideosDuProprietaire() = default;
  // A new record of the new owner: the source's title with " (reçu)", its source, external reference
  // and duration, nothing else (no stored object of the source), then the source's markers.
  virtual std::expected<video::Video, Erreur> CopierChezMoi(const Contexte& ctx, const video::Video& source,
                                                            const std::string& nouveauProprietaire) = 0;
  // Marker views, ordered by time.
  virtual std::expected<boost::json::array, Erreur> MarqueursDeLaVideo(const Contexte& ctx,
                                                                       const std::string& videoID) = 0;
  // The caller's video named by the path wildcard "id", or the refusal to answer.
  virtual std::expected<video::Video, Refus> MiennePourPartage(const Requete& r, const Compte& c) = 0;
  // Whoever owns it.
  virtual std::expected<std::optional<video::Video>, Erreur> RelireLaVideoPartagee(const Contexte& ctx,
                                                                                   const std::string& videoID) = 0;
  virtual boost::json::object Vue(const video::Video& v) = 0;
};

// One of the comma-separated items is exactly the action: no trimming, letter case counts.
bool ContientAction(std::string_view actions, std::string_view action);
// The requested actions lowered and trimmed, blanks skipped, "voir" always granted, written "voir"
// then "copier"; nothing when a value is neither.
std::optional<std::string> normaliserActions(const std::vector<std::string>& demandees);
// An empty state is a record that never received one: "neutre".
bool Restreinte(const video::Video& v);

}  // namespace social
