#include "internal/identite/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace identite {

namespace {

constexpr std::string_view kProposer =
    "INSERT INTO cle_serveur (nom, valeur) VALUES ($1, $2) ON CONFLICT (nom) DO NOTHING";
constexpr std::string_view kLire = "SELECT valeur FROM cle_serveur WHERE nom = $1";

}  // namespace

// Two statements, not one: a read in the insert's own statement would not see a key another process
// committed while the insert waited on it, and could come back empty.
std::expected<std::string, Erreur> ComptePg::CleServeur(const Contexte& ctx, const std::string& nom,
                                                        const std::string& candidate) {
  if (auto r = pool_.Executer(ctx, kProposer, nom, candidate); !r) { return std::unexpected(r.error()); }
  auto l = pool_.UneLigne(ctx, kLire, nom);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::unexpected(Erreur("clé du serveur " + nom + " : absente après son insertion")); }
  return (*l)->Texte(0);
}

}  // namespace identite
