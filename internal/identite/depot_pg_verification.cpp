#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

constexpr std::string_view kColonnes = "id::text, compte_id::text, jeton, email, emise_le, expire_le";
// One row per account (unique compte_id): asking again replaces the token, the address and the
// times, and keeps the request's identifier.
const std::string kCreer = std::string(
    "INSERT INTO verification_email (compte_id, jeton, email, expire_le) VALUES ($1::uuid, $2, $3, $4::timestamptz) "
    "ON CONFLICT (compte_id) DO UPDATE SET jeton = EXCLUDED.jeton, email = EXCLUDED.email, "
    "expire_le = EXCLUDED.expire_le, emise_le = now() RETURNING ") + std::string(kColonnes);
const std::string kParJeton =
    std::string("SELECT ") + std::string(kColonnes) + " FROM verification_email WHERE jeton = $1";
constexpr std::string_view kConsommer = "DELETE FROM verification_email WHERE id = $1::uuid";

VerificationEmail lireVerification(const pg::Ligne& l) {
  VerificationEmail v;
  v.ID = l.Texte(0);
  v.CompteID = l.Texte(1);
  v.Jeton = l.Texte(2);
  v.Email = l.Texte(3);
  v.EmiseLe = l.Instant(4);
  v.ExpireLe = l.Instant(5);
  return v;
}

}  // namespace

std::expected<VerificationEmail, Erreur> ComptePg::CreerVerificationEmail(const Contexte& ctx,
                                                                          const VerificationEmail& v) {
  auto l = pool_.UneLigne(ctx, kCreer, v.CompteID, v.Jeton, v.Email, v.ExpireLe);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::unexpected(Erreur("verification_email : l'écriture n'a rendu aucune ligne")); }
  return lireVerification(**l);
}

std::expected<std::optional<VerificationEmail>, Erreur> ComptePg::VerificationEmailParJeton(const Contexte& ctx,
                                                                                            const std::string& hash) {
  auto l = pool_.UneLigne(ctx, kParJeton, hash);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::nullopt; }
  return lireVerification(**l);
}

std::expected<bool, Erreur> ComptePg::ConsommerVerificationEmail(const Contexte& ctx, const std::string& id) {
  auto r = pool_.Executer(ctx, kConsommer, id);
  if (!r) { return std::unexpected(r.error()); }
  return *r == 1;
}

}  // namespace identite
