#include "internal/identite/depot_pg.hpp"

#include <string>

#include "internal/identite/depot_pg_lignes.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// id, cree_le and dernier_vu take their column defaults whatever the record holds.
constexpr std::string_view kCreer =
    "INSERT INTO session (jeton_hash, compte_id, expire_le, appareil) "
    "VALUES ($1, $2::uuid, $3::timestamptz, NULLIF($4, ''))";
// Read and last-seen refresh in one statement, atomic without a transaction. The row is written
// only when its last-seen time is due: an UPDATE that keeps the value still writes a row version.
// The condition is on the row itself, so of two requests racing on a due session the second,
// rechecking the row the first wrote, skips it. The expiry is never touched.
constexpr std::string_view kLueEtRafraichie =
    "WITH lue AS (SELECT id, jeton_hash, compte_id, expire_le, appareil, cree_le, dernier_vu "
    "FROM session WHERE jeton_hash = $1 AND expire_le > now()), "
    "vue AS (UPDATE session SET dernier_vu = now() FROM lue WHERE session.id = lue.id "
    "AND session.dernier_vu < now() - interval '15 minutes' RETURNING session.dernier_vu) ";
constexpr std::string_view kColonnesLue =
    "lue.id::text, lue.jeton_hash, lue.compte_id::text, lue.expire_le, COALESCE(lue.appareil, ''), lue.cree_le, "
    "COALESCE((SELECT dernier_vu FROM vue), lue.dernier_vu)";
const std::string kParJeton = std::string(kLueEtRafraichie) + "SELECT " + std::string(kColonnesLue) + " FROM lue";
constexpr std::string_view kSupprimer = "DELETE FROM session WHERE jeton_hash = $1";
// The sessions screen: live sessions only in the listing; the deletions ignore the expiry. The id
// settles equal instants, as in memory.
constexpr std::string_view kColonnesSession =
    "id::text, jeton_hash, compte_id::text, expire_le, COALESCE(appareil, ''), cree_le, dernier_vu";
const std::string kDuCompte =
    "SELECT " + std::string(kColonnesSession) +
    " FROM session WHERE compte_id = $1::uuid AND expire_le > now() ORDER BY cree_le DESC, id";
const pg::PagesSQL kDuCompteEnPages({.Colonnes = kColonnesSession,
                                     .Table = "session",
                                     .Filtre = "compte_id = $1::uuid AND expire_le > now()",
                                     .Ordre = "cree_le DESC, id",
                                     .Taille = "octet_length(coalesce(appareil, ''))"});
constexpr std::string_view kSupprimerDuCompte = "DELETE FROM session WHERE compte_id = $1::uuid AND id = $2::uuid";
constexpr std::string_view kSupprimerAutres = "DELETE FROM session WHERE compte_id = $1::uuid AND jeton_hash <> $2";

// The seven columns above, in their order, from column `premiere` on.
Session lireSession(const pg::Ligne& ligne, int premiere) {
  Session s;
  s.ID = ligne.Texte(premiere);
  s.JetonHash = ligne.Texte(premiere + 1);
  s.CompteID = ligne.Texte(premiere + 2);
  s.ExpireLe = ligne.Instant(premiere + 3);
  s.Appareil = ligne.Texte(premiere + 4);
  s.CreeLe = ligne.Instant(premiere + 5);
  s.DernierVu = ligne.Instant(premiere + 6);
  return s;
}

Session sessionDepuisLigne(const pg::Ligne& ligne) { return lireSession(ligne, 0); }

constexpr int kColonnesCompte = 16;

// The same with the account's 16 columns first, in the same round trip.
const std::string kCompteDeSession =
    std::string(kLueEtRafraichie) +
    AvecChampsCompte(", c AS (SELECT ", " FROM compte WHERE id = (SELECT compte_id FROM lue)) ") + "SELECT c.*, " +
    std::string(kColonnesLue) + " FROM c, lue";
constexpr std::string_view kCompteDuJeton =
    "(SELECT compte_id FROM session WHERE jeton_hash = {} AND expire_le > now())";

}  // namespace

InstructionSession InstructionCompteDeSession(const std::string& hashJeton) {
  return {.Sql = kCompteDeSession, .Args = {pg::EnParametre(hashJeton)}};
}

pg::Expression CompteDuJeton(const std::string& hashJeton) { return {kCompteDuJeton, pg::EnParametre(hashJeton)}; }

CompteEnSession CompteEnSessionDepuisLigne(const pg::Ligne& l) {
  return CompteEnSession{.Session = lireSession(l, kColonnesCompte), .Compte = LireCompte(l)};
}

std::expected<void, Erreur> ComptePg::CreerSession(const Contexte& ctx, const Session& s) {
  auto r = pool_.Executer(ctx, kCreer, s.JetonHash, s.CompteID, s.ExpireLe, s.Appareil);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::optional<Session>, Erreur> ComptePg::SessionParJeton(const Contexte& ctx, const std::string& hash) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParJeton, hash), sessionDepuisLigne);
}

std::expected<std::optional<CompteEnSession>, Erreur> ComptePg::CompteDeSession(const Contexte& ctx,
                                                                             const std::string& hash) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kCompteDeSession, hash), CompteEnSessionDepuisLigne);
}

std::expected<void, Erreur> ComptePg::SupprimerSession(const Contexte& ctx, const std::string& hash) {
  auto r = pool_.Executer(ctx, kSupprimer, hash);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::vector<Session>, Erreur> ComptePg::SessionsDuCompte(const Contexte& ctx,
                                                                       const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), sessionDepuisLigne);
}

std::expected<DebutDeListe<Session>, Erreur> ComptePg::DebutSessionsDuCompte(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDuCompteEnPages.Debut, sessionDepuisLigne, compteID, b);
}

std::expected<std::vector<Session>, Erreur> ComptePg::SessionsParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) {
  return pg::LirePage(pool_, ctx, kDuCompteEnPages.ParIDs, sessionDepuisLigne, ids, b);
}

std::expected<bool, Erreur> ComptePg::SupprimerSessionDuCompte(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& sessionID) {
  auto r = pool_.Executer(ctx, kSupprimerDuCompte, compteID, sessionID);
  if (!r) { return std::unexpected(r.error()); }
  return *r > 0;
}

std::expected<std::int64_t, Erreur> ComptePg::SupprimerAutresSessions(const Contexte& ctx, const std::string& compteID,
                                                                      const std::string& hashGarde) {
  return pool_.Executer(ctx, kSupprimerAutres, compteID, hashGarde);
}

}  // namespace identite
