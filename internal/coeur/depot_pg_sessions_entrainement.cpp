/*
 * Persists training sessions and their participations in PostgreSQL. The column lists are shared
 * by the statements that return rows, and two row readers decode them by position, so a list and
 * its reader must change together. Creating a session takes several statements in one transaction;
 * the other methods send one statement or page read through the pool. The rules on final statuses
 * sit in the SQL conditions instead of a read followed by a write in C++, so two concurrent
 * updates are each judged against the row as it stands.
 */
#include <string>

#include "internal/coeur/depot_pg.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// The 10 columns of a session, in the order of the record's fields: NULL references read as empty
// text, a NULL duration as 0.
#define CHAMPS_SESSION                                                                                     \
  "id::text, COALESCE(annonce_id::text, ''), COALESCE(organisateur_id::text, ''), "                        \
  "COALESCE(lieu_id::text, ''), creneau, COALESCE(duree_min, 0), statut, COALESCE(rejouee_de::text, ''), " \
  "cree_le, annulee_le"
// Read by position in participationDepuisLigne. Only confirmee_le is read there as optional, so
// the other four columns are expected to hold a value.
#define CHAMPS_PARTICIPATION "id::text, session_id::text, compte_id::text, statut, confirmee_le"

// NULLIF mirrors the COALESCE of the reading side: an empty reference or a duration of 0 is stored
// as NULL and comes back as empty text or 0. The identifier, status and creation time are not
// taken from the caller; RETURNING brings back what the database set.
constexpr std::string_view kCreerSession =
    "INSERT INTO session_entrainement (annonce_id, organisateur_id, lieu_id, creneau, duree_min, rejouee_de) "
    "VALUES (NULLIF($1, '')::uuid, NULLIF($2, '')::uuid, NULLIF($3, '')::uuid, $4::timestamptz, "
    "NULLIF($5::int, 0), NULLIF($6, '')::uuid) RETURNING " CHAMPS_SESSION;
// The organiser confirmed at the session's creation time (one transaction: one now()).
constexpr std::string_view kParticipationOrganisateur =
    "INSERT INTO participation (session_id, compte_id, statut, confirmee_le) "
    "VALUES ($1::uuid, $2::uuid, 'confirmee', now())";
// One statement for the whole list, whatever its length. DO NOTHING absorbs an account listed
// twice, and the organiser listed among the guests: that row already exists as 'confirmee' and
// keeps its status.
constexpr std::string_view kInviter =
    "INSERT INTO participation (session_id, compte_id) SELECT $1::uuid, c FROM unnest($2::uuid[]) AS c "
    "ON CONFLICT (session_id, compte_id) DO NOTHING";
// The cast makes a malformed identifier an SQL error, distinct from a well-formed one that matches
// no row.
constexpr std::string_view kParID = "SELECT " CHAMPS_SESSION " FROM session_entrainement WHERE id = $1::uuid";
// The unique key on the announcement leaves at most one row here. Sessions stored without an
// announcement hold NULL and never match.
constexpr std::string_view kParAnnonce =
    "SELECT " CHAMPS_SESSION " FROM session_entrainement WHERE annonce_id = $1::uuid";
// EXISTS instead of a join gives one row per session. A session the account withdrew from is left
// out; the identifier settles equal creation times so the order is stable. The filter and order
// are repeated in kDuCompteEnPages and must stay the same for both readings to agree.
constexpr std::string_view kDuCompte =
    "SELECT " CHAMPS_SESSION " FROM session_entrainement s WHERE EXISTS (SELECT 1 FROM participation p "
    "WHERE p.session_id = s.id AND p.compte_id = $1::uuid AND p.statut <> 'desistee') ORDER BY cree_le DESC, id";
// A cancellation is final: a confirmation racing it never brings the session back.
constexpr std::string_view kMajStatut =
    "UPDATE session_entrainement SET statut = $2, "
    "annulee_le = CASE WHEN $2 = 'annulee' THEN $3::timestamptz ELSE annulee_le END "
    "WHERE id = $1::uuid AND (statut <> 'annulee' OR $2 = 'annulee')";
// Ordered by identifier so that repeated reads list the participants in the same order.
constexpr std::string_view kParticipations =
    "SELECT " CHAMPS_PARTICIPATION " FROM participation WHERE session_id = $1::uuid ORDER BY id";
