/*
 * Stores applications to announcements, lists them and records the answers. The table holds one
 * row per pair of announcement and candidate, so applying again resets that row. A row is
 * 'envoyee' while it waits, and one conditional update moves it on if its deadline has not passed.
 * Each method sends a single statement, with no explicit transaction, and rows are mapped by
 * column position through one shared function. The times written come from the caller, not from
 * the database's clock.
 */
#include <string>

#include "internal/coeur/depot_pg.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/parcours.hpp"
#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

using Instant = std::chrono::system_clock::time_point;

// The 10 columns of an application, in the order of the record's fields.
#define CHAMPS_CANDIDATURE                                                                                   \
  "id::text, annonce_id::text, candidat_id::text, message, statut, COALESCE(formule_reponse, ''), "          \
  "COALESCE(role_propose, ''), envoyee_le, echeance_sla, repondue_le"

// A second application of the pair replays the row under its identifier.
constexpr std::string_view kCreer =
    "INSERT INTO candidature (annonce_id, candidat_id, message, role_propose, envoyee_le, echeance_sla) "
    "VALUES ($1::uuid, $2::uuid, $3, NULLIF($4, ''), $5::timestamptz, $5::timestamptz + $6::interval) "
    "ON CONFLICT (annonce_id, candidat_id) DO UPDATE SET message = EXCLUDED.message, "
    "role_propose = EXCLUDED.role_propose, statut = 'envoyee', formule_reponse = NULL, repondue_le = NULL, "
    "envoyee_le = EXCLUDED.envoyee_le, echeance_sla = EXCLUDED.echeance_sla RETURNING " CHAMPS_CANDIDATURE;
constexpr std::string_view kParID = "SELECT " CHAMPS_CANDIDATURE " FROM candidature WHERE id = $1::uuid";
// The pair is the conflict target of the insert, so at most one row can match.
constexpr std::string_view kDe =
    "SELECT " CHAMPS_CANDIDATURE " FROM candidature WHERE annonce_id = $1::uuid AND candidat_id = $2::uuid";
// Received applications are listed oldest first, while kEmises lists a candidate's own newest
// first.
constexpr std::string_view kDeLAnnonce =
    "SELECT " CHAMPS_CANDIDATURE " FROM candidature WHERE annonce_id = $1::uuid ORDER BY envoyee_le, id";
constexpr std::string_view kEmises =
    "SELECT " CHAMPS_CANDIDATURE " FROM candidature WHERE candidat_id = $1::uuid ORDER BY envoyee_le DESC, id";
// The application's counted text is its message.
const pg::ListeSQL kDeLAnnonceEnPages{.Colonnes = CHAMPS_CANDIDATURE,
                                      .Table = "candidature",
                                      .Filtre = "annonce_id = $1::uuid",
                                      .Ordre = "envoyee_le, id",
                                      .Taille = "octet_length(message)"};
// The filter and the order repeat those of kEmises; they have to stay equal for the paged and the
// whole list to agree.
const pg::ListeSQL kEmisesEnPages{.Colonnes = CHAMPS_CANDIDATURE,
                                  .Table = "candidature",
                                  .Filtre = "candidat_id = $1::uuid",
                                  .Ordre = "envoyee_le DESC, id",
                                  .Taille = "octet_length(message)"};
// Built once at start-up from the description above, which must therefore be defined earlier in
// the file.
const std::string kDebutDeLAnnonce = pg::DebutEnPages(kDeLAnnonceEnPages);
const std::string kDebutEmises = pg::DebutEnPages(kEmisesEnPages);
// Both lists read the same rows by identifier.
const std::string kCandidaturesParIDs = pg::PageParIDs(kEmisesEnPages);
// Only a waiting application takes an answer: a concurrent one re-checks the row it waited for.
constexpr std::string_view kRepondre =
    "UPDATE candidature SET statut = $2, formule_reponse = NULLIF($3, ''), repondue_le = $4::timestamptz "
    "WHERE id = $1::uuid AND statut = 'envoyee' AND echeance_sla >= $4::timestamptz";

#undef CHAMPS_CANDIDATURE

// The indices follow CHAMPS_CANDIDATURE. A missing answer formula or proposed role arrives as an
// empty text, whereas a missing answer date stays an empty optional.
Candidature candidatureDepuisLigne(const pg::Ligne& l) {
  return Candidature{.ID = l.Texte(0),
                     .AnnonceID = l.Texte(1),
                     .CandidatID = l.Texte(2),
                     .Message = l.Texte(3),
                     .Statut = l.Texte(4),
                     .FormuleReponse = l.Texte(5),
                     .RolePropose = l.Texte(6),
                     .EnvoyeeLe = l.Instant(7),
                     .EcheanceSLA = l.Instant(8),
                     .RepondueLe = l.InstantOpt(9)};
}

}  // namespace

