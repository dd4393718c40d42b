#include "racine/depot/quotas_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace {

// One lock per account and kind: two requests of one account are counted one after the other,
// whichever server takes them.
constexpr std::string_view kVerrou = "SELECT pg_advisory_xact_lock(7403, hashtext($1::text || '/' || $2))";
constexpr std::string_view kOublier =
    "DELETE FROM quota_compte WHERE compte_id = $1::uuid AND famille = $2 "
    "AND note_le <= $3::timestamptz - $4::bigint * interval '1 second'";
// A write noted later than `maintenant` (another server's clock) counts as well.
constexpr std::string_view kCompter =
    "SELECT coalesce(sum(poids), 0)::bigint FROM quota_compte WHERE compte_id = $1::uuid AND famille = $2 "
    "AND note_le > $3::timestamptz - $4::bigint * interval '1 second'";
// Refused: the oldest notes leave first, and the one whose leaving brings the count down by $5 sets
// the delay. No row when the write alone weighs more than the limit.
constexpr std::string_view kLiberation =
    "SELECT note_le FROM (SELECT note_le, sum(poids) OVER (ORDER BY note_le, ticket) AS libere FROM quota_compte "
    "WHERE compte_id = $1::uuid AND famille = $2 AND note_le > $3::timestamptz - $4::bigint * interval '1 second') x "
    "WHERE libere >= $5::bigint ORDER BY libere LIMIT 1";
constexpr std::string_view kNoter =
    "INSERT INTO quota_compte (compte_id, famille, note_le, poids) VALUES ($1::uuid, $2, $3::timestamptz, $4::int) "
    "RETURNING ticket";
constexpr std::string_view kRendre = "DELETE FROM quota_compte WHERE ticket = $1::bigint";

}  // namespace

std::expected<Decompte, Erreur> QuotasPg::Consommer(const Contexte& ctx, const std::string& compteID, const Quota& q,
                                                    std::chrono::system_clock::time_point maintenant, int poids) {
  const std::string famille(q.Famille);
  const std::int64_t fenetre = q.Fenetre.count();
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kVerrou, compteID, famille); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(kOublier, compteID, famille, maintenant, fenetre); !r) {
    return std::unexpected(r.error());
  }
  auto l = pg::LigneDue(tx->UneLigne(kCompter, compteID, famille, maintenant, fenetre), "décompte du quota");
  if (!l) { return std::unexpected(l.error()); }
  const std::int64_t compte = l->Entier(0);
  if (compte + poids > q.Limite) {
    const std::int64_t aLiberer = compte + poids - q.Limite;
    auto liberation = tx->UneLigne(kLiberation, compteID, famille, maintenant, fenetre, aLiberer);
    if (!liberation) { return std::unexpected(liberation.error()); }
    const auto des = *liberation ? (*liberation)->Instant(0) : maintenant;
    return Decompte{.ReessayerDans = DelaiDeQuota(des, q.Fenetre, maintenant)};
  }
  auto note = pg::LigneDue(tx->UneLigne(kNoter, compteID, famille, maintenant, poids), "quota_compte");
  if (!note) { return std::unexpected(note.error()); }
  const std::int64_t ticket = note->Entier(0);
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return Decompte{.Admis = true, .Ticket = ticket};
}

std::expected<void, Erreur> QuotasPg::Rendre(const Contexte& ctx, std::int64_t ticket) {
  auto r = pool_.Executer(ctx, kRendre, ticket);
  if (!r) { return std::unexpected(r.error()); }
  return {};
}
