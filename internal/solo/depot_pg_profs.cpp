/*
 * Keeps an account's teachers and their links in PostgreSQL. Creating and renaming first ask
 * clePrise whether the name is taken, then still translate a unique violation, because another
 * writer can get in between the check and the write. A teacher's links are replaced as a whole in
 * one transaction, and the link reads are grouped by teacher in liensParProf. The column list, its
 * order clause and the row mappers have external use too: the reads of a video's sheet build on
 * them.
 */
#include "internal/solo/depot_pg.hpp"

#include <fmt/format.h>

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The unique index on (compte_id, nom_cle) is the guard: of two creations of one name arriving
// together, the second insert waits for the first and fails with a unique violation, which reads as
// ErrNomPris exactly as the check's answer to a later duplicate does.
constexpr std::string_view kClePrise =
    "SELECT EXISTS (SELECT 1 FROM prof WHERE compte_id = $1::uuid AND nom_cle = velkor_cle($2) "
    "AND id IS DISTINCT FROM $3::uuid)";
constexpr std::string_view kCompterProfs = "SELECT count(*) FROM prof WHERE compte_id = $1::uuid";
const std::string kCreer =
    fmt::format("INSERT INTO prof (compte_id, nom) VALUES ($1::uuid, $2) RETURNING {}", kColonnesProf);
const std::string kDuCompte =
    fmt::format("SELECT {} FROM prof WHERE compte_id = $1::uuid{}", kColonnesProf, kOrdreProfs);
const std::string kParID = fmt::format("SELECT {} FROM prof WHERE id = $1::uuid", kColonnesProf);
constexpr std::string_view kCompteDuProf = "SELECT compte_id::text FROM prof WHERE id = $1::uuid";
constexpr std::string_view kRenommer = "UPDATE prof SET nom = $2 WHERE id = $1::uuid";
// The foreign keys take the teacher's sheet links, its teacher-scope setting and its links.
constexpr std::string_view kSupprimer = "DELETE FROM prof WHERE id = $1::uuid";

// Both conditions must hold, so a teacher id paired with another account's id deletes nothing.
constexpr std::string_view kEffacerLiens = "DELETE FROM prof_lien WHERE compte_id = $1::uuid AND prof_id = $2::uuid";
// One round trip whatever the number of links; the rank is the position in the list.
constexpr std::string_view kInsererLiens =
    "INSERT INTO prof_lien (compte_id, prof_id, plateforme, url, rang) "
    "SELECT $1::uuid, $2::uuid, p, u, (n - 1)::int FROM unnest($3::text[], $4::text[]) WITH ORDINALITY AS x(p, u, n)";
// The rank puts each teacher's links in list order, which liensParProf keeps by appending; the id
// settles equal ranks.
constexpr std::string_view kLiensDuCompte =
    "SELECT id::text, prof_id::text, plateforme, url, rang FROM prof_lien WHERE compte_id = $1::uuid "
    "ORDER BY prof_id, rang, id";
// ANY over an empty array matches no row, so an empty list of teachers gives an empty map. An id
// belonging to another account is passed over in silence, thanks to the condition on compte_id.
constexpr std::string_view kLiensDesProfs =
    "SELECT id::text, prof_id::text, plateforme, url, rang FROM prof_lien WHERE compte_id = $1::uuid "
    "AND prof_id = ANY($2::uuid[]) ORDER BY prof_id, rang, id";

// A unique index refusing the write (on the recall key, or on lower(nom)) is the key check's conflict.
Erreur nomPrisOuTel(const Erreur& e) {
  // 23505 is PostgreSQL's code for a unique violation. The database's message is kept under the
  // new error, and any other error goes through unchanged.
  if (pg::CodeSQL(e) == "23505") { return Erreur(ErrNomPris, e.Message()); }
  return e;
}

