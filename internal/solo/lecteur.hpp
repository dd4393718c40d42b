#pragma once
// Video records and their markers: the records, the ports of the lecteur routes, and the small
// rules every handler of the library shares.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "internal/video/video.hpp"

namespace solo {

using video::Video;
using Instant = std::chrono::system_clock::time_point;

// One marked passage of a video; T is its point A.
struct Marqueur {
  std::string ID{};
  std::string VideoID{};
  double T = 0;
  double A = 0;  // equal to T by convention
  double B = 0;
  std::string Label{};
  std::int64_t Difficulte = 0;  // 1 to 3, 0 when not rated; never checked
  std::string Genre{};
};

// A video with its markers, in the store's order.
struct VideoEtMarqueurs {
  Video V{};
  std::vector<Marqueur> Marqueurs{};
};

struct DepotLecteur {
  virtual ~DepotLecteur() = default;
  // Stores what a new record holds (no object, thumbnail or zone, origin "auto", moderation
  // "neutre"); the result carries its identifier, creation time and derived DatePrise.
  virtual std::expected<Video, Erreur> CreerVideo(const Contexte& ctx, const Video& v) = 0;
  // Rewrites the corrigible fields of the record with v.ID; a pixel size only when given. No
  // record with that identifier is no error.
  virtual std::expected<void, Erreur> MajVideo(const Contexte& ctx, const Video& v) = 0;
  virtual std::expected<std::vector<Marqueur>, Erreur> MarqueursDeVideo(const Contexte& ctx,
                                                                       const std::string& videoID) = 0;
  // The whole set or nothing: after a failure the previous markers are still there. Every marker
  // gets a new identifier.
  virtual std::expected<void, Erreur> RemplacerMarqueurs(const Contexte& ctx, const std::string& videoID,
                                                         const std::vector<Marqueur>& marqueurs) = 0;
  // The record and everything that hangs on it; an unknown identifier is no error.
  virtual std::expected<void, Erreur> SupprimerVideo(const Contexte& ctx, const std::string& videoID) = 0;
  // Whoever owns it: callers check the owner.
  virtual std::expected<std::optional<Video>, Erreur> VideoParID(const Contexte& ctx, const std::string& id) = 0;
  // VideoParID and MarqueursDeVideo in one read, whoever owns it: callers check the owner.
  virtual std::expected<std::optional<VideoEtMarqueurs>, Erreur> VideoAvecMarqueurs(const Contexte& ctx,
                                                                                   const std::string& id) = 0;
  // An empty reference never matches.
  virtual std::expected<std::optional<Video>, Erreur> VideoParRefLocale(const Contexte& ctx,
                                                                        const std::string& compteID,
                                                                        const std::string& refLocale) = 0;
};

// The record operations the catch-ups and the account's own listings read.
struct DepotVideos {
  virtual ~DepotVideos() = default;
  // Oldest creation first.
  virtual std::expected<std::vector<Video>, Erreur> VideosDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp): every id with the first page, then the
  // records of given ids, those still there, in the given order.
  virtual std::expected<DebutDeListe<Video>, Erreur> DebutVideosDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) = 0;
  virtual std::expected<std::vector<Video>, Erreur> VideosParIDs(const Contexte& ctx,
                                                                 const std::vector<std::string>& ids,
                                                                 const BornePage& b) = 0;
  // Every account's records with a working-copy key (reserved or arrived) and a size unknown.
  virtual std::expected<std::vector<Video>, Erreur> VideosSansDimensions(const Contexte& ctx) = 0;
  virtual std::expected<void, Erreur> MajDimensions(const Contexte& ctx, const std::string& videoID, int largeur,
                                                    int hauteur) = 0;
};

// Empties the object store of what a video owns, before its record goes.
struct MagasinDuLecteur {
  virtual ~MagasinDuLecteur() = default;
  // Fails only when a key it could not remove cannot be noted for a later purge.
  virtual std::expected<void, Erreur> ViderPourVideo(const Contexte& ctx, const Video& v,
                                                     const std::string& occasion) = 0;
};

// What deleting a video takes away from the people it was shared with.
struct EmportSuppression {
  std::int64_t Partages = 0;  // every share of the video, revoked ones included
  std::int64_t Copies = 0;    // those of them that allowed "copier"
};

struct PartagesDuLecteur {
  virtual ~PartagesDuLecteur() = default;
  virtual std::expected<EmportSuppression, Erreur> CeQueLaSuppressionEmporte(const Contexte& ctx,
                                                                            const std::string& videoID) = 0;
};

// White space trimmed at both ends, then lower case; accents and inner spaces stay.
std::string NomNormalise(std::string_view s);
// Blank text is no instant and no error; otherwise an RFC 3339 date-time with "Z" or an offset.
std::expected<std::optional<Instant>, Erreur> InstantOuNil(std::string_view s);
// 1 to 32768 pixels.
bool dimensionPlausible(std::int64_t px);
// The entered capture date when there is one, else the deduced one.
std::optional<Instant> datePriseEffective(const Video& v);

}  // namespace solo
