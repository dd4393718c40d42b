/*
 * Stores video records and their markers in PostgreSQL and reads them back as Video and Marqueur
 * values. The statements that return a record share one column list, which VideoDepuisLigne reads
 * by position, so the list and the reader must change together. Creation goes through the
 * account's cap; replacing markers checks a cap of its own, then deletes and inserts in one
 * transaction. Single-record look-ups give an empty optional for an absent row, apart from an
 * error. An account's list can be read whole or in pages, with the same filter and order.
 */
#include "internal/solo/depot_pg.hpp"

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

// Positions are the contract with VideoDepuisLigne: id is 0, the object starts at 7, the thumbnail
// at 11, the zone at 21, and the last column is 30. A column slipped into the middle shifts the
// later reads, so a new one goes at the end. The table prefix keeps id and cree_le unambiguous
// once marqueur is joined.
const std::string_view kColonnesVideo =
    "video.id::text, video.compte_id::text, video.titre, video.source, video.reference_externe, video.duree_s, "
    "video.cree_le, video.objet_cle, video.objet_type, video.objet_taille_octets, video.objet_depose_le, "
    "video.vignette_cle, video.vignette_type, video.vignette_taille_octets, video.vignette_depose_le, "
    "video.ref_locale, video.danse, video.date_prise_deduite, video.date_prise_source, video.date_prise_saisie, "
    "video.date_prise, video.zone_prise_lat, video.zone_prise_lon, video.zone_prise_source, "
    "video.zone_prise_consentie_le, video.zone_prise_consentie_version, video.moderation, video.largeur_px, "
    "video.hauteur_px, video.vignette_origine, video.vignette_impossible_motif";
// Same 31 columns in the same order as kColonnesVideo, so the same positions hold. Only casts
// differ: the two ids keep their own type and the coordinates become float8. A column added to one
// list belongs at the same place in the other.
const std::string_view kColonnesVideoEnBinaire =
    "video.id, video.compte_id, video.titre, video.source, video.reference_externe, video.duree_s, "
    "video.cree_le, video.objet_cle, video.objet_type, video.objet_taille_octets, video.objet_depose_le, "
    "video.vignette_cle, video.vignette_type, video.vignette_taille_octets, video.vignette_depose_le, "
    "video.ref_locale, video.danse, video.date_prise_deduite, video.date_prise_source, video.date_prise_saisie, "
    "video.date_prise, video.zone_prise_lat::float8, video.zone_prise_lon::float8, video.zone_prise_source, "
    "video.zone_prise_consentie_le, video.zone_prise_consentie_version, video.moderation, video.largeur_px, "
    "video.hauteur_px, video.vignette_origine, video.vignette_impossible_motif";

