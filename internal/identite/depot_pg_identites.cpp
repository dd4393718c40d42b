/*
 * Ties accounts to identities held by outside providers and reads the tie both ways: from a
 * provider's pair to its account, and from an account to its pairs. Each method is a single
 * statement on the pool, so the unique pair in identite_idp, not an earlier read, settles which
 * account holds an identity.
 */
#include "internal/identite/depot_pg.hpp"

#include <string>

#include "internal/identite/depot_pg_lignes.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// A pair already linked keeps its first account: a second link is no error and changes nothing.
constexpr std::string_view kLier =
    "INSERT INTO identite_idp (compte_id, fournisseur, identifiant_externe, email_transmis) "
    "VALUES ($1::uuid, $2, $3, NULLIF($4, '')) ON CONFLICT (fournisseur, identifiant_externe) DO NOTHING";
// An unlinked pair makes the subquery NULL, which equals no id: the read comes back empty instead
// of failing.
const std::string kCompteParIdentite = AvecChampsCompte(
    "SELECT ",
    " FROM compte WHERE id = (SELECT compte_id FROM identite_idp WHERE fournisseur = $1 AND identifiant_externe = $2)");
// The provider and the identifier settle links with equal lie_le, so the order is the same at each
// read.
constexpr std::string_view kIdentitesDuCompte =
    "SELECT compte_id::text, fournisseur, identifiant_externe, COALESCE(email_transmis::text, '') "
    "FROM identite_idp WHERE compte_id = $1::uuid ORDER BY lie_le, fournisseur, identifiant_externe";

}  // namespace

// The row count is dropped: success does not prove that the pair belongs to this account.
// CompteParIdentite tells who holds it.
std::expected<void, Erreur> ComptePg::LierIdentite(const Contexte& ctx, const IdentiteIdP& l) {
  auto r = pool_.Executer(ctx, kLier, l.CompteID, l.Fournisseur, l.IdentifiantExterne, l.EmailTransmis);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::optional<Compte>, Erreur> ComptePg::CompteParIdentite(const Contexte& ctx,
                                                                        const std::string& fournisseur,
                                                                        const std::string& sujet) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kCompteParIdentite, fournisseur, sujet), LireCompte);
}

std::expected<std::vector<IdentiteIdP>, Erreur> ComptePg::IdentitesDuCompte(const Contexte& ctx,
                                                                           const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kIdentitesDuCompte, compteID), [](const pg::Ligne& l) {
    return IdentiteIdP{l.Texte(0), l.Texte(1), l.Texte(2), l.Texte(3)};
  });
}

}  // namespace identite