// Rows of a links statement, by teacher in rank order.
std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> liensParProf(
    std::expected<pg::Lignes, Erreur> lignes) {
  if (!lignes) { return std::unexpected(lignes.error()); }
  // A teacher without links has no entry here, so a caller has to look a key up rather than assume
  // that it exists.
  std::map<std::string, std::vector<LienProf>> liens;
  for (const pg::Ligne& l : *lignes) {
    // The first link of a teacher creates its vector, and the next ones are appended in the order
    // of the rows.
    liens[l.Texte(1)].push_back({.ID = l.Texte(0),
                                 .ProfID = l.Texte(1),
                                 .Plateforme = l.Texte(2),
                                 .URL = l.Texte(3),
                                 .Rang = static_cast<int>(l.Entier(4))});
  }
  return liens;
}

// Tells whether a teacher of the account, other than `sauf`, already has the key of `nom`. A
// creation passes nullopt, and IS DISTINCT FROM NULL holds for any existing id, so all the
// account's teachers are compared; a plain <> would give NULL and match none. A renaming passes
// the teacher's own id, so that a new spelling with the same key does not collide with itself.
std::expected<bool, Erreur> clePrise(pg::Pool& pool, const Contexte& ctx, const std::string& compteID,
                                     const std::string& nom, const std::optional<std::string>& sauf) {
  auto l = pool.UneLigne(ctx, kClePrise, compteID, nom, sauf);
  if (!l) { return std::unexpected(l.error()); }
  // EXISTS gives one row whatever it finds. The test of *l only guards the dereference, and a
  // missing row would read as a free name.
  return *l && (*l)->Booleen(0);
}

}  // namespace

// Both views are initialized from literals at compile time, which is why the strings above, and
// those of other source files, can be built from them at start-up. The columns are qualified with
// the table's name, so a statement using them must not give prof an alias. ProfDepuisColonnes
// reads them by position.
const std::string_view kColonnesProf = "prof.id::text, prof.compte_id::text, prof.nom, prof.cree_le";
// The leading space belongs to the clause: statements append it directly after $1::uuid.
const std::string_view kOrdreProfs = " ORDER BY lower(prof.nom), prof.id";

// `c` is the position of the first of the four columns, for rows where others come before them.
// With c = 28 it reads 28 to 31. The values are given without field names, so they also depend on
// the order of the fields in Prof.
Prof ProfDepuisColonnes(const pg::Ligne& l, int c) {
  return {l.Texte(c), l.Texte(c + 1), l.Texte(c + 2), l.Instant(c + 3)};
}

// A one-parameter form to hand to the pg readers as a mapper, since a default argument is lost
// when a function is passed as a value.
Prof ProfDepuisLigne(const pg::Ligne& l) { return ProfDepuisColonnes(l); }

namespace {

// A teacher's bytes with its links': the list shows them together.
const pg::ListeSQL kProfsEnPages{
    .Colonnes = kColonnesProf,
    .Table = "prof",
    .Filtre = "compte_id = $1::uuid",
    .Ordre = "lower(prof.nom), prof.id",
    .Taille =
        "octet_length(prof.nom) + "
        "(SELECT coalesce(sum(octet_length(prof_lien.url)), 0) FROM prof_lien WHERE prof_lien.prof_id = prof.id)"};
// Both statements derive from kProfsEnPages, whose order is that of kOrdreProfs. In its size, a
// name of 5 bytes with links of 20 and 30 counts 55. The coalesce there matters for a teacher
// without links: a sum over no rows is NULL and would make the whole size NULL.
const std::string kDebutProfs = pg::DebutEnPages(kProfsEnPages);
const std::string kProfsParIDs = pg::PageParIDs(kProfsEnPages);

}  // namespace

