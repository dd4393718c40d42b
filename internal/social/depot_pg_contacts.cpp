/*
 * Stores the links between two accounts, which go from 'propose' to 'etabli' and can end as
 * 'rompu'. The statements carry the rules: acceptance tests the state in its own UPDATE, and the
 * table's unique index refuses a second live link, which ProposerContact turns into ErrLienExiste.
 * RompreContact opens a transaction, because a break must also revoke the pair's shares. Rows are
 * read by position in lienDepuisLigne, so each SELECT or RETURNING that feeds it lists the same
 * five columns in the same order.
 */
#include "internal/social/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace social {

namespace {

// The insert names no status, so the new link takes the column's default, read back through
// RETURNING.
constexpr std::string_view kProposer =
    "INSERT INTO lien_contact (proposant_id, destinataire_id) VALUES ($1::uuid, $2::uuid) "
    "RETURNING id::text, proposant_id::text, destinataire_id::text, statut, cree_le";
constexpr std::string_view kParID =
    "SELECT id::text, proposant_id::text, destinataire_id::text, statut, cree_le FROM lien_contact "
    "WHERE id = $1::uuid";
// Conditional on the status: a break committed first leaves nothing to accept.
constexpr std::string_view kAccepter =
    "UPDATE lien_contact SET statut = 'etabli', maj_le = now() WHERE id = $1::uuid AND statut = 'propose'";
// Without a condition on the status, breaking a broken link matches the row again and still
// returns its two accounts, so the revocation runs again too.
constexpr std::string_view kRompre =
    "UPDATE lien_contact SET statut = 'rompu', maj_le = now() WHERE id = $1::uuid "
    "RETURNING proposant_id::text, destinataire_id::text";
// Covers both directions, since either account may have shared with the other. The test on 'actif'
// leaves the revocation time of shares revoked earlier as it was.
constexpr std::string_view kRevoquerPaire =
    "UPDATE partage SET statut = 'revoque', revoque_le = now() WHERE statut = 'actif' AND "
    "((proprietaire_id = $1::uuid AND beneficiaire_id = $2::uuid) OR "
    "(proprietaire_id = $2::uuid AND beneficiaire_id = $1::uuid))";
constexpr std::string_view kColonnesLien = "id::text, proposant_id::text, destinataire_id::text, statut, cree_le";
// Finds the links the account proposed and those it received, without the broken ones. Filter and
// order are repeated in kLiensEnPages: change both together, or whole reads and pages would
// disagree.
constexpr std::string_view kDuCompte =
    "SELECT id::text, proposant_id::text, destinataire_id::text, statut, cree_le FROM lien_contact "
    "WHERE statut <> 'rompu' AND (proposant_id = $1::uuid OR destinataire_id = $1::uuid) ORDER BY cree_le, id";
// A link carries no counted text: its pages are bounded by their number of links.
const pg::ListeSQL kLiensEnPages{
    .Colonnes = kColonnesLien,
    .Table = "lien_contact",
    .Filtre = "statut <> 'rompu' AND (proposant_id = $1::uuid OR destinataire_id = $1::uuid)",
    .Ordre = "cree_le, id",
    .Taille = "0"};
// Built once at start-up. Initialization follows the order of definition within a file, so
// kLiensEnPages must stay above.
const std::string kDebutLiens = pg::DebutEnPages(kLiensEnPages);
const std::string kLiensParIDs = pg::PageParIDs(kLiensEnPages);
// Each account is tried on each side, so ($1, $2) and ($2, $1) give the same answer. A link only
// proposed does not count.
constexpr std::string_view kEtabli =
    "SELECT EXISTS (SELECT 1 FROM lien_contact WHERE statut = 'etabli' AND "
    "((proposant_id = $1::uuid AND destinataire_id = $2::uuid) OR "
    "(proposant_id = $2::uuid AND destinataire_id = $1::uuid)))";
// The only unique index of the table besides its key: one live link per pair.
constexpr std::string_view kViolationUnicite = "23505";

// Positions 0 to 4 are id, proposer, recipient, status and creation time. The first four are all
// text, so swapping two columns in a statement would still compile and mix them up.
LienContact lienDepuisLigne(const pg::Ligne& l) {
  return {l.Texte(0), l.Texte(1), l.Texte(2), l.Texte(3), l.Instant(4)};
}

}  // namespace

std::expected<LienContact, Erreur> ModerationPg::ProposerContact(const Contexte& ctx, const std::string& proposantID,
                                                                 const std::string& destinataireID) {
  auto l = pool_.UneLigne(ctx, kProposer, proposantID, destinataireID);
  if (!l) {
    // Relies on the index rather than on a read beforehand: two proposals made at once for the
    // same pair cannot both pass. Other SQL errors go up unchanged.
    if (pg::CodeSQL(l.error()) == kViolationUnicite) {
      return std::unexpected(Erreur(ErrLienExiste, l.error().Message()));
    }
    return std::unexpected(l.error());
  }
  return pg::Une(std::move(l), lienDepuisLigne, "lien de contact");
}

std::expected<std::optional<LienContact>, Erreur> ModerationPg::LienParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), lienDepuisLigne);
}

std::expected<bool, Erreur> ModerationPg::AccepterContact(const Contexte& ctx, const std::string& id) {
  auto n = pool_.Executer(ctx, kAccepter, id);
  if (!n) { return std::unexpected(n.error()); }
  // The count tells who won: zero means the link was missing or no longer merely proposed.
  return *n > 0;
}

std::expected<void, Erreur> ModerationPg::RompreContact(const Contexte& ctx, const std::string& id) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The link's row stays locked until the commit, so an acceptance waits and then finds it broken.
  auto l = tx->UneLigne(kRompre, id);
  if (!l) { return std::unexpected(l.error()); }
  // No such link: nothing was changed, so there is nothing to commit.
  if (!*l) { return {}; }
  // Uses the two accounts returned by the break, hence the order of the statements. If the
  // revocation fails, Valider is not reached and the break is not committed alone.
  if (auto r = tx->Executer(kRevoquerPaire, (*l)->Texte(0), (*l)->Texte(1)); !r) { return std::unexpected(r.error()); }
  return tx->Valider();
}

std::expected<std::vector<LienContact>, Erreur> ModerationPg::LiensDuCompte(const Contexte& ctx,
                                                                            const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), lienDepuisLigne);
}

std::expected<DebutDeListe<LienContact>, Erreur> ModerationPg::DebutLiensDuCompte(const Contexte& ctx,
                                                                                  const std::string& compteID,
                                                                                  const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutLiens, lienDepuisLigne, compteID, b);
}

std::expected<std::vector<LienContact>, Erreur> ModerationPg::LiensParIDs(const Contexte& ctx,
                                                                          const std::vector<std::string>& ids,
                                                                          const BornePage& b) {
  return pg::LirePage(pool_, ctx, kLiensParIDs, lienDepuisLigne, ids, b);
}

std::expected<bool, Erreur> ModerationPg::ContactEtabli(const Contexte& ctx, const std::string& a,
                                                        const std::string& b) {
  auto l = pool_.UneLigne(ctx, kEtabli, a, b);
  if (!l) { return std::unexpected(l.error()); }
  // The row is tested before its boolean is read, so an empty result would give false rather than
  // a bad access.
  return *l && (*l)->Booleen(0);
}

}  // namespace social
