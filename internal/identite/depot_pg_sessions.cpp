#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// id, cree_le and dernier_vu take their column defaults whatever the record holds.
constexpr std::string_view kCreer =
    "INSERT INTO session (jeton_hash, compte_id, expire_le, appareil) "
    "VALUES ($1, $2::uuid, $3::timestamptz, NULLIF($4, ''))";
// Read and last-seen refresh in one statement: atomic without a transaction, and a write at most
// once per 15 minutes. The expiry is never touched.
constexpr std::string_view kParJeton =
    "UPDATE session SET dernier_vu = CASE WHEN dernier_vu < now() - interval '15 minutes' "
    "THEN now() ELSE dernier_vu END "
    "WHERE jeton_hash = $1 AND expire_le > now() "
    "RETURNING id::text, jeton_hash, compte_id::text, expire_le, COALESCE(appareil, ''), cree_le, dernier_vu";
constexpr std::string_view kSupprimer = "DELETE FROM session WHERE jeton_hash = $1";
// The sessions screen: live sessions only in the listing; the deletions ignore the expiry.
constexpr std::string_view kDuCompte =
    "SELECT id::text, jeton_hash, compte_id::text, expire_le, COALESCE(appareil, ''), cree_le, dernier_vu "
    "FROM session WHERE compte_id = $1::uuid AND expire_le > now() ORDER BY cree_le DESC";
constexpr std::string_view kSupprimerDuCompte = "DELETE FROM session WHERE compte_id = $1::uuid AND id = $2::uuid";
constexpr std::string_view kSupprimerAutres = "DELETE FROM session WHERE compte_id = $1::uuid AND jeton_hash <> $2";

// The seven columns above, in their order.
Session lireSession(const pg::Ligne& ligne) {
  Session s;
  s.ID = ligne.Texte(0);
  s.JetonHash = ligne.Texte(1);
  s.CompteID = ligne.Texte(2);
  s.ExpireLe = ligne.Instant(3);
  s.Appareil = ligne.Texte(4);
  s.CreeLe = ligne.Instant(5);
  s.DernierVu = ligne.Instant(6);
  return s;
}

}  // namespace

std::expected<void, Erreur> ComptePg::CreerSession(const Contexte& ctx, const Session& s) {
  auto r = pool_.Executer(ctx, kCreer, s.JetonHash, s.CompteID, s.ExpireLe, s.Appareil);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::optional<Session>, Erreur> ComptePg::SessionParJeton(const Contexte& ctx, const std::string& hash) {
  auto l = pool_.UneLigne(ctx, kParJeton, hash);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::nullopt; }
  return lireSession(**l);
}

std::expected<void, Erreur> ComptePg::SupprimerSession(const Contexte& ctx, const std::string& hash) {
  auto r = pool_.Executer(ctx, kSupprimer, hash);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<std::vector<Session>, Erreur> ComptePg::SessionsDuCompte(const Contexte& ctx,
                                                                       const std::string& compteID) {
  auto lignes = pool_.Requete(ctx, kDuCompte, compteID);
  if (!lignes) { return std::unexpected(lignes.error()); }
  std::vector<Session> vivantes;
  vivantes.reserve(lignes->size());
  for (const pg::Ligne& l : *lignes) { vivantes.push_back(lireSession(l)); }
  return vivantes;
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
