/*
 * Records in the video table what each of a video's two storage lanes, the working copy and the
 * thumbnail, holds: a key reserved, then its arrival, or nothing. ReserverDepot names a key and
 * clears the arrival; the confirming methods write the arrival, and LibererDepotExpire empties a
 * lane whose reservation has lapsed. Conditions sit in the UPDATE itself, so a caller acting on an
 * earlier read learns from the row count whether the lane has changed since. Where a limit
 * applies, the account's row is locked before counting. When a reservation replaces a key, the
 * move is dated in cles_quittees_le, which ClesQuitteesAvant lists and OublierClesQuittees clears.
 */
#include "internal/solo/depot_stockage.hpp"

#include <chrono>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {
// A NULL key clears the six columns together; an empty type and a zero size are stored NULL.
constexpr std::string_view kMajObjet =
    "UPDATE video SET objet_cle = $2, objet_type = NULLIF($3, ''), objet_taille_octets = NULLIF($4::bigint, 0), "
    "objet_depose_le = $5::timestamptz, objet_reserve_le = $6::timestamptz, objet_arrive_avant = $7::boolean, "
    "maj_le = now() WHERE id = $1::uuid";
// The same write, only while the working copy still holds the key the caller saw ($8 NULL: while
// there is none).
constexpr std::string_view kMajObjetSi =
    "UPDATE video SET objet_cle = $2, objet_type = NULLIF($3, ''), objet_taille_octets = NULLIF($4::bigint, 0), "
    "objet_depose_le = $5::timestamptz, objet_reserve_le = $6::timestamptz, objet_arrive_avant = $7::boolean, "
    "maj_le = now() WHERE id = $1::uuid AND objet_cle IS NOT DISTINCT FROM $8";
// The WHERE repeats the whole definition of an expired reservation: same key, no arrival, reserved
// before $3. A lane with no reservation date does not match, because a comparison with NULL is not
// true.
constexpr std::string_view kLibererExpire =
    "UPDATE video SET objet_cle = NULL, objet_type = NULL, objet_taille_octets = NULL, objet_depose_le = NULL, "
    "objet_reserve_le = NULL, objet_arrive_avant = false, maj_le = now() WHERE id = $1::uuid AND objet_cle = $2 "
    "AND objet_depose_le IS NULL AND objet_reserve_le < $3::timestamptz";
// Clearing the thumbnail gives the automatic thumbnails their chance again.
constexpr std::string_view kMajVignette =
    "UPDATE video SET vignette_cle = $2::text, vignette_type = NULLIF($3, ''), "
    "vignette_taille_octets = NULLIF($4::bigint, 0), vignette_depose_le = $5::timestamptz, "
    "vignette_reserve_le = $6::timestamptz, vignette_arrivee_avant = $7::boolean, "
    "vignette_origine = CASE WHEN $2::text IS NULL THEN 'auto' ELSE vignette_origine END, maj_le = now() "
    "WHERE id = $1::uuid";
// Same conditions as kLibererExpire, but the origin also returns to 'auto', as it does when
// kMajVignette clears the key.
constexpr std::string_view kLibererVignetteExpiree =
    "UPDATE video SET vignette_cle = NULL, vignette_type = NULL, vignette_taille_octets = NULL, "
    "vignette_depose_le = NULL, vignette_reserve_le = NULL, vignette_arrivee_avant = false, vignette_origine = 'auto', "
    "maj_le = now() WHERE id = $1::uuid AND vignette_cle = $2 AND vignette_depose_le IS NULL "
    "AND vignette_reserve_le < $3::timestamptz";