namespace {

// Nothing is inserted between the pieces, so the first must end with a space and the second start
// with a space or a comma: "SELECT " + columns + " FROM video".
std::string avecColonnes(std::string_view avant, std::string_view apres) {
  std::string sql(avant);
  sql += kColonnesVideo;
  sql += apres;
  return sql;
}

// An object exists only with its key; its reservation time is not read here.
std::optional<video::ObjetVideo> objetDepuisColonnes(const pg::Ligne& l, int premiere) {
  // The key alone decides: with a NULL key the type, size and deposit time are ignored even if
  // filled.
  if (l.EstNul(premiere)) { return std::nullopt; }
  video::ObjetVideo o;
  o.Cle = l.Texte(premiere);
  o.TypeContenu = l.Texte(premiere + 1);
  o.TailleOctets = l.Entier(premiere + 2);
  // A key without a deposit time still yields an object, with DeposeLe empty; callers must test it
  // before taking the file as deposited.
  o.DeposeLe = l.InstantOpt(premiere + 3);
  return o;
}

std::optional<video::ZonePrise> zoneDepuisColonnes(const pg::Ligne& l) {
  // Half a position is no position: one NULL coordinate drops the whole zone, its source and
  // consent included.
  if (l.EstNul(21) || l.EstNul(22)) { return std::nullopt; }
  video::ZonePrise z;
  z.Lat = l.Reel(21);
  z.Lon = l.Reel(22);
  z.Source = l.Texte(23);
  // ConsentieLe is not optional, so a NULL consent time leaves the field at its default.
  if (auto t = l.InstantOpt(24)) { z.ConsentieLe = *t; }
  z.ConsentieVersion = l.Texte(25);
  return z;
}

std::optional<int> entierOpt(const pg::Ligne& l, int col) {
  auto v = l.EntierOpt(col);
  if (!v) { return std::nullopt; }
  return static_cast<int>(*v);
}

// Empty texts are stored NULL (the device reference's unique index ignores them); a pixel size
// left absent keeps the stored one.
constexpr std::string_view kCompterVideos = "SELECT count(*) FROM video WHERE compte_id = $1::uuid";
// Placeholders follow the argument order in CreerVideo, $1 the account to $12 the height.
// RETURNING hands back the shared column list, so the new row is read like a selected one.
// date_prise is read back but not written by any statement here.
const std::string kCreer = avecColonnes(
    "INSERT INTO video (compte_id, titre, source, reference_externe, duree_s, ref_locale, danse, "
    "date_prise_deduite, date_prise_source, date_prise_saisie, largeur_px, hauteur_px) "
    "VALUES ($1::uuid, $2, $3, NULLIF($4, ''), $5::float8, NULLIF($6, ''), NULLIF($7, ''), $8::timestamptz, "
    "NULLIF($9, ''), $10::timestamptz, $11::int, $12::int) RETURNING ",
    "");
// Only the pixel sizes survive an absent value: with 1920 stored and no width given, 1920 stays.
// An empty dance or local reference, or an absent date, erases what was stored, so the caller must
// pass the full record.
constexpr std::string_view kMaj =
    "UPDATE video SET titre = $2, danse = NULLIF($3, ''), ref_locale = NULLIF($4, ''), "
    "date_prise_deduite = $5::timestamptz, date_prise_source = NULLIF($6, ''), date_prise_saisie = $7::timestamptz, "
    "largeur_px = COALESCE($8::int, largeur_px), hauteur_px = COALESCE($9::int, hauteur_px), maj_le = now() "
    "WHERE id = $1::uuid";
const std::string kParID = avecColonnes("SELECT ", " FROM video WHERE video.id = $1::uuid");
// An empty local reference is stored NULL by kCreer and kMaj, and NULL equals nothing, so
// searching for an empty one does not find those videos.
const std::string kParRefLocale =
    avecColonnes("SELECT ", " FROM video WHERE video.compte_id = $1::uuid AND video.ref_locale = $2");
const std::string kDuCompte =
    avecColonnes("SELECT ", " FROM video WHERE video.compte_id = $1::uuid ORDER BY video.cree_le, video.id");
// The filter and order repeat those of kDuCompte; change them together or the paged list drifts
// from the whole one. Each nullable text is coalesced because one NULL would make the whole sum
// NULL: a 10-byte title and a 5-byte dance give 15.
const pg::ListeSQL kVideosEnPages{
    .Colonnes = kColonnesVideo, .Table = "video", .Filtre = "video.compte_id = $1::uuid",
    .Ordre = "video.cree_le, video.id",
    .Taille = "octet_length(video.titre) + octet_length(coalesce(video.reference_externe, '')) "
              "+ octet_length(coalesce(video.ref_locale, '')) + octet_length(coalesce(video.danse, ''))"};
// Built at start-up from kVideosEnPages, which must stay defined above it: such constants in one
// file are initialised in order of definition.
const std::string kDebutVideos = pg::DebutEnPages(kVideosEnPages);
const std::string kVideosParIDs = pg::PageParIDs(kVideosEnPages);
// One missing dimension is enough to be listed; a video without an object key is left out, having
// no stored object to measure.
const std::string kSansDimensions = avecColonnes(
    "SELECT ",
    " FROM video WHERE video.objet_cle IS NOT NULL AND (video.largeur_px IS NULL OR video.hauteur_px IS NULL) "
    "ORDER BY video.cree_le, video.id");
constexpr std::string_view kDimensions =
    "UPDATE video SET largeur_px = $2::int, hauteur_px = $3::int, maj_le = now() WHERE id = $1::uuid";
// The cascades take the markers, shares, analyses, qualification, teacher links, per-video
// settings and the announcements the video backs (their slots and applications with them).
constexpr std::string_view kSupprimer = "DELETE FROM video WHERE id = $1::uuid";

// A marker with no a takes its own t: t = 12.5 and a NULL read as 12.5. The remaining NULLs become
// 0 or an empty text. The eight columns match marqueurDepuisColonnes.
constexpr std::string_view kMarqueurs =
    "SELECT id::text, video_id::text, t, COALESCE(a, t), COALESCE(b, 0), COALESCE(label, ''), "
    "COALESCE(difficulte, 0), COALESCE(genre, '') FROM marqueur WHERE video_id = $1::uuid ORDER BY t, cree_le, id";
// The record on every row, one row a marker (one with none when it has none), in the order above.
const std::string kAvecMarqueurs = avecColonnes(
    "SELECT ",
    ", m.id::text AS marqueur, m.video_id::text, m.t, COALESCE(m.a, m.t), COALESCE(m.b, 0), COALESCE(m.label, ''), "
    "COALESCE(m.difficulte, 0), COALESCE(m.genre, '') FROM video LEFT JOIN marqueur m ON m.video_id = video.id "
    "WHERE video.id = $1::uuid ORDER BY m.t, m.cree_le, m.id");
constexpr std::string_view kEffacerMarqueurs = "DELETE FROM marqueur WHERE video_id = $1::uuid";
// One round trip whatever the number of markers, in list order. A difficulty a smallint cannot
// hold fails the cast, and with it the whole replacement.
constexpr std::string_view kInsererMarqueurs =
    "INSERT INTO marqueur (video_id, t, a, b, label, difficulte, genre) "
    "SELECT $1::uuid, t, a, b, NULLIF(l, ''), NULLIF(d, 0)::smallint, NULLIF(g, '') "
    "FROM unnest($2::float8[], $3::float8[], $4::float8[], $5::text[], $6::int8[], $7::text[]) WITH ORDINALITY "
    "AS x(t, a, b, l, d, g, n) ORDER BY n";

// c is the position of the marker's id: 0 for kMarqueurs, further right when the video's columns
// come first. The braces fill Marqueur in field order, so reordering its fields changes what is
// read into them.
Marqueur marqueurDepuisColonnes(const pg::Ligne& l, int c) {
  return {l.Texte(c),          l.Texte(c + 1), l.Reel(c + 2),   l.Reel(c + 3),
          l.Reel(c + 4),       l.Texte(c + 5), l.Entier(c + 6), l.Texte(c + 7)};
}

}  // namespace

