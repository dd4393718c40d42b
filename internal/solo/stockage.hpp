#pragma once
// A video's objects in the store, as the deposits see them: the storage repository's port, the
// object keys, the accepted types and the limits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/solo/bornes.hpp"
#include "internal/video/video.hpp"

namespace solo {

// A size equal to the limit is accepted.
inline constexpr std::int64_t TailleMaxTravail = 209715200;
inline constexpr std::int64_t TailleMaxVignette = 262144;
inline constexpr std::chrono::seconds DureeAdresseDepot{900};
inline constexpr std::chrono::seconds DureeAdresseLecture{3600};
// A working copy reserved longer ago than this, and never confirmed, may be purged.
inline constexpr std::chrono::hours AgeReservationExpiree{24};

enum class Arrivee { Ecrite, ReservationPerdue, HorsBorne };

// A working copy reserved and never confirmed, with its video and owner.
struct DepotReserve {
  std::string VideoID{};
  std::string CompteID{};
  video::ObjetVideo Objet{};  // key, announced type and reservation time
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
  // Every working copy reserved before `limite` and not arrived, in no fixed order.
  virtual std::expected<std::vector<DepotReserve>, Erreur> DepotsReserves(const Contexte& ctx,
                                                                         video::Instant limite) = 0;

  // The conditional writes that keep a confirmation and a purge from undoing each other: each
  // writes only when the record is still in the state the caller saw, and says whether it wrote.
  //
  // Clears the working copy only while it still holds `cle`, has not arrived and was reserved
  // before `limite`.
  virtual std::expected<bool, Erreur> LibererDepotExpire(const Contexte& ctx, const std::string& videoID,
                                                         const std::string& cle, video::Instant limite) = 0;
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
};

// The bare media type: what comes before the first ";", trimmed and in lower case.
std::string TypeContenuNu(std::string_view brut);
// The object keys, built from our own identifiers only; nothing for a type outside the lane's list.
std::optional<std::string> CleObjet(std::string_view compteID, std::string_view videoID, std::string_view type);
std::optional<std::string> CleVignette(std::string_view compteID, std::string_view videoID, std::string_view type);

}  // namespace solo