// The pair is the conflict target of the inserts, hence unique: at most one row. A withdrawn
// participation is returned too, with its 'desistee' status.
constexpr std::string_view kParticipationDe =
    "SELECT " CHAMPS_PARTICIPATION " FROM participation WHERE session_id = $1::uuid AND compte_id = $2::uuid";
// A withdrawn participant is invited again; any other keeps its status.
constexpr std::string_view kAjouterParticipation =
    "INSERT INTO participation (session_id, compte_id) VALUES ($1::uuid, $2::uuid) "
    "ON CONFLICT (session_id, compte_id) DO UPDATE SET statut = CASE WHEN participation.statut = 'desistee' "
    "THEN 'pressentie' ELSE participation.statut END RETURNING " CHAMPS_PARTICIPATION;
// A withdrawal is final: a confirmation racing it never brings the participant back.
constexpr std::string_view kMajParticipation =
    "UPDATE participation SET statut = $3, "
    "confirmee_le = CASE WHEN $3 = 'confirmee' THEN $4::timestamptz ELSE confirmee_le END "
    "WHERE session_id = $1::uuid AND compte_id = $2::uuid AND (statut <> 'desistee' OR $3 = 'desistee')";

// A session carries no counted text: its pages are bounded by their number.
const pg::ListeSQL kDuCompteEnPages{
    .Colonnes = CHAMPS_SESSION,
    .Table = "session_entrainement",
    .Filtre =
        "EXISTS (SELECT 1 FROM participation p WHERE p.session_id = session_entrainement.id "
        "AND p.compte_id = $1::uuid AND p.statut <> 'desistee')",
    .Ordre = "cree_le DESC, id",
    .Taille = "0"};
// Built when the program loads, from kDuCompteEnPages. Objects of one source file are initialised
// in the order they are written, so both texts must stay below that description.
const std::string kDebutDuCompte = pg::DebutEnPages(kDuCompteEnPages);
// Built from the same description as the opening query, so both return the columns
// sessionDepuisLigne expects.
const std::string kSessionsParIDs = pg::PageParIDs(kDuCompteEnPages);

#undef CHAMPS_PARTICIPATION
#undef CHAMPS_SESSION

// PostgreSQL's SQLSTATE for a broken unique constraint.
constexpr std::string_view kViolationUnique = "23505";

// Positions follow CHAMPS_SESSION: a column inserted in the middle shifts all the indexes after
// it. Only annulee_le is read as optional, since the COALESCE calls already replaced the other
// expected NULLs.
SessionEntrainement sessionDepuisLigne(const pg::Ligne& l) {
  return SessionEntrainement{.ID = l.Texte(0),
                             .AnnonceID = l.Texte(1),
                             .OrganisateurID = l.Texte(2),
                             .LieuID = l.Texte(3),
                             .Creneau = l.Instant(4),
                             .DureeMin = static_cast<int>(l.Entier(5)),
                             .Statut = l.Texte(6),
                             .RejoueeDe = l.Texte(7),
                             .CreeLe = l.Instant(8),
                             .AnnuleeLe = l.InstantOpt(9)};
}

// Positions follow CHAMPS_PARTICIPATION; a participation not yet confirmed has no ConfirmeeLe.
Participation participationDepuisLigne(const pg::Ligne& l) {
  return Participation{.ID = l.Texte(0),
                       .SessionID = l.Texte(1),
                       .CompteID = l.Texte(2),
                       .Statut = l.Texte(3),
                       .ConfirmeeLe = l.InstantOpt(4)};
}

// Drops the count of rows and keeps only the failure. An update that matched nothing, because the
// row is missing or its final status refused the change, therefore returns success like any other.
std::expected<void, Erreur> sansLignes(std::expected<std::int64_t, Erreur> n) {
  if (!n) { return std::unexpected(n.error()); }
  return {};
}

}  // namespace