std::expected<Prof, Erreur> CarnetsPg::CreerProf(const Contexte& ctx, const Prof& p) {
  // Comes before the ceiling, so a taken name is reported as ErrNomPris even when the account is
  // full.
  auto prise = clePrise(pool_, ctx, p.CompteID, p.Nom, std::nullopt);
  if (!prise) { return std::unexpected(prise.error()); }
  if (*prise) { return std::unexpected(Erreur(ErrNomPris)); }
  return pg::SousLePlafond(pool_, ctx, {kVerrouDuCompte, kCompterProfs, p.CompteID, plafonds_.Profs},
                           [&](pg::Transaction& tx) -> std::expected<Prof, Erreur> {
                             auto cree = pg::Une(tx.UneLigne(kCreer, p.CompteID, p.Nom), ProfDepuisLigne, "prof");
                             // Reached when another creation took the name after the check: the
                             // index refuses the insert, and the caller gets the same ErrNomPris.
                             if (!cree) { return std::unexpected(nomPrisOuTel(cree.error())); }
                             return *cree;
                           });
}

std::expected<std::vector<Prof>, Erreur> CarnetsPg::ProfsDuCompte(const Contexte& ctx, const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), ProfDepuisLigne);
}

std::expected<DebutDeListe<Prof>, Erreur> CarnetsPg::DebutProfsDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID,
                                                                        const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutProfs, ProfDepuisLigne, compteID, b);
}

std::expected<std::vector<Prof>, Erreur> CarnetsPg::ProfsParIDs(const Contexte& ctx,
                                                                const std::vector<std::string>& ids,
                                                                const BornePage& b) {
  return pg::LirePage(pool_, ctx, kProfsParIDs, ProfDepuisLigne, ids, b);
}

std::expected<std::optional<Prof>, Erreur> CarnetsPg::ProfParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), ProfDepuisLigne);
}

std::expected<void, Erreur> CarnetsPg::RenommerProf(const Contexte& ctx, const std::string& id,
                                                    const std::string& nom) {
  // The key is compared within one account, and the caller gives only the teacher's id, so the
  // account is read first.
  auto compte = pool_.UneLigne(ctx, kCompteDuProf, id);
  if (!compte) { return std::unexpected(compte.error()); }
  // Renaming a teacher that does not exist is a success that changes nothing.
  if (!*compte) { return {}; }
  auto prise = clePrise(pool_, ctx, (*compte)->Texte(0), nom, id);
  if (!prise) { return std::unexpected(prise.error()); }
  if (*prise) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto r = pool_.Executer(ctx, kRenommer, id, nom); !r) { return std::unexpected(nomPrisOuTel(r.error())); }
  return {};
}

std::expected<void, Erreur> CarnetsPg::SupprimerProf(const Contexte& ctx, const std::string& id) {
  if (auto r = pool_.Executer(ctx, kSupprimer, id); !r) { return std::unexpected(r.error()); }
  return {};
}

std::expected<void, Erreur> CarnetsPg::RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                          const std::string& profID,
                                                          const std::vector<LienProf>& liens) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // Deleting must come first, as the statement would also take the links inserted below. Any
  // return before Valider() rolls back, and the old links remain.
  if (auto r = tx->Executer(kEffacerLiens, compteID, profID); !r) { return std::unexpected(r.error()); }
  auto [plateformes, urls] = pg::Colonnes(liens, &LienProf::Plateforme, &LienProf::URL);
  // The ranks come from WITH ORDINALITY, which counts from 1: a list of two links gets ranks 0 and
  // 1. The ID, ProfID and Rang held in `liens` are ignored. An empty list inserts nothing, so the
  // teacher is left without links.
  if (auto r = tx->Executer(kInsererLiens, compteID, profID, plateformes, urls); !r) {
    return std::unexpected(r.error());
  }
  return tx->Valider();
}

std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> CarnetsPg::LiensDesProfsDuCompte(
    const Contexte& ctx, const std::string& compteID) {
  return liensParProf(pool_.Requete(ctx, kLiensDuCompte, compteID));
}

std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> CarnetsPg::LiensDesProfs(
    const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) {
  return liensParProf(pool_.Requete(ctx, kLiensDesProfs, compteID, profIDs));
}

}  // namespace solo
