/*
 * Holds the pending email verification requests and limits how often they are sent. A request is
 * created, found by its token, then consumed by its id, while the sends are counted in a separate
 * table that outlives the requests. Counting and recording a send happen in one transaction under
 * two locks, so parallel requests cannot both take the last place.
 */
#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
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
// The expiry is not filtered: an expired request is returned too, with its ExpireLe for the caller
// to compare.
const std::string kParJeton =
    std::string("SELECT ") + std::string(kColonnes) + " FROM verification_email WHERE jeton = $1";
constexpr std::string_view kConsommer = "DELETE FROM verification_email WHERE id = $1::uuid";
// The account's lock, then the address's, always in that order: two requests that share either
// are counted one after the other, and no two can wait on each other.
constexpr std::string_view kVerrouCompte = "SELECT pg_advisory_xact_lock(7401, hashtext($1::text))";
// Two addresses with the same hash only wait for each other; the counts compare the real values.
// The differing first number keeps accounts and addresses from sharing a lock.
constexpr std::string_view kVerrouAdresse = "SELECT pg_advisory_xact_lock(7402, hashtext($1::text))";
// The exact complement of the count's window: at 12:00:00, a send of 11:00:00 is deleted and one
// of 11:00:01 still counts.
constexpr std::string_view kOublierEnvois =
    "DELETE FROM envoi_verification_email WHERE (compte_id = $1::uuid OR email = $2) "
    "AND envoye_le <= $3::timestamptz - interval '1 hour'";
constexpr std::string_view kCompterEnvois =
    "SELECT count(*) FILTER (WHERE compte_id = $1::uuid), count(*) FILTER (WHERE email = $2) "
    "FROM envoi_verification_email WHERE (compte_id = $1::uuid OR email = $2) "
    "AND envoye_le > $3::timestamptz - interval '1 hour'";
constexpr std::string_view kNoterEnvoi =
    "INSERT INTO envoi_verification_email (compte_id, email, envoye_le) VALUES ($1::uuid, $2, $3::timestamptz)";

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
  return pg::Une(pool_.UneLigne(ctx, kCreer, v.CompteID, v.Jeton, v.Email, v.ExpireLe), lireVerification,
                 "verification_email");
}

std::expected<std::optional<VerificationEmail>, Erreur> ComptePg::VerificationEmailParJeton(const Contexte& ctx,
                                                                                            const std::string& hash) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParJeton, hash), lireVerification);
}

// The delete is the check: of two calls with one id, one removes the row and gets true, the other
// gets false.
std::expected<bool, Erreur> ComptePg::ConsommerVerificationEmail(const Contexte& ctx, const std::string& id) {
  auto r = pool_.Executer(ctx, kConsommer, id);
  if (!r) { return std::unexpected(r.error()); }
  return *r == 1;
}

// The window and the recorded time both come from `maintenant`, not from the database's clock.
std::expected<bool, Erreur> ComptePg::CompterEnvoiVerification(const Contexte& ctx, const std::string& compteID,
                                                               const std::string& email,
                                                               std::chrono::system_clock::time_point maintenant) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kVerrouCompte, compteID); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kVerrouAdresse, email); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kOublierEnvois, compteID, email, maintenant); !r) { return std::unexpected(r.error()); }
  auto l = pg::LigneDue(tx->UneLigne(kCompterEnvois, compteID, email, maintenant), "décompte des envois");
  if (!l) { return std::unexpected(l.error()); }
  // The counts leave out the present send: with a limit of N, the Nth finds N - 1 and passes, the
  // next finds N and is refused. Either count is enough to refuse.
  if (l->Entier(0) >= EnvoisVerificationParHeure || l->Entier(1) >= EnvoisVerificationParHeure) {
    // Leaving without validating rolls back the purge as well, and a refused attempt is not
    // recorded, so it does not lengthen the wait.
    return false;
  }
  if (auto r = tx->Executer(kNoterEnvoi, compteID, email, maintenant); !r) { return std::unexpected(r.error()); }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return true;
}

}  // namespace identite