// The session, its organiser's participation and the invitations are committed together or not at
// all. Each early return leaves before Valider, so a failed invitation leaves no session behind.
std::expected<SessionEntrainement, Erreur> OrganisationPg::CreerSessionEntrainement(
    const Contexte& ctx, const SessionEntrainement& s, const std::vector<std::string>& invites) {
  auto tx = Pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The only statement whose unique violation becomes ErrSessionExistante; the failures of the
  // participation inserts are passed on as they are.
  auto l = pg::Une(tx->UneLigne(kCreerSession, s.AnnonceID, s.OrganisateurID, s.LieuID, s.Creneau, s.DureeMin,
                                s.RejoueeDe),
                   sessionDepuisLigne, "session d'entraînement");
  if (!l) {
    // The unique key on the announcement: another opening got there first.
    if (pg::CodeSQL(l.error()) == kViolationUnique) { return std::unexpected(Erreur(ErrSessionExistante)); }
    return std::unexpected(l.error());
  }
  // The stored record, not the argument, carries the generated identifier that the next two
  // inserts refer to.
  SessionEntrainement cree = std::move(*l);
  // Must come before the invitations: were the organiser invited first, this insert has no ON
  // CONFLICT clause and would fail on the pair. An organiser is required here, as empty text does
  // not cast to a uuid.
  if (auto r = tx->Executer(kParticipationOrganisateur, cree.ID, cree.OrganisateurID); !r) {
    return std::unexpected(r.error());
  }
  if (!invites.empty()) {
    if (auto r = tx->Executer(kInviter, cree.ID, invites); !r) { return std::unexpected(r.error()); }
  }
  // The record is handed back only once the commit has succeeded.
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  return cree;
}

// An unknown identifier gives an empty optional; an error means the reading itself failed.
std::expected<std::optional<SessionEntrainement>, Erreur> OrganisationPg::SessionEntrainementParID(
    const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParID, id), sessionDepuisLigne);
}

std::expected<std::optional<SessionEntrainement>, Erreur> OrganisationPg::SessionParAnnonce(
    const Contexte& ctx, const std::string& annonceID) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParAnnonce, annonceID), sessionDepuisLigne);
}

// Loads the whole list at once; DebutSessionsEntrainementDuCompte and SessionsEntrainementParIDs
// serve the same sessions under a page bound.
std::expected<std::vector<SessionEntrainement>, Erreur> OrganisationPg::SessionsEntrainementDuCompte(
    const Contexte& ctx, const std::string& compteID) {
  return pg::Toutes(Pool.Requete(ctx, kDuCompte, compteID), sessionDepuisLigne);
}

std::expected<DebutDeListe<SessionEntrainement>, Erreur> OrganisationPg::DebutSessionsEntrainementDuCompte(
    const Contexte& ctx, const std::string& compteID, const BornePage& b) {
  return pg::LireDebut(Pool, ctx, kDebutDuCompte, sessionDepuisLigne, compteID, b);
}

std::expected<std::vector<SessionEntrainement>, Erreur> OrganisationPg::SessionsEntrainementParIDs(
    const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
  return pg::LirePage(Pool, ctx, kSessionsParIDs, sessionDepuisLigne, ids, b);
}

// `le` is stored only when the new status is 'annulee'; for another status annulee_le stays as it
// was. Success does not prove that a row changed, so a caller that needs the outcome must read the
// session again.
std::expected<void, Erreur> OrganisationPg::MajStatutSession(const Contexte& ctx, const std::string& id,
                                                             const std::string& statut, Instant le) {
  return sansLignes(Pool.Executer(ctx, kMajStatut, id, statut, le));
}

std::expected<std::vector<Participation>, Erreur> OrganisationPg::ParticipationsDeLaSession(
    const Contexte& ctx, const std::string& sessionID) {
  return pg::Toutes(Pool.Requete(ctx, kParticipations, sessionID), participationDepuisLigne);
}

std::expected<std::optional<Participation>, Erreur> OrganisationPg::ParticipationDe(const Contexte& ctx,
                                                                                   const std::string& sessionID,
                                                                                   const std::string& compteID) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParticipationDe, sessionID, compteID), participationDepuisLigne);
}

// A row is expected in each case: DO UPDATE returns the existing row even when its status is kept,
// where DO NOTHING would return none and look like a missing record.
std::expected<Participation, Erreur> OrganisationPg::AjouterParticipation(const Contexte& ctx,
                                                                          const std::string& sessionID,
                                                                          const std::string& compteID) {
  return pg::Une(Pool.UneLigne(ctx, kAjouterParticipation, sessionID, compteID), participationDepuisLigne,
                 "participation");
}

// `le` is stored only for 'confirmee'. Once withdrawn, a participant comes back through
// AjouterParticipation, not through here: a late 'confirmee' matches no row and still returns
// success.
std::expected<void, Erreur> OrganisationPg::MajParticipation(const Contexte& ctx, const std::string& sessionID,
                                                             const std::string& compteID, const std::string& statut,
                                                             Instant le) {
  return sansLignes(Pool.Executer(ctx, kMajParticipation, sessionID, compteID, statut, le));
}

}  // namespace coeur
