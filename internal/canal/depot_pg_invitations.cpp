/*
 * Issues, lists, revokes and consumes the personal invitations of a space in PostgreSQL. Issuing
 * runs under a ceiling per space, with the space's row locked while its invitations are counted.
 * An invitation leaves the state "emise" through one conditional update, either to "revoquee" or
 * to "utilisee", so the row's lock decides which of two simultaneous calls wins. Using one also
 * writes the membership, and both changes are committed together or not at all.
 */
#include "internal/canal/depot_pg.hpp"
#include "internal/canal/depot_pg_lignes.hpp"
#include "internal/socle/secrets.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

// The space's row, locked: two lists sent together to one space are counted one after the other.
constexpr std::string_view kVerrouEspace = "SELECT 1 FROM espace WHERE id = $1::uuid FOR NO KEY UPDATE";
// Counts invitations in every state, so revoking or using one frees no place under the ceiling.
constexpr std::string_view kCompter = "SELECT count(*) FROM invitation_espace WHERE espace_id = $1::uuid";
// The 720 hours, 30 days, repeat DureeVieInvitation and must change with it. PostgreSQL's now() is
// the transaction's start time, so a whole batch gets the same expiry.
constexpr std::string_view kCreer =
    "INSERT INTO invitation_espace (espace_id, jeton, nom, prenom, email, expire_le) "
    "VALUES ($1::uuid, $2, $3, $4, $5, now() + interval '720 hours') RETURNING " VELKOR_COLONNES_INVITATION;
// Ties of one batch in a fixed order, the memory store's.
constexpr std::string_view kDeLEspace = "SELECT " VELKOR_COLONNES_INVITATION
                                        " FROM invitation_espace WHERE espace_id = $1::uuid "
                                        "ORDER BY emise_le DESC, id";
// Filter and order repeat those of kDeLEspace, so that the paged list and the whole one agree. The
// size adds up the bytes of the three free texts, a NULL counting as 0.
const pg::ListeSQL kDeLEspaceEnPages{
    .Colonnes = VELKOR_COLONNES_INVITATION,
    .Table = "invitation_espace",
    .Filtre = "espace_id = $1::uuid",
    .Ordre = "emise_le DESC, id",
    .Taille =
        "octet_length(coalesce(nom, '')) + octet_length(coalesce(prenom, '')) + octet_length(coalesce(email, ''))"};
// Built at program start from the description above, which must stay defined before these two:
// within one source file such objects are initialised in order of definition.
const std::string kDebutDeLEspace = pg::DebutEnPages(kDeLEspaceEnPages);
const std::string kInvitationsParIDs = pg::PageParIDs(kDeLEspaceEnPages);
constexpr std::string_view kParJeton =
    "SELECT " VELKOR_COLONNES_INVITATION " FROM invitation_espace WHERE jeton = $1";
// The state once the row's lock is held: a join that committed first shows as "utilisee".
constexpr std::string_view kRevoquer =
    "UPDATE invitation_espace SET etat = CASE etat WHEN 'emise' THEN 'revoquee' ELSE etat END "
    "WHERE id = $1::uuid RETURNING etat";
// The second of two uses waits for the first one's lock, then finds the row no longer "emise".
constexpr std::string_view kUtiliser =
    "UPDATE invitation_espace SET etat = 'utilisee', utilisee_par = $2::uuid, utilisee_le = $3 "
    "WHERE id = $1::uuid AND etat = 'emise'";

}  // namespace

// One transaction: a failure midway issues nothing, so a retried list is not issued twice.
std::expected<std::vector<InvitationEspace>, Erreur> EspacesPg::CreerInvitations(const Contexte& ctx,
                                                                                 const std::string& espaceID,
                                                                                 const std::vector<Invite>& lignes) {
  // The statements in the braces share $1, the space's id. The function passed last does its
  // inserts on the transaction it is handed; going through pool_ there would put them outside the
  // lock and the rollback.
  return pg::SousLePlafond(
      pool_, ctx, {kVerrouEspace, kCompter, espaceID, plafonds_.InvitationsParEspace},
      [&](pg::Transaction& tx) -> std::expected<std::vector<InvitationEspace>, Erreur> {
        std::vector<InvitationEspace> creees;
        creees.reserve(lignes.size());
        for (const Invite& i : lignes) {
          // Each line gets a fresh secret as its token, and the records are collected in input
          // order.
          auto l = pg::Une(tx.UneLigne(kCreer, espaceID, NouveauSecret(), i.Nom, i.Prenom, i.Email),
                           invitationDepuisLigne, "invitation");
          if (!l) { return std::unexpected(l.error()); }
          creees.push_back(std::move(*l));
        }
        return creees;
      });
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesPg::InvitationsDeLEspace(const Contexte& ctx,
                                                                                     const std::string& espaceID) {
  return pg::Toutes(pool_.Requete(ctx, kDeLEspace, espaceID), invitationDepuisLigne);
}

std::expected<DebutDeListe<InvitationEspace>, Erreur> EspacesPg::DebutInvitationsDeLEspace(const Contexte& ctx,
                                                                                           const std::string& espaceID,
                                                                                           const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutDeLEspace, invitationDepuisLigne, espaceID, b);
}

std::expected<std::vector<InvitationEspace>, Erreur> EspacesPg::InvitationsParIDs(const Contexte& ctx,
                                                                                  const std::vector<std::string>& ids,
                                                                                  const BornePage& b) {
  return pg::LirePage(pool_, ctx, kInvitationsParIDs, invitationDepuisLigne, ids, b);
}

std::expected<std::optional<InvitationEspace>, Erreur> EspacesPg::InvitationParJeton(const Contexte& ctx,
                                                                                     const std::string& jeton) {
  // The state and the expiry are not filtered: a used, revoked or expired invitation is found as
  // well, and the caller has to judge it.
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParJeton, jeton), invitationDepuisLigne);
}

std::expected<bool, Erreur> EspacesPg::RevoquerInvitation(const Contexte& ctx, const std::string& id) {
  auto l = pool_.UneLigne(ctx, kRevoquer, id);
  if (!l) { return std::unexpected(l.error()); }
  // An unknown id gives no row and counts as true. Otherwise the state after the update decides:
  // "emise" has become "revoquee", giving true; "revoquee" stays, giving true; "utilisee" stays,
  // giving false.
  return !*l || (*l)->Texte(0) != "utilisee";
}

std::expected<UsageInvitation, Erreur> EspacesPg::UtiliserInvitation(const Contexte& ctx, const std::string& id,
                                                                     const std::string& espaceID,
                                                                     const std::string& compteID, Instant quand) {
  auto tx = pool_.Commencer(ctx);  // rolled back by its destructor on every early return
  if (!tx) { return std::unexpected(tx.error()); }
  // Marking comes before joining: this update takes the invitation's row lock, so a second use
  // waits here before it can touch the membership. The time given is only recorded, not compared
  // with the expiry.
  auto n = tx->Executer(kUtiliser, id, compteID, quand);
  if (!n) { return std::unexpected(n.error()); }
  // No row changed: the invitation was already used or revoked, or the id is unknown. The three
  // cases give the same answer.
  if (*n != 1) { return UsageInvitation::DejaServie; }
  auto a = tx->UneLigne(kRejoindre, espaceID, compteID, std::string("membre"));
  if (!a) { return std::unexpected(a.error()); }
  // kRejoindre returns no row for an excluded account. Leaving without Valider also undoes the
  // marking above, so the invitation stays "emise".
  if (!*a) { return UsageInvitation::Exclu; }
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  return UsageInvitation::Rejoint;
}

}  // namespace canal
