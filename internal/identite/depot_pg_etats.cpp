#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

// Rows another callback is already removing are left to it: two purges never wait on each other.
constexpr std::string_view kPurger =
    "DELETE FROM etat_connexion_consomme WHERE empreinte IN (SELECT empreinte FROM etat_connexion_consomme "
    "WHERE expire_le <= now() FOR UPDATE SKIP LOCKED)";
// The write is the check: of two callbacks carrying one state, the unique key lets one row in and
// the other insert touches none.
constexpr std::string_view kConsommer =
    "INSERT INTO etat_connexion_consomme (empreinte, expire_le) VALUES ($1, now() + make_interval(secs => $2)) "
    "ON CONFLICT (empreinte) DO NOTHING";

}  // namespace

std::expected<bool, Erreur> ComptePg::ConsommerEtat(const Contexte& ctx, const std::string& empreinte,
                                                    std::chrono::seconds duree) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kPurger); !r) { return std::unexpected(r.error()); }
  auto n = tx->Executer(kConsommer, empreinte, static_cast<std::int64_t>(duree.count()));
  if (!n) { return std::unexpected(n.error()); }
  if (auto v = tx->Valider(); !v) { return std::unexpected(v.error()); }
  return *n == 1;
}

}  // namespace identite