// Inserts the application or restarts the existing one. A refused application sent again keeps its
// identifier, returns to 'envoyee', loses its answer and gets a new sending date and deadline. The
// conflict branch sets no condition on the old status, so a waiting application is overwritten
// too.
std::expected<Candidature, Erreur> OrganisationPg::CreerCandidature(const Contexte& ctx, const Candidature& c,
                                                                    Instant maintenant) {
  // The raw count is labelled as seconds, so DureeSLACandidature has to be expressed in seconds:
  // 86400 gives "86400 seconds". Added to `maintenant`, it sets the deadline.
  const std::string sla = std::to_string(DureeSLACandidature.count()) + " seconds";
  // Only the pair, the message and the role are taken from `c`; its identifier, status and dates
  // are ignored, and the returned record is what the database now holds.
  return pg::Une(Pool.UneLigne(ctx, kCreer, c.AnnonceID, c.CandidatID, c.Message, c.RolePropose, maintenant, sla),
                 candidatureDepuisLigne, "candidature");
}

std::expected<std::optional<Candidature>, Erreur> OrganisationPg::CandidatureParID(const Contexte& ctx,
                                                                                    const std::string& id) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kParID, id), candidatureDepuisLigne);
}

// An empty optional means this candidate has not applied to this announcement.
std::expected<std::optional<Candidature>, Erreur> OrganisationPg::CandidatureDe(const Contexte& ctx,
                                                                                 const std::string& annonceID,
                                                                                 const std::string& candidatID) {
  return pg::AuPlusUne(Pool.UneLigne(ctx, kDe, annonceID, candidatID), candidatureDepuisLigne);
}

std::expected<std::vector<Candidature>, Erreur> OrganisationPg::CandidaturesDeLAnnonce(const Contexte& ctx,
                                                                                       const std::string& annonceID) {
  return pg::Toutes(Pool.Requete(ctx, kDeLAnnonce, annonceID), candidatureDepuisLigne);
}

std::expected<std::vector<Candidature>, Erreur> OrganisationPg::CandidaturesEmises(const Contexte& ctx,
                                                                                   const std::string& candidatID) {
  return pg::Toutes(Pool.Requete(ctx, kEmises, candidatID), candidatureDepuisLigne);
}

// Gives the start of the list; CandidaturesParIDs then reads further records by identifier.
std::expected<DebutDeListe<Candidature>, Erreur> OrganisationPg::DebutCandidaturesDeLAnnonce(
    const Contexte& ctx, const std::string& annonceID, const BornePage& b) {
  return pg::LireDebut(Pool, ctx, kDebutDeLAnnonce, candidatureDepuisLigne, annonceID, b);
}

std::expected<DebutDeListe<Candidature>, Erreur> OrganisationPg::DebutCandidaturesEmises(const Contexte& ctx,
                                                                                         const std::string& candidatID,
                                                                                         const BornePage& b) {
  return pg::LireDebut(Pool, ctx, kDebutEmises, candidatureDepuisLigne, candidatID, b);
}

// Serves the received and the sent lists alike, as both select the same columns of the same table.
std::expected<std::vector<Candidature>, Erreur> OrganisationPg::CandidaturesParIDs(const Contexte& ctx,
                                                                                   const std::vector<std::string>& ids,
                                                                                   const BornePage& b) {
  return pg::LirePage(Pool, ctx, kCandidaturesParIDs, candidatureDepuisLigne, ids, b);
}

// Same rows and order as CandidaturesEmises, passed to the visitor one by one rather than gathered
// in a vector.
std::expected<void, Erreur> OrganisationPg::ParcourirCandidaturesEmises(const Contexte& ctx,
                                                                        const std::string& candidatID,
                                                                        const Visiteur<Candidature>& chaque) {
  return pg::Parcourir(Pool, ctx, kEmises, candidatureDepuisLigne, chaque, candidatID);
}

// Returns true when the answer was recorded. False covers an unknown identifier, an application
// already answered or expired, and a deadline gone by, without telling which. `statut` is written
// as given, so it must differ from 'envoyee' for the application to stop accepting answers.
std::expected<bool, Erreur> OrganisationPg::RepondreCandidature(const Contexte& ctx, const std::string& id,
                                                                const std::string& statut,
                                                                const std::string& formule, Instant le) {
  // `le` is both the recorded answer date and the instant compared with the deadline: with a
  // deadline at 12:00:00, an answer at 12:00:00 is accepted and one a second later is not. An
  // empty formula is stored as NULL.
  auto n = Pool.Executer(ctx, kRepondre, id, statut, formule, le);
  if (!n) { return std::unexpected(n.error()); }
  // The identifier matches one row at most, so the count of changed rows is 0 or 1.
  return *n > 0;
}

}  // namespace coeur