// A reservation ($2 key, $3 type, $4 time): the lane's arrival is cleared, ArriveAvant kept when
// the key stays the one in place and a copy had arrived there, and the move dated when the key
// changes. Every right-hand side reads the row as it was.
constexpr std::string_view kReserverObjet =
    "UPDATE video SET objet_arrive_avant = (objet_cle IS NOT DISTINCT FROM $2 AND "
    "(objet_depose_le IS NOT NULL OR objet_arrive_avant)), "
    "cles_quittees_le = CASE WHEN objet_cle IS NOT NULL AND objet_cle <> $2 THEN $4::timestamptz "
    "ELSE cles_quittees_le END, "
    "objet_cle = $2, objet_type = $3, objet_taille_octets = NULL, objet_depose_le = NULL, "
    "objet_reserve_le = $4::timestamptz, maj_le = now() WHERE id = $1::uuid";
// The thumbnail's twin of kReserverObjet. Both lanes date their moves in the one column
// cles_quittees_le, so a later move in either lane replaces the date of an earlier one.
constexpr std::string_view kReserverVignette =
    "UPDATE video SET vignette_arrivee_avant = (vignette_cle IS NOT DISTINCT FROM $2 AND "
    "(vignette_depose_le IS NOT NULL OR vignette_arrivee_avant)), "
    "cles_quittees_le = CASE WHEN vignette_cle IS NOT NULL AND vignette_cle <> $2 THEN $4::timestamptz "
    "ELSE cles_quittees_le END, "
    "vignette_cle = $2, vignette_type = $3, vignette_taille_octets = NULL, vignette_depose_le = NULL, "
    "vignette_reserve_le = $4::timestamptz, maj_le = now() WHERE id = $1::uuid";
// What the account's other videos hold in the lane: copies arrived or reserved since $3; thumbnails
// reserved since $3.
constexpr std::string_view kObjetsTenus =
    "SELECT count(*) FROM video WHERE compte_id = $1::uuid AND id <> $2::uuid AND objet_cle IS NOT NULL "
    "AND (objet_depose_le IS NOT NULL OR objet_reserve_le > $3::timestamptz)";
// Unlike kObjetsTenus, thumbnails that have arrived do not count here: only pending, recent
// reservations take up room.
constexpr std::string_view kVignettesTenues =
    "SELECT count(*) FROM video WHERE compte_id = $1::uuid AND id <> $2::uuid AND vignette_cle IS NOT NULL "
    "AND vignette_depose_le IS NULL AND vignette_reserve_le > $3::timestamptz";

// The arrival of an expired reservation ($2 key, $3 type, $4 size, $5 time), only while it is
// still that reservation.
constexpr std::string_view kConfirmerObjetExpire =
    "UPDATE video SET objet_type = $3, objet_taille_octets = $4::bigint, objet_depose_le = $5::timestamptz, "
    "objet_reserve_le = NULL, objet_arrive_avant = false, maj_le = now() WHERE id = $1::uuid AND objet_cle = $2 "
    "AND objet_depose_le IS NULL AND objet_reserve_le < $6::timestamptz";
// The reservation date and the earlier-arrival mark are cleared with the arrival, so the lane no
// longer matches the expired condition and cannot be released by kLibererVignetteExpiree.
constexpr std::string_view kConfirmerVignetteExpiree =
    "UPDATE video SET vignette_type = $3, vignette_taille_octets = $4::bigint, vignette_depose_le = $5::timestamptz, "
    "vignette_reserve_le = NULL, vignette_arrivee_avant = false, maj_le = now() WHERE id = $1::uuid "
    "AND vignette_cle = $2 AND vignette_depose_le IS NULL AND vignette_reserve_le < $6::timestamptz";

// A video with no move on record has a NULL date, which fails the comparison and stays out of the
// list.
constexpr std::string_view kClesQuittees =
    "SELECT id::text, compte_id::text, cles_quittees_le, objet_cle, vignette_cle FROM video "
    "WHERE cles_quittees_le < $1::timestamptz";
// Only while the move is the one read and the records name the keys the caller keeps.
constexpr std::string_view kOublierClesQuittees =
    "UPDATE video SET cles_quittees_le = NULL WHERE id = $1::uuid AND cles_quittees_le = $2::timestamptz "
    "AND objet_cle IS NOT DISTINCT FROM $3 AND vignette_cle IS NOT DISTINCT FROM $4";