Video VideoDepuisLigne(const pg::Ligne& l) {
  Video v;
  v.ID = l.Texte(0);
  v.CompteID = l.Texte(1);
  v.Titre = l.Texte(2);
  v.Source = l.Texte(3);
  v.ReferenceExterne = l.Texte(4);
  v.DureeS = l.Reel(5);
  v.CreeLe = l.Instant(6);
  v.Objet = objetDepuisColonnes(l, 7);
  v.Vignette = objetDepuisColonnes(l, 11);
  v.RefLocale = l.Texte(15);
  v.Danse = l.Texte(16);
  v.DatePriseDeduite = l.InstantOpt(17);
  v.DatePriseSource = l.Texte(18);
  v.DatePriseSaisie = l.InstantOpt(19);
  v.DatePrise = l.InstantOpt(20);
  v.ZonePrise = zoneDepuisColonnes(l);
  // A NULL moderation reads as "neutre", as a NULL thumbnail origin below reads as "auto", so
  // callers need not handle an absent value.
  v.Moderation = l.EstNul(26) ? "neutre" : l.Texte(26);
  v.LargeurPx = entierOpt(l, 27);
  v.HauteurPx = entierOpt(l, 28);
  v.VignetteOrigine = l.EstNul(29) ? "auto" : l.Texte(29);
  v.VignetteImpossibleMotif = l.TexteOpt(30);
  return v;
}

std::expected<Video, Erreur> CarnetsPg::CreerVideo(const Contexte& ctx, const Video& v) {
  return pg::SousLePlafond(pool_, ctx, {kVerrouDuCompte, kCompterVideos, v.CompteID, plafonds_.Videos},
                           [&](pg::Transaction& tx) {
                             // The insert runs on the transaction received, not on the pool, to
                             // stay with the lock and the count. The caller gets the stored row,
                             // with the id and creation time the database holds.
                             return pg::Une(tx.UneLigne(kCreer, v.CompteID, v.Titre, v.Source, v.ReferenceExterne,
                                                        v.DureeS, v.RefLocale, v.Danse, v.DatePriseDeduite,
                                                        v.DatePriseSource, v.DatePriseSaisie, v.LargeurPx, v.HauteurPx),
                                            VideoDepuisLigne, "video");
                           });
}

