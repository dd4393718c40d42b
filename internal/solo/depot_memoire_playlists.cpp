/*
 * Stores playlists, their tracks and the link from a training to its playlist. The tracks of a
 * playlist form one list filed under the playlist's id, and they are replaced as a whole. Creating
 * a playlist or replacing its tracks moves the account's text count first and stores the result
 * after, so a refusal leaves the stored text unchanged.
 */
#include "internal/solo/depot_memoire.hpp"

#include <algorithm>
#include <chrono>

#include "internal/socle/identifiants.hpp"

namespace solo {

std::expected<Playlist, Erreur> CarnetsMemoire::CreerPlaylist(const Contexte&, const Playlist& p) {
  Playlist stockee{.ID = NouvelUUID(), .CompteID = p.CompteID, .Nom = p.Nom, .Ambiance = p.Ambiance};
  std::lock_guard verrou(mem_.Mu);
  if (auto ok = DansLePlafond(mem_.Plafonds.Playlists, NombreDuCompte(mem_.Playlists, p.CompteID)); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = mem_.Textes.Ajuster(p.CompteID, TexteDe(stockee)); !ok) { return std::unexpected(ok.error()); }
  // When the store has been given a clock, it replaces the system's. The account's list is sorted
  // on this instant, so that clock also decides the order of the playlists.
  stockee.CreeLe = mem_.Horloge ? mem_.Horloge() : std::chrono::system_clock::now();
  mem_.Playlists.emplace(stockee.ID, stockee);
  return stockee;
}

std::expected<std::optional<Playlist>, Erreur> CarnetsMemoire::PlaylistParID(const Contexte&, const std::string& id) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Playlists.find(id);
  if (it == mem_.Playlists.end()) { return std::optional<Playlist>(); }
  return std::optional<Playlist>(it->second);
}

std::expected<std::vector<Playlist>, Erreur> CarnetsMemoire::PlaylistsParIDs(const Contexte&,
                                                                             const std::vector<std::string>& ids,
                                                                             const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return PageDans(mem_.Playlists, ids, borne);
}

std::expected<std::vector<Playlist>, Erreur> CarnetsMemoire::PlaylistsDuCompte(const Contexte&,
                                                                              const std::string& compteID) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Playlist> lues;
  for (const auto& [id, p] : mem_.Playlists) {
    if (p.CompteID == compteID) { lues.push_back(p); }
  }
  // Oldest first, the id settling equal instants, as on PostgreSQL.
  std::sort(lues.begin(), lues.end(), [](const Playlist& a, const Playlist& b) {
    return a.CreeLe != b.CreeLe ? a.CreeLe < b.CreeLe : a.ID < b.ID;
  });
  return lues;
}

std::expected<DebutDeListe<Playlist>, Erreur> CarnetsMemoire::DebutPlaylistsDuCompte(const Contexte&,
                                                                                     const std::string& compteID,
                                                                                     const BornePage& borne) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDuCompteDans(
      mem_.Playlists, compteID, [](const Playlist& a, const Playlist& b) { return a.CreeLe < b.CreeLe; }, borne);
}

std::expected<std::vector<Piste>, Erreur> CarnetsMemoire::PistesDePlaylist(const Contexte&,
                                                                           const std::string& playlistID) {
  std::lock_guard verrou(mem_.Mu);
  auto it = mem_.Pistes.find(playlistID);
  // An unknown playlist and one that never received tracks give the same answer, an empty list.
  if (it == mem_.Pistes.end()) { return std::vector<Piste>{}; }
  std::vector<Piste> lues = it->second;
  // The copy is sorted, not the stored list. Tracks of equal Ordre keep their stored order: 2, 1,
  // 1 becomes the two 1s as they stood, then the 2.
  std::stable_sort(lues.begin(), lues.end(), [](const Piste& a, const Piste& b) { return a.Ordre < b.Ordre; });
  return lues;
}

std::expected<void, Erreur> CarnetsMemoire::RemplacerPistes(const Contexte&, const std::string& playlistID,
                                                            const std::vector<Piste>& pistes) {
  // The number already held is given as 0 because the new list takes the place of the old one:
  // replacing 40 tracks by 45 is checked as 45, not 85.
  if (auto ok = DansLePlafond(mem_.Plafonds.PistesParPlaylist, 0, std::ssize(pistes)); !ok) {
    return std::unexpected(ok.error());
  }
  std::vector<Piste> nouvelles(pistes);  // built aside: a throw midway leaves the old list, as a rollback does
  for (Piste& p : nouvelles) {
    // Every track gets a fresh id and this playlist's id, whatever the caller had set, so the ids
    // of the old tracks do not survive a replacement.
    p.ID = NouvelUUID();
    p.PlaylistID = playlistID;
  }
  std::lock_guard verrou(mem_.Mu);  // the one mutex, held for the whole replacement
  // The first replacement finds an empty list created here, so its whole text is then counted as
  // added.
  std::vector<Piste>& anciennes = mem_.Pistes[playlistID];
  if (auto pl = mem_.Playlists.find(playlistID); pl != mem_.Playlists.end()) {
    // Only the difference is counted: going from 120 bytes of tracks to 90 gives back 30. The old
    // list must still be in place when it is measured.
    if (auto ok = mem_.Textes.Ajuster(pl->second.CompteID, TexteDe(nouvelles) - TexteDe(anciennes)); !ok) {
      return ok;
    }
  }
  anciennes = std::move(nouvelles);
  return {};
}

std::expected<void, Erreur> CarnetsMemoire::AttacherPlaylist(const Contexte&, const std::string& entrainementID,
                                                             const std::string& playlistID) {
  std::lock_guard verrou(mem_.Mu);
  // The training is copied, changed and put back whole under one hold of the lock, so no other
  // change made under that lock slips in between. An unknown training is left without an error.
  if (std::optional<Entrainement> e = mem_.Entrainements.Copie(entrainementID)) {
    e->PlaylistID = playlistID;
    mem_.Entrainements.Poser(std::move(*e));
  }
  return {};
}

}  // namespace solo