constexpr std::string_view kMajOrigine = "UPDATE video SET vignette_origine = $2, maj_le = now() WHERE id = $1::uuid";
// The reason and its date go together: a non-empty $2 sets both, an empty one sets both to NULL.
constexpr std::string_view kRenoncement =
    "UPDATE video SET vignette_impossible_motif = NULLIF($2, ''), "
    "vignette_impossible_le = CASE WHEN $2 = '' THEN NULL ELSE now() END, maj_le = now() WHERE id = $1::uuid";
// Each video as its two lanes, the working copy first; a lane expired before $1 is a reservation of the list.
#define VELKOR_VOIES                                                                                     \
  "video CROSS JOIN LATERAL (VALUES (false, video.objet_cle, video.objet_type, video.objet_reserve_le, " \
  "video.objet_arrive_avant, video.objet_depose_le), (true, video.vignette_cle, video.vignette_type, "   \
  "video.vignette_reserve_le, video.vignette_arrivee_avant, video.vignette_depose_le)) "                 \
  "AS voie(vignette, cle, type, reserve_le, arrive_avant, depose_le)"
// Takes the limit as $1, so each query built on it must keep that parameter first.
#define VELKOR_EXPIREE "voie.cle IS NOT NULL AND voie.depose_le IS NULL AND voie.reserve_le < $1::timestamptz"
// The first seven columns of the three reservation queries, in the order reserveDepuisLigne reads
// them; extra columns may only follow.
#define VELKOR_RESERVE \
  "video.id::text, video.compte_id::text, voie.cle, voie.type, voie.reserve_le, voie.arrive_avant, voie.vignette"
// False sorts before true, so a video with both lanes expired gives two rows, its working copy
// first.
constexpr std::string_view kReserves =
    "SELECT " VELKOR_RESERVE " FROM " VELKOR_VOIES " WHERE " VELKOR_EXPIREE " ORDER BY video.id, voie.vignette";
// The IDs (CleDeReserve) in the list's order, with the records of the first $2 rows joined in. A
// reservation holds none of the account's text: pages are bounded by their number, and $3, the bytes,
// is named only so that it has a type.
constexpr std::string_view kDebutReserves =
    "WITH l AS (SELECT video.id AS video_de_page, voie.vignette AS vignette_de_page, "
    "video.id::text || CASE WHEN voie.vignette THEN '/vignette' ELSE '/travail' END AS cle_de_page, "
    "row_number() OVER (ORDER BY video.id, voie.vignette) AS rang_de_page FROM " VELKOR_VOIES " WHERE " VELKOR_EXPIREE
    ") SELECT " VELKOR_RESERVE
    ", l.rang_de_page <= $2::bigint AND $3::bigint IS NOT NULL AS dans_la_page, CASE WHEN l.rang_de_page = 1 THEN "
    "(SELECT array_agg(m.cle_de_page ORDER BY m.rang_de_page) FROM l AS m) END AS cles_de_page "
    "FROM l JOIN (" VELKOR_VOIES
    ") ON video.id = l.video_de_page AND voie.vignette = l.vignette_de_page "
    "WHERE l.rang_de_page = 1 OR l.rang_de_page <= $2::bigint ORDER BY l.rang_de_page";
// The reservations of the IDs $2 ("<video>/<lane>") that are still expired before $1, in that order.
constexpr std::string_view kReservesParIDs =
    "SELECT " VELKOR_RESERVE
    " FROM unnest($2::text[]) WITH ORDINALITY AS x(cle_de_page, rang_de_page) "
    "JOIN " VELKOR_VOIES
    " ON video.id = split_part(x.cle_de_page, '/', 1)::uuid "
    "AND voie.vignette = (split_part(x.cle_de_page, '/', 2) = 'vignette') WHERE " VELKOR_EXPIREE
    " ORDER BY x.rang_de_page";
