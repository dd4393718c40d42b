// The meetings' part of an account's erasure on PostgreSQL; the foreign keys detach or cascade the rest.
#include "internal/coeur/depot_pg.hpp"

#include "plateforme/pg/pool.hpp"

namespace coeur {

namespace {

constexpr std::string_view kAnnulerSessions =
    "UPDATE session_entrainement SET statut = 'annulee', annulee_le = COALESCE(annulee_le, now()) "
    "WHERE organisateur_id = $1::uuid AND statut <> 'annulee'";
// A home says where someone lives: it goes with its author (its reviews and presences cascade, a
// training session set there loses its place); community places stay, detached by their key.
constexpr std::string_view kSupprimerDomiciles =
    "DELETE FROM lieu WHERE createur_id = $1::uuid AND type = 'domicile'";

}  // namespace

std::expected<void, Erreur> OrganisationPg::OublierCompte(pg::Transaction& tx, const std::string& compteID) {
  for (std::string_view sql : {kAnnulerSessions, kSupprimerDomiciles}) {
    if (auto r = tx.Executer(sql, compteID); !r) { return std::unexpected(r.error()); }
  }
  return {};
}

}  // namespace coeur
