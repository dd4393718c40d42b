/*
 * Reads and changes the memberships of spaces in PostgreSQL. Queries go through the pool, and
 * adhesionDepuisLigne turns their rows into Adhesion values, so the selected columns must stay
 * those it expects. The full list and the paged one share the same filter and sort order, written
 * once in kMembres and once in kMembresEnPages: a change to one has to be made in the other.
 * Leaving and exclusion share one conditional UPDATE, whose row count gives the answer.
 */
#include "internal/canal/depot_pg.hpp"
#include "internal/canal/depot_pg_lignes.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace canal {

namespace {

// (espace_id, compte_id) is unique: at most one row.
constexpr std::string_view kAdhesionDe =
    "SELECT " VELKOR_COLONNES_ADHESION " FROM adhesion WHERE espace_id = $1::uuid AND compte_id = $2::uuid";
// Ended memberships are left out. The id completes the sort, so members who joined at the same
// instant keep a fixed order.
constexpr std::string_view kMembres = "SELECT " VELKOR_COLONNES_ADHESION
                                      " FROM adhesion WHERE espace_id = $1::uuid AND statut = 'actif' "
                                      "ORDER BY rejoint_le, id";
// A membership carries no counted text: its pages are bounded by their number.
const pg::ListeSQL kMembresEnPages{.Colonnes = VELKOR_COLONNES_ADHESION,
                                   .Table = "adhesion",
                                   .Filtre = "espace_id = $1::uuid AND statut = 'actif'",
                                   .Ordre = "rejoint_le, id",
                                   .Taille = "0"};
// Built when the program starts, from kMembresEnPages. Objects of one source file are initialised
// in the order of their definitions, so both strings must stay below it.
const std::string kDebutMembres = pg::DebutEnPages(kMembresEnPages);
const std::string kAdhesionsParIDs = pg::PageParIDs(kMembresEnPages);
// Re-checked on the row's latest version once its lock is held, so a departure racing an exclusion
// cannot land over it.
constexpr std::string_view kTerminer =
    "UPDATE adhesion SET statut = $3, fin_le = now() "
    "WHERE espace_id = $1::uuid AND compte_id = $2::uuid AND ($3 = 'exclu' OR statut <> 'exclu')";

}  // namespace

std::expected<std::optional<Adhesion>, Erreur> EspacesPg::AdhesionDe(const Contexte& ctx, const std::string& espaceID,
                                                                     const std::string& compteID) {
  // No filter on the status here: a member who left or was excluded is returned with that status,
  // and no row gives an empty optional.
  return pg::AuPlusUne(pool_.UneLigne(ctx, kAdhesionDe, espaceID, compteID), adhesionDepuisLigne);
}

std::expected<std::vector<Adhesion>, Erreur> EspacesPg::MembresDeLEspace(const Contexte& ctx,
                                                                         const std::string& espaceID) {
  return pg::Toutes(pool_.Requete(ctx, kMembres, espaceID), adhesionDepuisLigne);
}

std::expected<DebutDeListe<Adhesion>, Erreur> EspacesPg::DebutMembresDeLEspace(const Contexte& ctx,
                                                                               const std::string& espaceID,
                                                                               const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutMembres, adhesionDepuisLigne, espaceID, b);
}

std::expected<std::vector<Adhesion>, Erreur> EspacesPg::AdhesionsParIDs(const Contexte& ctx,
                                                                        const std::vector<std::string>& ids,
                                                                        const BornePage& b) {
  return pg::LirePage(pool_, ctx, kAdhesionsParIDs, adhesionDepuisLigne, ids, b);
}

std::expected<std::optional<Adhesion>, Erreur> EspacesPg::RejoindreEspace(const Contexte& ctx,
                                                                          const std::string& espaceID,
                                                                          const std::string& compteID,
                                                                          const std::string& role) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kRejoindre, espaceID, compteID, role), adhesionDepuisLigne);
}

std::expected<bool, Erreur> EspacesPg::TerminerAdhesion(const Contexte& ctx, const std::string& espaceID,
                                                        const std::string& compteID, const std::string& statut) {
  auto n = pool_.Executer(ctx, kTerminer, espaceID, compteID, statut);
  if (!n) { return std::unexpected(n.error()); }
  // The key is unique, so the count is 0 or 1. An excluded member asked to take another status
  // fails both sides of the OR, giving 0 and false; excluding that member again passes through $3
  // = 'exclu', giving 1, true and a new fin_le.
  return *n == 1;
}

}  // namespace canal
