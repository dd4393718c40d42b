#pragma once
// A video's objects in the store, as the deposits see them: the storage repository's port, the
// object keys, the accepted types and the limits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/video/video.hpp"

namespace solo {

// A size equal to the limit is accepted.
inline constexpr std::int64_t TailleMaxTravail = 209715200;
inline constexpr std::int64_t TailleMaxVignette = 262144;
inline constexpr std::chrono::seconds DureeAdresseDepot{900};
inline constexpr std::chrono::seconds DureeAdresseLecture{3600};
// No upload address any route signs lives longer (the owner's, the worker's 1,800 s): a key a lane
// left this long ago takes no more bytes, and what it holds can be removed for good.
inline constexpr std::chrono::seconds VieMaxAdresseDepot{1800};
// A working copy or a thumbnail reserved longer ago than this, and never confirmed, may be purged.
inline constexpr std::chrono::hours AgeReservationExpiree{24};
// An account's thumbnails reserved and not confirmed within AgeReservationExpiree: each may hold
// up to TailleMaxVignette bytes that no usage counts until it is confirmed.
inline constexpr int VignettesEnAttenteMax = 20;

enum class Arrivee { Ecrite, ReservationPerdue, HorsBorne };

// The two lanes of a video's own bytes in the store.
enum class Voie { Travail, Vignette };

// A working copy or a thumbnail reserved and never confirmed, with its video and owner.
struct DepotReserve {
  std::string VideoID{};
  std::string CompteID{};
  video::ObjetVideo Objet{};  // key, announced type, reservation time and ArriveAvant
  solo::Voie Voie = solo::Voie::Travail;
  std::string ID{};  // its video and lane (CleDeReserve): what names it in a list read a page at a time
};

// "<video>/travail" or "<video>/vignette"; the lane read back from one, none for another text.
std::string CleDeReserve(std::string_view videoID, Voie voie);
std::optional<std::pair<std::string, Voie>> VoieDeLaCle(std::string_view cle);

// A video whose reservations moved a lane to another key at `Le`; the keys its records name now.
struct ClesQuittees {
  std::string VideoID{};
  std::string CompteID{};
  video::Instant Le{};
  std::optional<std::string> CleObjet{};
  std::optional<std::string> CleVignette{};
};

struct DepotStockage : public virtual DepotUsageStockage {
  // Writes the working copy as given (an empty type and a zero size read back as empty and 0), or
  // clears it. An unknown video is no error and changes nothing.
  virtual std::expected<void, Erreur> MajObjetVideo(const Contexte& ctx, const std::string& videoID,
                                                    const std::optional<video::ObjetVideo>& objet) = 0;
  // The thumbnail's key, type, size and arrival time; the origin is kept. Clearing it also sets the
  // origin back to "auto".
  virtual std::expected<void, Erreur> MajVignetteVideo(const Contexte& ctx, const std::string& videoID,
                                                       const std::optional<video::ObjetVideo>& objet) = 0;
  // Anything but the exact "choisie" is stored as "auto".
  virtual std::expected<void, Erreur> MajVignetteOrigine(const Contexte& ctx, const std::string& videoID,
                                                         std::string_view origine) = 0;
  // An empty reason lifts the renunciation.
  virtual std::expected<void, Erreur> PoserRenoncementVignette(const Contexte& ctx, const std::string& videoID,
                                                               const std::string& motif) = 0;
  // Every working copy and every thumbnail reserved before `limite` and not arrived, by video, the
  // working copy before the thumbnail.
  virtual std::expected<std::vector<DepotReserve>, Erreur> DepotsReserves(const Contexte& ctx,
                                                                         video::Instant limite) = 0;
  // The same list a page at a time (liste_en_pages.hpp), by their IDs: one confirmed, cleared or
  // reserved again meanwhile is no longer in it.
  virtual std::expected<DebutDeListe<DepotReserve>, Erreur> DebutDepotsReserves(const Contexte& ctx,
                                                                                video::Instant limite,
                                                                                const BornePage& b) = 0;
  virtual std::expected<std::vector<DepotReserve>, Erreur> DepotsReservesParIDs(const Contexte& ctx,
                                                                                video::Instant limite,
                                                                                const std::vector<std::string>& ids,
                                                                                const BornePage& b) = 0;

  // A reservation of the lane at `reserve` (its key, type and time), in one step with the count it
  // must stay within. With `borne`, only while the account's other videos hold fewer than `borne`
  // copies of that lane arrived or reserved since `reserve.ReserveLe - AgeReservationExpiree`
  // (the thumbnails' bound counts reserved ones only); false when they do not, and nothing is
  // written. The count and the write hold the account's lock, as a confirmation's do, so requests
  // sent together never pass the bound. The store keeps ArriveAvant when the key stays the one in
  // place and a copy had arrived there, and dates the lane's move when the key changes.
  virtual std::expected<bool, Erreur> ReserverDepot(const Contexte& ctx, Voie voie, const std::string& compteID,
                                                    const std::string& videoID, const video::ObjetVideo& reserve,
                                                    std::optional<int> borne) = 0;

