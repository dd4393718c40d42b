#pragma once
// A statement's rows read page by page through a cursor, for a reader that writes each row out before
// it takes the next (the personal-data export): a long list never sits whole in one result, and the
// reader may run other statements on the same context between two rows.
//   return pg::Parcourir(pool_, ctx, kDuCompte, carteDepuisLigne, chaque, compteID);
// Within a snapshot (or a transaction) the cursor lives in a savepoint of it and reads its state;
// elsewhere in a read-only transaction of its own. A store error passes through unchanged, and so
// does the visitor's, which stops the reading.
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/parcours.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/parametres.hpp"
#include "plateforme/pg/pool.hpp"

namespace pg {

// Rows fetched at a time: a few megabytes at most for the widest rows the server writes.
inline constexpr int kLignesParPage = 64;

std::expected<void, Erreur> ParcourirLignes(Pool& pool, const Contexte& ctx, std::string_view sql,
                                            const std::vector<Parametre>& params,
                                            const std::function<std::expected<void, Erreur>(const Ligne&)>& chaque);

// Each row read into its record by `lire`, then visited.
template <class F, class... A>
std::expected<void, Erreur> Parcourir(Pool& pool, const Contexte& ctx, std::string_view sql, F lire,
                                      const Visiteur<LuPar<F>>& chaque, const A&... a) {
  return ParcourirLignes(pool, ctx, sql, std::vector<Parametre>{EnParametre(a)...},
                         [&](const Ligne& l) { return chaque(lire(l)); });
}

}  // namespace pg