#undef VELKOR_RESERVE
#undef VELKOR_EXPIREE
#undef VELKOR_VOIES

// The ID is rebuilt from the video and the lane. CleDeReserve must give the same text as the SQL
// of kDebutReserves, "<video>/vignette" or "<video>/travail", or the IDs of the list would not
// match those of the records.
DepotReserve reserveDepuisLigne(const pg::Ligne& l) {
  const Voie voie = l.Booleen(6) ? Voie::Vignette : Voie::Travail;
  return DepotReserve{.VideoID = l.Texte(0),
                      .CompteID = l.Texte(1),
                      .Objet = {.Cle = l.Texte(2),
                                .TypeContenu = l.Texte(3),
                                .ReserveLe = l.InstantOpt(4),
                                .ArriveAvant = l.Booleen(5)},
                      .Voie = voie,
                      .ID = CleDeReserve(l.Texte(0), voie)};
}

// Kept by the trigger of the video table, whichever statement (or executable) writes a key.
constexpr std::string_view kClesSignees = "SELECT cles_signees FROM video WHERE id = $1::uuid";
// NULL: recorded before the keys were kept, so what its lanes named is not known.
constexpr std::string_view kVoieDuCompteReservee =
    "SELECT EXISTS (SELECT 1 FROM video WHERE compte_id = $1::uuid AND (cles_signees IS NULL "
    "OR cardinality(cles_signees) > 0 OR objet_cle IS NOT NULL OR vignette_cle IS NOT NULL))";

// The account's row is the one lock of its arrivals: the count and the write that follow are
// serialised per account, whichever server takes them.
constexpr std::string_view kVerrouCompte = "SELECT 1 FROM compte WHERE id = $1::uuid FOR UPDATE";
// The video being confirmed is left out, so replacing its own copy is not counted twice; the
// caller adds the new one. With no other copy the sum is NULL, hence the COALESCE to 0, and the
// cast brings the sum back to an integer type.
constexpr std::string_view kAutresArrivees =
    "SELECT count(*), COALESCE(sum(objet_taille_octets), 0)::bigint FROM video "
    "WHERE compte_id = $1::uuid AND id <> $2::uuid AND objet_cle IS NOT NULL AND objet_depose_le IS NOT NULL";

// Spreads an object into the six values that kMajObjet, kMajObjetSi and kMajVignette expect as $2
// to $7, and returns what the executor returns. Callers add the video's id before them and any
// further parameter after.
template <class F>
std::expected<std::int64_t, Erreur> avecObjet(const std::optional<video::ObjetVideo>& o, F&& executer) {
  // No object becomes a NULL key, an empty type, a zero size and no dates; the SQL then turns the
  // empty type and the zero into NULL, which empties the lane.
  if (!o) {
    return executer(std::optional<std::string>{}, std::string(), std::int64_t{0}, std::optional<video::Instant>{},
                    std::optional<video::Instant>{}, false);
  }
  return executer(std::optional<std::string>(o->Cle), o->TypeContenu, o->TailleOctets, o->DeposeLe, o->ReserveLe,
                  o->ArriveAvant);
}
}  // namespace

