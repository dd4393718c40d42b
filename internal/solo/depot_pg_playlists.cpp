/*
 * Keeps an account's playlists and their tracks in PostgreSQL. One column list serves both the
 * insert's RETURNING and the reads, so a single row mapper fits them all. Creating a playlist
 * hands the count and the insert to pg::SousLePlafond, which works with the account's ceiling.
 * Replacing the tracks opens its own transaction and must lock, delete and insert in that order.
 * Database errors come back to the caller in std::expected.
 */
#include "internal/solo/depot_pg.hpp"

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// playlistDepuisLigne reads these columns by position, so a change of order here needs the same
// change there. This string must also stay above the statements built from it, as these strings
// are initialized from top to bottom.
const std::string kColonnesPlaylist = "id::text, compte_id::text, nom, ambiance, cree_le";
constexpr std::string_view kCompterPlaylists = "SELECT count(*) FROM playlist WHERE compte_id = $1::uuid";
// The insert names neither id nor cree_le: the table fills them, and RETURNING brings them back
// without a second read.
const std::string kCreerPlaylist =
    "INSERT INTO playlist (compte_id, nom, ambiance) VALUES ($1::uuid, $2, $3) RETURNING " + kColonnesPlaylist;
const std::string kPlaylistParID = "SELECT " + kColonnesPlaylist + " FROM playlist WHERE id = $1::uuid";
// The id settles playlists created at the same instant, so that their order stays the same from
// one read to the next.
const std::string kPlaylistsDuCompte =
    "SELECT " + kColonnesPlaylist + " FROM playlist WHERE compte_id = $1::uuid ORDER BY cree_le, id";
// Ordre repeats the order of kPlaylistsDuCompte, so that the paged list and the whole list agree.
// The size is in bytes, not characters: in UTF-8 a name of four letters with one accent counts 5.
const pg::PagesSQL kPlaylistsEnPages({.Colonnes = kColonnesPlaylist,
                                      .Table = "playlist",
                                      .Filtre = "compte_id = $1::uuid",
                                      .Ordre = "cree_le, id",
                                      .Taille = "octet_length(nom)"});
// COALESCE undoes the NULLIF of kInsererPistes: a track without a reference is NULL in the table
// and an empty string in memory.
constexpr std::string_view kPistes =
    "SELECT id::text, playlist_id::text, titre, COALESCE(reference, ''), ordre FROM piste "
    "WHERE playlist_id = $1::uuid ORDER BY ordre";
// The playlist's row, locked for the replacement: a second replacement waits, then its delete sees
// (and removes) the tracks the first inserted, so one list stays whole instead of both mixing.
constexpr std::string_view kVerrouPlaylist = "SELECT 1 FROM playlist WHERE id = $1::uuid FOR UPDATE";
constexpr std::string_view kSupprimerPistes = "DELETE FROM piste WHERE playlist_id = $1::uuid";
// One round trip whatever the number of tracks; an empty reference is stored NULL. A place beyond
// the 16-bit column fails the cast, and the whole replacement with it.
constexpr std::string_view kInsererPistes =
    "INSERT INTO piste (playlist_id, titre, reference, ordre) "
    "SELECT $1::uuid, t, NULLIF(r, ''), o FROM unnest($2::text[], $3::text[], $4::smallint[]) AS x(t, r, o)";
constexpr std::string_view kAttacher = "UPDATE entrainement SET playlist_id = $2::uuid WHERE id = $1::uuid";

Playlist playlistDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Nom = l.Texte(2), .Ambiance = l.Texte(3), .CreeLe = l.Instant(4)};
}

}  // namespace