std::expected<void, Erreur> CarnetsPg::MajVideo(const Contexte& ctx, const Video& v) {
  auto r = pool_.Executer(ctx, kMaj, v.ID, v.Titre, v.Danse, v.RefLocale, v.DatePriseDeduite, v.DatePriseSource,
                          v.DatePriseSaisie, v.LargeurPx, v.HauteurPx);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::vector<Marqueur>, Erreur> CarnetsPg::MarqueursDeVideo(const Contexte& ctx,
                                                                        const std::string& videoID) {
  return pg::Toutes(pool_.Requete(ctx, kMarqueurs, videoID),
                    [](const pg::Ligne& l) { return marqueurDepuisColonnes(l, 0); });
}

std::expected<void, Erreur> CarnetsPg::RemplacerMarqueurs(const Contexte& ctx, const std::string& videoID,
                                                          const std::vector<Marqueur>& marqueurs) {
  // Checked before the transaction opens, so a list over the cap leaves the stored markers
  // untouched.
  if (auto refus = AuDelaDuPlafond(plafonds_.MarqueursParVideo, std::ssize(marqueurs))) {
    return std::unexpected(std::move(*refus));
  }
  auto tx = pool_.Commencer(ctx);  // rolls back in its destructor unless Valider() succeeded
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kEffacerMarqueurs, videoID); !r) { return std::unexpected(r.error()); }
  // Turns the list into parallel arrays that unnest zips back: T of 1.5 and 4 gives t = {1.5, 4},
  // and index i is the same marker in all six. The markers' own ids are not sent. An empty list
  // inserts no row, which simply clears the video's markers.
  auto [t, a, b, labels, difficultes, genres] = pg::Colonnes(marqueurs, &Marqueur::T, &Marqueur::A, &Marqueur::B,
                                                             &Marqueur::Label, &Marqueur::Difficulte, &Marqueur::Genre);
  if (auto r = tx->Executer(kInsererMarqueurs, videoID, t, a, b, labels, difficultes, genres); !r) {
    return std::unexpected(r.error());
  }
  return tx->Valider();
}

std::expected<void, Erreur> CarnetsPg::SupprimerVideo(const Contexte& ctx, const std::string& videoID) {
  if (auto r = pool_.Executer(ctx, kSupprimer, videoID); !r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::optional<Video>, Erreur> CarnetsPg::VideoParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), VideoDepuisLigne);
}

std::expected<std::optional<VideoEtMarqueurs>, Erreur> CarnetsPg::VideoAvecMarqueurs(const Contexte& ctx,
                                                                                    const std::string& id) {
  // One statement reads the record and its markers from the same snapshot; two separate queries
  // could straddle a replacement.
  auto lignes = pool_.Requete(ctx, kAvecMarqueurs, id);
  if (!lignes) { return std::unexpected(lignes.error()); }
  // The left join gives an existing video at least one row, so no row means no such video.
  if (lignes->empty()) { return std::nullopt; }
  VideoEtMarqueurs lue{.V = VideoDepuisLigne((*lignes)[0])};
  // Found by alias rather than by number, so it follows when kColonnesVideo grows; with the
  // present 31 columns it is 31.
  const int c = (*lignes)[0].Colonne("marqueur");
  for (const pg::Ligne& l : *lignes) {
    // A video without markers comes as a single row with a NULL marker id, skipped here to leave
    // the list empty. The id is the test because COALESCE hides the NULLs of later columns.
    if (!l.EstNul(c)) { lue.Marqueurs.push_back(marqueurDepuisColonnes(l, c)); }
  }
  return lue;
}

std::expected<std::optional<Video>, Erreur> CarnetsPg::VideoParRefLocale(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const std::string& refLocale) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParRefLocale, compteID, refLocale), VideoDepuisLigne);
}

std::expected<std::vector<Video>, Erreur> CarnetsPg::VideosDuCompte(const Contexte& ctx, const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), VideoDepuisLigne);
}

std::expected<DebutDeListe<Video>, Erreur> CarnetsPg::DebutVideosDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID,
                                                                        const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutVideos, VideoDepuisLigne, compteID, b);
}

std::expected<std::vector<Video>, Erreur> CarnetsPg::VideosParIDs(const Contexte& ctx,
                                                                const std::vector<std::string>& ids,
                                                                const BornePage& b) {
  return pg::LirePage(pool_, ctx, kVideosParIDs, VideoDepuisLigne, ids, b);
}

// Not limited to one account: it covers the whole table, oldest first.
std::expected<std::vector<Video>, Erreur> CarnetsPg::VideosSansDimensions(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kSansDimensions), VideoDepuisLigne);
}

// Sets both sizes unconditionally, unlike MajVideo, which takes the video out of what
// VideosSansDimensions returns.
std::expected<void, Erreur> CarnetsPg::MajDimensions(const Contexte& ctx, const std::string& videoID, int largeur,
                                                     int hauteur) {
  if (auto r = pool_.Executer(ctx, kDimensions, videoID, largeur, hauteur); !r) { return std::unexpected(r.error()); }
  return {};
}

}  // namespace solo
