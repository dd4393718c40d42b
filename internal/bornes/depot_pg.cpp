/*
 * Stores full-access grants in the acces_complet table, one SQL statement per operation. Queries
 * that return grants select the same four columns in the same order, which a single row reader
 * turns into a record. Addresses are normalised before being sent, and the table's unique index,
 * not a prior lookup, refuses a second grant for one address. Other database errors go back to the
 * caller.
 */
#include "internal/bornes/depot_pg.hpp"

#include "internal/socle/email.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/pool.hpp"

namespace bornes {

namespace {

constexpr std::string_view kLister =
    "SELECT id::text, email::text, motif, accorde_le FROM acces_complet ORDER BY accorde_le, email";
const pg::PagesSQL kEnPages({.Colonnes = "id::text, email::text, motif, accorde_le",
                             .Table = "acces_complet",
                             .Filtre = pg::TouteLaTable,
                             .Ordre = "accorde_le, email",
                             .Taille = "octet_length(email::text) + octet_length(motif)"});
// The time is not among the inserted columns: any AccordeLe set by the caller is ignored, and the
// one returned is the row's own.
constexpr std::string_view kAccorder =
    "INSERT INTO acces_complet (email, motif) VALUES ($1, $2) RETURNING id::text, email::text, motif, accorde_le";
// email is citext: the comparison ignores letter case, as the unique index does.
constexpr std::string_view kParEmail =
    "SELECT id::text, email::text, motif, accorde_le FROM acces_complet WHERE email = $1";
// The cast makes text that is not a valid UUID fail the statement, so the caller gets an error
// there, not false.
constexpr std::string_view kRetirer = "DELETE FROM acces_complet WHERE id = $1::uuid";

constexpr std::string_view kViolationUnicite = "23505";

// Reads by position: a change to the column list of any query above must keep identifier, address,
// motive and time at 0, 1, 2 and 3.
AccesComplet lireAcces(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .Email = l.Texte(1), .Motif = l.Texte(2), .AccordeLe = l.Instant(3)};
}

}  // namespace

std::expected<std::vector<AccesComplet>, Erreur> PaliersPg::ListerAccesComplet(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kLister), lireAcces);
}

std::expected<DebutDeListe<AccesComplet>, Erreur> PaliersPg::DebutAccesComplet(const Contexte& ctx,
                                                                               const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kEnPages.Debut, lireAcces, true, b);
}

std::expected<std::vector<AccesComplet>, Erreur> PaliersPg::AccesCompletParIDs(const Contexte& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) {
  return pg::LirePage(pool_, ctx, kEnPages.ParIDs, lireAcces, ids, b);
}

std::expected<AccesComplet, Erreur> PaliersPg::AccorderAccesComplet(const Contexte& ctx,
                                                                         const AccesComplet& a) {
  // A lookup before the insert would leave a gap in which another connection could grant the same
  // address; the single insert has none.
  auto l = pool_.UneLigne(ctx, kAccorder, NormaliserEmail(a.Email), a.Motif);
  if (!l) {
    // The unique index decides between two grants of one address, even racing ones.
    if (pg::CodeSQL(l.error()) == kViolationUnicite) { return std::unexpected(Erreur(ErrEmailPris)); }
    // Only the uniqueness violation becomes ErrEmailPris; the rest keeps its original error.
    return std::unexpected(l.error());
  }
  return pg::Une(std::move(l), lireAcces, "acces_complet");
}

std::expected<std::optional<AccesComplet>, Erreur> PaliersPg::AccesCompletParEmail(const Contexte& ctx,
                                                                                        const std::string& email) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParEmail, NormaliserEmail(email)), lireAcces);
}

std::expected<bool, Erreur> PaliersPg::RetirerAccesComplet(const Contexte& ctx, const std::string& id) {
  auto n = pool_.Executer(ctx, kRetirer, id);
  if (!n) { return std::unexpected(n.error()); }
  // The count of deleted rows gives the answer: 1 is true, 0 means no grant had that identifier.
  return *n == 1;
}

}  // namespace bornes
