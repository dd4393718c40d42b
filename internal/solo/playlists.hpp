#pragma once
// Music playlists to practise with: an ambiance and an ordered list of tracks written whole, and
// the playlist a training puts forward.
#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace solo {

// The first is the default.
inline constexpr std::array<std::string_view, 4> ambiancesValides{"educative", "instrument", "rythme_lent",
                                                                  "rythme_soutenu"};

struct Playlist {
  std::string ID{}, CompteID{}, Nom{}, Ambiance{};
  std::chrono::system_clock::time_point CreeLe{};
};

struct Piste {
  std::string ID{}, PlaylistID{}, Titre{}, Reference{};  // the id is never shown
  int Ordre = 0;
};

struct DepotPlaylists {  // what HandlersPlaylists needs of the store, and no more
  virtual ~DepotPlaylists() = default;
  virtual std::expected<Playlist, Erreur> CreerPlaylist(const Contexte& ctx, const Playlist& p) = 0;
  virtual std::expected<std::optional<Playlist>, Erreur> PlaylistParID(const Contexte& ctx, const std::string& id) = 0;
  // A page of the list below, by the identifiers its start gave.
  virtual std::expected<std::vector<Playlist>, Erreur> PlaylistsParIDs(const Contexte& ctx,
                                                                       const std::vector<std::string>& ids,
                                                                       const BornePage& b) = 0;
  // Oldest first: whole, or its start a page at a time (liste_en_pages.hpp).
  virtual std::expected<std::vector<Playlist>, Erreur> PlaylistsDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID) = 0;
  virtual std::expected<DebutDeListe<Playlist>, Erreur> DebutPlaylistsDuCompte(const Contexte& ctx,
                                                                               const std::string& compteID,
                                                                               const BornePage& b) = 0;
  // By place, lowest first.
  virtual std::expected<std::vector<Piste>, Erreur> PistesDePlaylist(const Contexte& ctx,
                                                                     const std::string& playlistID) = 0;
  // The whole list or nothing, under the playlist's lock: of two replacements at once, one list
  // stays whole, never a mix of both. After a failure the previous tracks are still there.
  virtual std::expected<void, Erreur> RemplacerPistes(const Contexte& ctx, const std::string& playlistID,
                                                      const std::vector<Piste>& pistes) = 0;
  // Replaces any earlier playlist of the training; an id without a training changes nothing.
  virtual std::expected<void, Erreur> AttacherPlaylist(const Contexte& ctx, const std::string& entrainementID,
                                                       const std::string& playlistID) = 0;
};

// Whether a training belongs to an account; met by the composition root over the trainings.
struct EntrainementsPourPlaylists {
  virtual ~EntrainementsPourPlaylists() = default;
  // No for an absent training as for another account's.
  virtual std::expected<bool, Erreur> EstAMoi(const Contexte& ctx, const std::string& compteID,
                                              const std::string& entrainementID) = 0;
};

}  // namespace solo