  // The conditional writes that keep a confirmation and a purge from undoing each other: each
  // writes only when the record is still in the state the caller saw, and says whether it wrote.
  //
  // Clears the lane only while it still holds `cle`, has not arrived and was reserved before
  // `limite` (a cleared thumbnail gives the automatic ones their chance again).
  virtual std::expected<bool, Erreur> LibererDepotExpire(const Contexte& ctx, Voie voie, const std::string& videoID,
                                                         const std::string& cle, video::Instant limite) = 0;
  // The arrival `arrivee` of the lane, only while it is still that expired reservation, and for a
  // working copy with a bound only while the account's arrived copies stay within it (the count
  // under the account's lock, as ConfirmerObjetVideo's).
  virtual std::expected<Arrivee, Erreur> ConfirmerDepotExpire(const Contexte& ctx, Voie voie,
                                                              const std::string& compteID, const std::string& videoID,
                                                              video::Instant limite, const video::ObjetVideo& arrivee,
                                                              const std::optional<BorneDesCopies>& borne) = 0;
  // The videos whose lanes moved to another key before `limite`, and the forgetting of that move
  // while it is still the one read (`le`).
  virtual std::expected<std::vector<ClesQuittees>, Erreur> ClesQuitteesAvant(const Contexte& ctx,
                                                                             video::Instant limite) = 0;
  virtual std::expected<bool, Erreur> OublierClesQuittees(const Contexte& ctx, const ClesQuittees& quittees) = 0;
  // MajObjetVideo, only while the working copy holds the key `cleEnPlace` (none: while the video
  // has no working copy).
  virtual std::expected<bool, Erreur> MajObjetVideoSi(const Contexte& ctx, const std::string& videoID,
                                                      const std::optional<std::string>& cleEnPlace,
                                                      const std::optional<video::ObjetVideo>& objet) = 0;
  // MajObjetVideoSi for the arrival of the account's copy `arrivee` (ReservationPerdue: the key is
  // no longer in place) and, with a bound, only while the account's arrived copies, this one in
  // place of the video's earlier copy, stay within it. The count and the write hold the account's
  // lock, so confirmations sent together never pass the bound.
  virtual std::expected<Arrivee, Erreur> ConfirmerObjetVideo(const Contexte& ctx, const std::string& compteID,
                                                             const std::string& videoID, const std::string& cleEnPlace,
                                                             const video::ObjetVideo& arrivee,
                                                             const std::optional<BorneDesCopies>& borne) = 0;
  // Every key the video's lanes have named, for the video's whole life: the records name a key
  // before any address is signed for it, so no other key of the video can hold bytes. None for a
  // video recorded before they were kept; empty for an unknown video.
  virtual std::expected<std::optional<std::vector<std::string>>, Erreur> ClesSigneesDe(const Contexte& ctx,
                                                                                     const std::string& videoID) = 0;
  // Whether a lane of one of the account's videos has ever named a key, or may have (a video
  // recorded before its keys were kept): otherwise nothing of the account can be in the store.
  virtual std::expected<bool, Erreur> UneVoieDuCompteReservee(const Contexte& ctx, const std::string& compteID) = 0;
};

// The bare media type: what comes before the first ";", trimmed and in lower case.
std::string TypeContenuNu(std::string_view brut);
// The object keys, built from our own identifiers only; nothing for a type outside the lane's list.
std::optional<std::string> CleObjet(std::string_view compteID, std::string_view videoID, std::string_view type);
std::optional<std::string> CleVignette(std::string_view compteID, std::string_view videoID, std::string_view type);
// Every key a lane of the video may have held: one per accepted type.
std::vector<std::string> ClesDeLaVoie(Voie voie, std::string_view compteID, std::string_view videoID);
// What emptying the video's objects removes: every key its lanes have named (`signees`, as
// ClesSigneesDe reads them), the keys its records name now, and its excerpt once the working copy
// had a key (an analysis asks for an excerpt only of an arrived copy). Nothing for a video whose
// lanes were never reserved.
std::vector<std::string> ClesAVider(const video::Video& v, const std::vector<std::string>& signees);
// What emptying an account's objects removes beside what the store lists under its prefix: the keys
// of its reservations not yet arrived (their bytes may not be listed yet, and the in-memory store
// withdraws their addresses with them), and every key its records name outside the prefix.
std::vector<std::string> ClesDuCompteAVider(std::string_view compteID, const std::vector<video::Video>& videos);

// "u/" + account + "/": every object of the account lies under it; and a video's, under it + video + "/".
std::string PrefixeDuCompte(std::string_view compteID);
std::string PrefixeDeLaVideo(std::string_view compteID, std::string_view videoID);

}  // namespace solo
