/*
 * Brackets a bounded list's write with a lock and a count, both run on the caller's transaction.
 */
#include "plateforme/pg/plafond.hpp"

#include "plateforme/pg/lecture.hpp"

namespace pg {

std::expected<void, Erreur> VerrouillerLaListe(Transaction& tx, const DecompteDeListe& d) {
  if (auto ok = tx.Executer(d.Verrou, d.ID); !ok) { return std::unexpected(ok.error()); }
  return {};
}

std::expected<void, Erreur> VerifierLePlafond(Transaction& tx, const DecompteDeListe& d) {
  auto n = LigneDue(tx.UneLigne(d.Compter, d.ID), "décompte de la liste");
  if (!n) { return std::unexpected(n.error()); }
  // The count includes the uncommitted write; a refusal only returns, and destroying tx without
  // Valider rolls back.
  if (auto refus = AuDelaDuPlafond(d.Borne, n->Entier(0))) { return std::unexpected(std::move(*refus)); }
  return {};
}

}  // namespace pg