std::expected<Playlist, Erreur> CarnetsPg::CreerPlaylist(const Contexte& ctx, const Playlist& p) {
  // The callback must insert through the tx it is given. Going through pool_ would put the insert
  // outside the transaction, and it would no longer stand or fall with it.
  return pg::SousLePlafond(pool_, ctx, {kVerrouDuCompte, kCompterPlaylists, p.CompteID, plafonds_.Playlists},
                           [&](pg::Transaction& tx) {
                             return pg::Une(tx.UneLigne(kCreerPlaylist, p.CompteID, p.Nom, p.Ambiance),
                                            playlistDepuisLigne);
                           });
}

std::expected<std::optional<Playlist>, Erreur> CarnetsPg::PlaylistParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kPlaylistParID, id), playlistDepuisLigne);
}

std::expected<std::vector<Playlist>, Erreur> CarnetsPg::PlaylistsParIDs(const Contexte& ctx,
                                                                        const std::vector<std::string>& ids,
                                                                        const BornePage& b) {
  return pg::LirePage(pool_, ctx, kPlaylistsEnPages.ParIDs, playlistDepuisLigne, ids, b);
}

std::expected<std::vector<Playlist>, Erreur> CarnetsPg::PlaylistsDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kPlaylistsDuCompte, compteID), playlistDepuisLigne);
}

std::expected<DebutDeListe<Playlist>, Erreur> CarnetsPg::DebutPlaylistsDuCompte(const Contexte& ctx,
                                                                                const std::string& compteID,
                                                                                const BornePage& b) {
  // Debut here and ParIDs in PlaylistsParIDs come from the same kPlaylistsEnPages, so one mapper
  // reads both.
  return pg::LireDebut(pool_, ctx, kPlaylistsEnPages.Debut, playlistDepuisLigne, compteID, b);
}

std::expected<std::vector<Piste>, Erreur> CarnetsPg::PistesDePlaylist(const Contexte& ctx,
                                                                      const std::string& playlistID) {
  return pg::Toutes(pool_.Requete(ctx, kPistes, playlistID), [](const pg::Ligne& l) {
    // Narrowing the place to int loses nothing, since the column holds 16 bits.
    return Piste{.ID = l.Texte(0), .PlaylistID = l.Texte(1), .Titre = l.Texte(2), .Reference = l.Texte(3),
                 .Ordre = static_cast<int>(l.Entier(4))};
  });
}

std::expected<void, Erreur> CarnetsPg::RemplacerPistes(const Contexte& ctx, const std::string& playlistID,
                                                       const std::vector<Piste>& pistes) {
  // Only the new list is measured, because the old tracks are deleted. Refusing before Commencer
  // means that a list over the ceiling opens no transaction and leaves the stored tracks as they
  // were.
  if (auto refus = AuDelaDuPlafond(plafonds_.PistesParPlaylist, std::ssize(pistes))) {
    return std::unexpected(std::move(*refus));
  }
  auto tx = pool_.Commencer(ctx);  // rolls back in its destructor unless Valider() succeeded
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kVerrouPlaylist, playlistID); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kSupprimerPistes, playlistID); !r) { return std::unexpected(r.error()); }
  // Turns the tracks into three parallel arrays, which unnest zips back into rows. Tracks (A, r1,
  // 1) and (B, "", 2) become [A, B], [r1, ""] and [1, 2], then two rows, the second with a NULL
  // reference. The tracks' own ID and PlaylistID are not used. An empty list inserts nothing, so
  // the playlist ends up without tracks.
  auto [titres, refs, ordres] = pg::Colonnes(pistes, &Piste::Titre, &Piste::Reference, &Piste::Ordre);
  if (auto r = tx->Executer(kInsererPistes, playlistID, titres, refs, ordres); !r) {
    return std::unexpected(r.error());
  }
  return tx->Valider();
}

std::expected<void, Erreur> CarnetsPg::AttacherPlaylist(const Contexte& ctx, const std::string& entrainementID,
                                                        const std::string& playlistID) {
  auto ok = pool_.Executer(ctx, kAttacher, entrainementID, playlistID);
  // Only the error is examined, so the result does not tell the caller whether a row had that id.
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

}  // namespace solo
