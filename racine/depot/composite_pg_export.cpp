// One export per account at a time on PostgreSQL, whichever server process runs it: a lock of the
// export's own snapshot transaction, which PostgreSQL lets go when that transaction ends, committed,
// failed, or lost with a process that stopped. No mark can stay behind.
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite_pg.hpp"

namespace {
// 7404: the class of the export's locks among the server's advisory locks.
constexpr std::string_view kVerrouExport = "SELECT pg_try_advisory_xact_lock(7404, hashtext($1::text))";
}  // namespace

std::expected<void, Erreur> DepotPg::LireLExport(const Contexte& ctx, const std::string& compteID,
                                                 const Lecture& lire) {
  auto instantane = etat_.Pool.OuvrirInstantane(ctx);
  if (!instantane) { return std::unexpected(instantane.error()); }
  auto pris = pg::Une(etat_.Pool.UneLigne(instantane->Ctx(), kVerrouExport, compteID),
                      [](const pg::Ligne& l) { return l.Booleen(0); });
  if (!pris) { return std::unexpected(pris.error()); }
  if (!*pris) { return std::unexpected(Erreur(ErrExportEnCours)); }
  if (auto lu = lire(instantane->Ctx()); !lu) { return lu; }
  return instantane->Terminer();
}