// Writes whatever key is in place, with no condition on it. The row count is dropped, so an
// unknown video is not told apart from a written one.
std::expected<void, Erreur> StockagePg::MajObjetVideo(const Contexte& ctx, const std::string& videoID,
                                                      const std::optional<video::ObjetVideo>& objet) {
  auto n =
      avecObjet(objet, [&](const auto&... colonnes) { return pool_.Executer(ctx, kMajObjet, videoID, colonnes...); });
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

// Compare-and-write on the key: true if the row was written, false if the video does not exist or
// holds another key than cleEnPlace. An absent cleEnPlace matches a lane without a key, thanks to
// IS NOT DISTINCT FROM.
std::expected<bool, Erreur> StockagePg::MajObjetVideoSi(const Contexte& ctx, const std::string& videoID,
                                                        const std::optional<std::string>& cleEnPlace,
                                                        const std::optional<video::ObjetVideo>& objet) {
  auto n = avecObjet(objet, [&](const auto&... colonnes) {
    // The expected key comes last because it is $8, after the six columns.
    return pool_.Executer(ctx, kMajObjetSi, videoID, colonnes..., cleEnPlace);
  });
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

// Writes an arrival if the lane still names cleEnPlace. With a limit, the account is locked, its
// other copies are counted, and the write follows in the same transaction; without one, neither
// the lock nor the count is needed.
std::expected<Arrivee, Erreur> StockagePg::ConfirmerObjetVideo(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& videoID,
                                                               const std::string& cleEnPlace,
                                                               const video::ObjetVideo& arrivee,
                                                               const std::optional<BorneDesCopies>& borne) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (borne) {
    // Must come before the count: two arrivals of the same account could otherwise both read the
    // last free place and both take it.
    if (auto v = tx->Executer(kVerrouCompte, compteID); !v) { return std::unexpected(v.error()); }
    auto l = pg::LigneDue(tx->UneLigne(kAutresArrivees, compteID, videoID), "décompte des copies");
    if (!l) { return std::unexpected(l.error()); }
    // Reaching a limit is allowed, passing it is not. For Fichiers = 5, 4 other copies give 4 + 1
    // > 5, false, and the arrival goes on; 5 others give 6 > 5 and it is refused. The volume
    // follows the same rule, with the arriving size added.
    if (l->Entier(0) + 1 > borne->Fichiers || l->Entier(1) + arrivee.TailleOctets > borne->VolumeOctets) {
      // Returns without a commit; the lane keeps its reservation and the caller decides what
      // becomes of the object.
      return Arrivee::HorsBorne;
    }
  }
  auto n = avecObjet(arrivee, [&](const auto&... colonnes) {
    return tx->Executer(kMajObjetSi, videoID, colonnes..., std::optional<std::string>(cleEnPlace));
  });
  if (!n) { return std::unexpected(n.error()); }
  // No row matched: between the caller's read and this write the key was changed or cleared, or
  // the video was deleted.
  if (*n == 0) { return Arrivee::ReservationPerdue; }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return Arrivee::Ecrite;
}

// Empties the lane if it still holds this expired reservation. False means that nothing was
// released, for example because the key was reserved again or its copy arrived since the list was
// read.
std::expected<bool, Erreur> StockagePg::LibererDepotExpire(const Contexte& ctx, Voie voie, const std::string& videoID,
                                                           const std::string& cle, video::Instant limite) {
  auto n = pool_.Executer(ctx, voie == Voie::Travail ? kLibererExpire : kLibererVignetteExpiree, videoID, cle, limite);
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

// Puts a key in a lane ahead of its arrival. Only the key, type and reservation time of reserve
// are used; the size and arrival time are reset by the SQL. False means that the limit was reached
// and nothing was written.
std::expected<bool, Erreur> StockagePg::ReserverDepot(const Contexte& ctx, Voie voie, const std::string& compteID,
                                                      const std::string& videoID, const video::ObjetVideo& reserve,
                                                      std::optional<int> borne) {
  // One instant serves both the counting window and the written date, so the two cannot disagree.
  const video::Instant le = reserve.ReserveLe.value_or(std::chrono::system_clock::now());
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (borne) {
    if (auto v = tx->Executer(kVerrouCompte, compteID); !v) { return std::unexpected(v.error()); }
    // The window starts AgeReservationExpiree before this reservation: older ones that never
    // arrived stop taking a place, even if their lanes have not been released yet.
    auto l = pg::LigneDue(tx->UneLigne(voie == Voie::Travail ? kObjetsTenus : kVignettesTenues, compteID, videoID,
                                       le - AgeReservationExpiree),
                          "décompte des réservations");
    if (!l) { return std::unexpected(l.error()); }
    // The count leaves this video out, so it needs one free place: with a limit of 3, 2 others let
    // it through and 3 refuse it. Reserving again for the same video therefore does not use up a
    // second place.
    if (l->Entier(0) >= *borne) { return false; }
  }
  // Suppose the lane holds key "a" with a copy arrived. Reserving "a" again sets the
  // earlier-arrival mark and leaves cles_quittees_le alone; reserving "b" clears the mark and
  // dates the move at le. Reserving "b" once more before it arrives changes neither, since no copy
  // came under that key.
  auto n = tx->Executer(voie == Voie::Travail ? kReserverObjet : kReserverVignette, videoID, reserve.Cle,
                        reserve.TypeContenu, le);
  if (!n) { return std::unexpected(n.error()); }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return true;
}

// Late counterpart of ConfirmerObjetVideo, for either lane: the write needs the lane to hold
// arrivee.Cle as a reservation older than limite and without an arrival. The key itself is not
// rewritten.
std::expected<Arrivee, Erreur> StockagePg::ConfirmerDepotExpire(const Contexte& ctx, Voie voie,
                                                                const std::string& compteID, const std::string& videoID,
                                                                video::Instant limite,
                                                                const video::ObjetVideo& arrivee,
                                                                const std::optional<BorneDesCopies>& borne) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The limit concerns working copies; for a thumbnail it is ignored, even when given, and no
  // account lock is taken.
  if (voie == Voie::Travail && borne) {
    if (auto v = tx->Executer(kVerrouCompte, compteID); !v) { return std::unexpected(v.error()); }
    auto l = pg::LigneDue(tx->UneLigne(kAutresArrivees, compteID, videoID), "décompte des copies");
    if (!l) { return std::unexpected(l.error()); }
    if (l->Entier(0) + 1 > borne->Fichiers || l->Entier(1) + arrivee.TailleOctets > borne->VolumeOctets) {
      return Arrivee::HorsBorne;
    }
  }
  // An arrival without a time is dated now. The dated lane then falls out of the list of expired
  // reservations.
  auto n = tx->Executer(voie == Voie::Travail ? kConfirmerObjetExpire : kConfirmerVignetteExpiree, videoID,
                        arrivee.Cle, arrivee.TypeContenu, arrivee.TailleOctets,
                        arrivee.DeposeLe.value_or(std::chrono::system_clock::now()), limite);
  if (!n) { return std::unexpected(n.error()); }
  // The lane was released, reserved again or confirmed by another call in the meantime; this
  // arrival is not recorded.
  if (*n == 0) { return Arrivee::ReservationPerdue; }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return Arrivee::Ecrite;
}

// Gives, for each move older than limite, its date and the keys the two lanes name now, either of
// which may be absent. The keys left behind are not in the result.
std::expected<std::vector<ClesQuittees>, Erreur> StockagePg::ClesQuitteesAvant(const Contexte& ctx,
                                                                               video::Instant limite) {
  return pg::Toutes(pool_.Requete(ctx, kClesQuittees, limite), [](const pg::Ligne& l) {
    return ClesQuittees{.VideoID = l.Texte(0),
                        .CompteID = l.Texte(1),
                        .Le = l.Instant(2),
                        .CleObjet = l.TexteOpt(3),
                        .CleVignette = l.TexteOpt(4)};
  });
}

// Pass q as ClesQuitteesAvant returned it: the date and both keys are compared for equality. If a
// lane has moved since, nothing matches, the date stays for a later pass and the result is false.
std::expected<bool, Erreur> StockagePg::OublierClesQuittees(const Contexte& ctx, const ClesQuittees& q) {
  auto n = pool_.Executer(ctx, kOublierClesQuittees, q.VideoID, q.Le, q.CleObjet, q.CleVignette);
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

// Thumbnail version of MajObjetVideo. Setting a key leaves the origin as it is, so a change of
// origin needs its own call to MajVignetteOrigine.
std::expected<void, Erreur> StockagePg::MajVignetteVideo(const Contexte& ctx, const std::string& videoID,
                                                         const std::optional<video::ObjetVideo>& objet) {
  auto n = avecObjet(objet,
                     [&](const auto&... colonnes) { return pool_.Executer(ctx, kMajVignette, videoID, colonnes...); });
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

std::expected<void, Erreur> StockagePg::MajVignetteOrigine(const Contexte& ctx, const std::string& videoID,
                                                           std::string_view origine) {
  // Mapped before writing, so the column's constraint never sees a third value.
  auto n = pool_.Executer(ctx, kMajOrigine, videoID, video::OrigineValide(origine));
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

// An empty motif lifts the mark, its date included.
std::expected<void, Erreur> StockagePg::PoserRenoncementVignette(const Contexte& ctx, const std::string& videoID,
                                                                 const std::string& motif) {
  auto n = pool_.Executer(ctx, kRenoncement, videoID, motif);
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

// Returns the complete list at once; DebutDepotsReserves gives the same reservations in the same
// order, by pages.
std::expected<std::vector<DepotReserve>, Erreur> StockagePg::DepotsReserves(const Contexte& ctx,
                                                                            video::Instant limite) {
  return pg::Toutes(pool_.Requete(ctx, kReserves, limite), reserveDepuisLigne);
}

// The IDs of the whole list travel once, in the first row, while records come for the first page
// only. With 5 reservations and a page of 2, two rows return and the first carries 5 IDs. That
// first row is returned even for a page of 0, marked as outside it, or the IDs would be lost.
std::expected<DebutDeListe<DepotReserve>, Erreur> StockagePg::DebutDepotsReserves(const Contexte& ctx,
                                                                                  video::Instant limite,
                                                                                  const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutReserves, reserveDepuisLigne, limite, b);
}

// The page bound is unused because the ids already limit the result. A reservation confirmed,
// released or renewed since the IDs were listed is left out, so the result can be shorter than
// ids, and its order is that of ids.
std::expected<std::vector<DepotReserve>, Erreur> StockagePg::DepotsReservesParIDs(const Contexte& ctx,
                                                                                  video::Instant limite,
                                                                                  const std::vector<std::string>& ids,
                                                                                  const BornePage&) {
  return pg::Toutes(pool_.Requete(ctx, kReservesParIDs, limite, ids), reserveDepuisLigne);
}

// Three answers besides an error: a list of keys, an empty optional when the video exists but its
// keys were not recorded, and an empty list when there is no such video.
std::expected<std::optional<std::vector<std::string>>, Erreur> StockagePg::ClesSigneesDe(const Contexte& ctx,
                                                                                       const std::string& videoID) {
  // Two optionals are nested here: the outer one says whether the row exists, the inner one
  // whether its column is filled. Merging them would confuse an unknown history with a missing
  // video.
  auto l = pg::AuPlusUne(pool_.UneLigne(ctx, kClesSignees, videoID), [](const pg::Ligne& ligne) {
    return ligne.EstNul(0) ? std::optional<std::vector<std::string>>() : ligne.TableauTexte(0);
  });
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); }
  // Passes on the inner optional, so a NULL column reaches the caller as an empty optional and not
  // as an empty list.
  return std::move(**l);
}

// EXISTS returns a row in every case, so exactly one is expected. An account without videos gives
// false; a single video with a signed key, a key in a lane or an unknown history gives true.
std::expected<bool, Erreur> StockagePg::UneVoieDuCompteReservee(const Contexte& ctx, const std::string& compteID) {
  return pg::Une(
      pool_.UneLigne(ctx, kVoieDuCompteReservee, compteID), [](const pg::Ligne& l) { return l.Booleen(0); },
      "voie réservée");
}

}  // namespace solo
