#pragma once
// A write under one of the list bounds (internal/socle/plafonds.hpp), on PostgreSQL: the lock, the
// write and the count are one transaction, so two requests of one account sent together are
// counted one after the other, whichever server takes them. The count follows the write, so the
// write's own refusals (a unique name, a missing parent) answer first, and a write that passed the
// bound is rolled back whole.
// The caller names the row it locks and the count, statements of its own _pg file:
//   return pg::SousLePlafond(pool_, ctx, {kVerrouDuCompte, kCompterCartes, c.CompteID, plafonds_.Cartes},
//                            [&](pg::Transaction& tx) { return pg::Une(tx.UneLigne(kCreerCarte, ...), ...); });
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/socle/plafonds.hpp"
#include "plateforme/pg/pool.hpp"

namespace pg {

struct DecompteDeListe {
  std::string_view Verrou{};   // locks what the count covers ($1: the id)
  std::string_view Compter{};  // one row, one integer: the records the list holds ($1: the id)
  const std::string& ID;
  const Plafond& Borne;
};

// Within an open transaction: takes the lock before any write of the list.
std::expected<void, Erreur> VerrouillerLaListe(Transaction& tx, const DecompteDeListe& d);
// Within the same transaction, after the write: ErrPlafondAtteint when the list passed the bound.
std::expected<void, Erreur> VerifierLePlafond(Transaction& tx, const DecompteDeListe& d);

// The whole step: begins, locks, runs `ecrire` in the transaction, counts, commits. `ecrire`
// answers std::expected<T, Erreur>; so does this.
template <class F>
auto SousLePlafond(Pool& pool, const Contexte& ctx, const DecompteDeListe& d, F&& ecrire)
    -> std::invoke_result_t<F, Transaction&> {
  auto tx = pool.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto ok = VerrouillerLaListe(*tx, d); !ok) { return std::unexpected(ok.error()); }
  auto ecrit = std::forward<F>(ecrire)(*tx);
  if (!ecrit) { return ecrit; }
  if (auto ok = VerifierLePlafond(*tx, d); !ok) { return std::unexpected(ok.error()); }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return ecrit;
}

}  // namespace pg
