/*
 * Keeps an account's personal places and events in PostgreSQL, and counts the tags found on its
 * video sheets. Places and events follow the same path: creation under a cap, a name check by
 * recall key, then deletion that first detaches the sheets. A name already taken comes back as
 * ErrNomPris, whether the look-up finds it or a unique index refuses the write. Tags have no table
 * of their own here; their counts are worked out from qualification_video at each read. Lists can
 * be read whole, from their beginning, or by the ids or labels of a page.
 */
#include "internal/solo/depot_pg.hpp"

#include <map>
#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The recall key is looked up before writing; the unique indexes on the lower-cased name and on
// the recall key turn a concurrent writer's insert or update into 23505, read as the same refusal.
constexpr std::string_view kCreerLieu =
    "INSERT INTO lieu_perso (compte_id, alias) SELECT $1::uuid, $2 WHERE NOT EXISTS "
    "(SELECT 1 FROM lieu_perso WHERE compte_id = $1::uuid AND nom_cle = velkor_cle($2)) "
    "RETURNING id::text, compte_id::text, alias, cree_le";
// Byte order, as the memory store sorts: both stores list a notebook the same way.
constexpr std::string_view kLieuxDuCompte =
    "SELECT id::text, compte_id::text, alias, cree_le FROM lieu_perso WHERE compte_id = $1::uuid "
    "ORDER BY lower(alias) COLLATE \"C\", id";
// Columns, filter and order repeat those of kLieuxDuCompte, so the paged and whole lists agree;
// change them together. The column order is also the one lieuDepuisLigne reads.
const pg::ListeSQL kLieuxEnPages{.Colonnes = "id::text, compte_id::text, alias, cree_le",
                                 .Table = "lieu_perso",
                                 .Filtre = "compte_id = $1::uuid",
                                 .Ordre = "lower(alias) COLLATE \"C\", id",
                                 .Taille = "octet_length(alias)"};
// Derived at start-up from kLieuxEnPages, which therefore has to be defined first.
const std::string kDebutLieux = pg::DebutEnPages(kLieuxEnPages);
const std::string kLieuxParIDs = pg::PageParIDs(kLieuxEnPages);
constexpr std::string_view kLieuParID =
    "SELECT id::text, compte_id::text, alias, cree_le FROM lieu_perso WHERE id = $1::uuid";
// The target row supplies the account, so the caller passes only an id and a name. Excluding the
// target lets a place keep its own key: respelling a name whose key does not change is accepted,
// while the same key on another place of the account is refused. An unknown id joins to nothing
// and gives false.
constexpr std::string_view kLieuClePrise =
    "SELECT EXISTS (SELECT 1 FROM lieu_perso autre JOIN lieu_perso cible ON cible.id = $1::uuid "
    "WHERE autre.compte_id = cible.compte_id AND autre.nom_cle = velkor_cle($2) AND autre.id <> cible.id)";
constexpr std::string_view kRenommerLieu = "UPDATE lieu_perso SET alias = $2 WHERE id = $1::uuid";
// The sheets' foreign key has no delete action: they let go of the place in the same transaction.
constexpr std::string_view kDetacherLieu =
    "UPDATE qualification_video SET lieu_perso_id = NULL, maj_le = now() WHERE lieu_perso_id = $1::uuid";
// Meant to run after kDetacherLieu in the same transaction; a sheet still pointing at the place
// would make the foreign key refuse it.
constexpr std::string_view kSupprimerLieu = "DELETE FROM lieu_perso WHERE id = $1::uuid";

// A day is a DATE column; it travels as the instant of its midnight UTC.
const std::string kColonnesEvenement =
    "id::text, compte_id::text, nom, debut_le::timestamp AT TIME ZONE 'UTC', fin_le::timestamp AT TIME ZONE 'UTC', "
    "cree_le";
constexpr std::string_view kCompterLieux = "SELECT count(*) FROM lieu_perso WHERE compte_id = $1::uuid";
constexpr std::string_view kCompterEvenements = "SELECT count(*) FROM evenement WHERE compte_id = $1::uuid";
// The instant is moved to UTC before the cast to a date, otherwise the session's time zone would
// choose the day: 23:30 at UTC-2 is 01:30 UTC, so the next day is stored. An absent instant stays
// NULL. An existing key makes the SELECT empty, so nothing is inserted or returned.
// kColonnesEvenement must be defined above, being joined in at start-up.
const std::string kCreerEvenement =
    "INSERT INTO evenement (compte_id, nom, debut_le, fin_le) "
    "SELECT $1::uuid, $2, ($3::timestamptz AT TIME ZONE 'UTC')::date, ($4::timestamptz AT TIME ZONE 'UTC')::date "
    "WHERE NOT EXISTS (SELECT 1 FROM evenement WHERE compte_id = $1::uuid AND nom_cle = velkor_cle($2)) "
    "RETURNING " + kColonnesEvenement;
// Case is folded first, then the bytes are compared: in UTF-8 "zouk" comes before "été", because z
// is 7A and é starts with C3. The id settles equal names, which keeps the order stable.
const std::string kEvenementsDuCompte =
    "SELECT " + kColonnesEvenement + " FROM evenement WHERE compte_id = $1::uuid ORDER BY lower(nom) COLLATE \"C\", id";
// Must keep the same filter and order as kEvenementsDuCompte, for the same reason as the places.
const pg::ListeSQL kEvenementsEnPages{.Colonnes = kColonnesEvenement,
                                      .Table = "evenement",
                                      .Filtre = "compte_id = $1::uuid",
                                      .Ordre = "lower(nom) COLLATE \"C\", id",
                                      .Taille = "octet_length(nom)"};
const std::string kDebutEvenements = pg::DebutEnPages(kEvenementsEnPages);
const std::string kEvenementsParIDs = pg::PageParIDs(kEvenementsEnPages);
const std::string kEvenementParID = "SELECT " + kColonnesEvenement + " FROM evenement WHERE id = $1::uuid";
// Same shape as kLieuClePrise: the account comes from the event itself, and the event does not
// clash with its own key.
constexpr std::string_view kEvenementClePrise =
    "SELECT EXISTS (SELECT 1 FROM evenement autre JOIN evenement cible ON cible.id = $1::uuid "
    "WHERE autre.compte_id = cible.compte_id AND autre.nom_cle = velkor_cle($2) AND autre.id <> cible.id)";
// Both days are replaced as given, so an absent one clears the stored day; there is no COALESCE to
// keep it. The conversion to a UTC day must match the one used at creation, or saving an event
// unchanged could move it.
constexpr std::string_view kMajEvenement =
    "UPDATE evenement SET nom = $2, debut_le = ($3::timestamptz AT TIME ZONE 'UTC')::date, "
    "fin_le = ($4::timestamptz AT TIME ZONE 'UTC')::date WHERE id = $1::uuid";
// The sheets stay and only lose their link; maj_le moves too, so each detached sheet counts as
// modified.
constexpr std::string_view kDetacherEvenement =
    "UPDATE qualification_video SET evenement_id = NULL, maj_le = now() WHERE evenement_id = $1::uuid";
constexpr std::string_view kSupprimerEvenement = "DELETE FROM evenement WHERE id = $1::uuid";

// Byte order among equal counts, as in memory.
constexpr std::string_view kEtiquettes =
    "SELECT e, count(*) FROM qualification_video, unnest(etiquettes) AS e WHERE compte_id = $1::uuid "
    "GROUP BY e ORDER BY count(*) DESC, e COLLATE \"C\"";

// A page's tags counted again, in no order: the page puts them in the list's.
constexpr std::string_view kEtiquettesParLibelles =
    "SELECT e, count(*) FROM qualification_video, unnest(etiquettes) AS e WHERE compte_id = $1::uuid "
    "AND e = ANY($2::text[]) GROUP BY e";

constexpr std::string_view kViolationUnique = "23505";

// Any unique violation is read as a name clash, whichever index raised it, and keeps the
// database's message. Other errors pass through unchanged. Use it only around writes where a clash
// can only mean the name.
Erreur nomPrisOu(const Erreur& e) {
  if (pg::CodeSQL(e) == kViolationUnique) { return Erreur(ErrNomPris, e.Message()); }
  return e;
}

// Read by position: each statement returning a place must list id, account, alias and creation
// time in that order.
LieuPerso lieuDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Alias = l.Texte(2), .CreeLe = l.Instant(3)};
}

// Both days are optional, so an event may have no start or no end; the other four fields are read
// as present.
Evenement evenementDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Nom = l.Texte(2), .DebutLe = l.InstantOpt(3),
          .FinLe = l.InstantOpt(4), .CreeLe = l.Instant(5)};
}

// Taken by another entry of the same account than the one named.
std::expected<bool, Erreur> clePrise(pg::Pool& pool, const Contexte& ctx, std::string_view sql, const std::string& id,
                                     const std::string& nom) {
  auto l = pool.UneLigne(ctx, sql, id, nom);
  if (!l) { return std::unexpected(l.error()); }
  // The row is tested before its boolean is read. SELECT EXISTS returns one row in any case, so a
  // missing name shows as false rather than as no row.
  return *l && (*l)->Booleen(0);
}

// Detach from the sheets, then delete: both or neither.
std::expected<void, Erreur> detacherPuisSupprimer(pg::Pool& pool, const Contexte& ctx, std::string_view detacher,
                                                  std::string_view supprimer, const std::string& id) {
  auto tx = pool.Commencer(ctx);  // rolls back in its destructor unless Valider() succeeded
  if (!tx) { return std::unexpected(tx.error()); }
  // The order matters: the delete comes once no sheet refers to the row. If it then fails, the
  // early return leaves the transaction uncommitted and the links come back.
  if (auto r = tx->Executer(detacher, id); !r) { return std::unexpected(r.error()); }
  if (auto r = tx->Executer(supprimer, id); !r) { return std::unexpected(r.error()); }
  // The commit's own result is returned, so a failure at that point reaches the caller.
  return tx->Valider();
}

}  // namespace

std::expected<LieuPerso, Erreur> CarnetsPg::CreerLieuPerso(const Contexte& ctx, const LieuPerso& l) {
  return pg::SousLePlafond(pool_, ctx, {kVerrouDuCompte, kCompterLieux, l.CompteID, plafonds_.LieuxPerso},
                           [&](pg::Transaction& tx) -> std::expected<LieuPerso, Erreur> {
                             // Three outcomes are kept apart: an error, which may be a concurrent
                             // writer's clash; no row, when NOT EXISTS found the key; and the new
                             // place.
                             auto cree = pg::AuPlusUne(tx.UneLigne(kCreerLieu, l.CompteID, l.Alias), lieuDepuisLigne);
                             if (!cree) { return std::unexpected(nomPrisOu(cree.error())); }
                             if (!*cree) { return std::unexpected(Erreur(ErrNomPris)); }
                             // The first star opens the expected, the second the optional; both
                             // were tested just above.
                             return **cree;
                           });
}

std::expected<std::vector<LieuPerso>, Erreur> CarnetsPg::LieuxPersoDuCompte(const Contexte& ctx,
                                                                            const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kLieuxDuCompte, compteID), lieuDepuisLigne);
}

std::expected<DebutDeListe<LieuPerso>, Erreur> CarnetsPg::DebutLieuxPersoDuCompte(const Contexte& ctx,
                                                                                  const std::string& compteID,
                                                                                  const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutLieux, lieuDepuisLigne, compteID, b);
}

// Later pages are asked for by id, not by account, and go through the same row reader as the
// beginning of the list.
std::expected<std::vector<LieuPerso>, Erreur> CarnetsPg::LieuxPersoParIDs(const Contexte& ctx,
                                                                          const std::vector<std::string>& ids,
                                                                          const BornePage& b) {
  return pg::LirePage(pool_, ctx, kLieuxParIDs, lieuDepuisLigne, ids, b);
}

std::expected<std::optional<LieuPerso>, Erreur> CarnetsPg::LieuPersoParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kLieuParID, id), lieuDepuisLigne);
}

// The check and the update are separate statements, so a name free at the first may be taken
// before the second. The unique indexes then refuse the update, and nomPrisOu gives the caller the
// same ErrNomPris as the check.
std::expected<void, Erreur> CarnetsPg::RenommerLieuPerso(const Contexte& ctx, const std::string& id,
                                                         const std::string& alias) {
  auto prise = clePrise(pool_, ctx, kLieuClePrise, id, alias);
  if (!prise) { return std::unexpected(prise.error()); }
  if (*prise) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto r = pool_.Executer(ctx, kRenommerLieu, id, alias); !r) { return std::unexpected(nomPrisOu(r.error())); }
  return {};
}

std::expected<void, Erreur> CarnetsPg::SupprimerLieuPerso(const Contexte& ctx, const std::string& id) {
  return detacherPuisSupprimer(pool_, ctx, kDetacherLieu, kSupprimerLieu, id);
}

std::expected<Evenement, Erreur> CarnetsPg::CreerEvenement(const Contexte& ctx, const Evenement& e) {
  return pg::SousLePlafond(
      pool_, ctx, {kVerrouDuCompte, kCompterEvenements, e.CompteID, plafonds_.Evenements},
      [&](pg::Transaction& tx) -> std::expected<Evenement, Erreur> {
        // Runs on the transaction given by SousLePlafond, so the insert belongs with the lock and
        // the count. The result carries the days as stored, each at midnight UTC, not the instants
        // passed in.
        auto cree =
            pg::AuPlusUne(tx.UneLigne(kCreerEvenement, e.CompteID, e.Nom, e.DebutLe, e.FinLe), evenementDepuisLigne);
        if (!cree) { return std::unexpected(nomPrisOu(cree.error())); }
        // No error and no row means the recall key already exists in this account.
        if (!*cree) { return std::unexpected(Erreur(ErrNomPris)); }
        return **cree;
      });
}

std::expected<std::vector<Evenement>, Erreur> CarnetsPg::EvenementsDuCompte(const Contexte& ctx,
                                                                            const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kEvenementsDuCompte, compteID), evenementDepuisLigne);
}

std::expected<DebutDeListe<Evenement>, Erreur> CarnetsPg::DebutEvenementsDuCompte(const Contexte& ctx,
                                                                                  const std::string& compteID,
                                                                                  const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kDebutEvenements, evenementDepuisLigne, compteID, b);
}

std::expected<std::vector<Evenement>, Erreur> CarnetsPg::EvenementsParIDs(const Contexte& ctx,
                                                                          const std::vector<std::string>& ids,
                                                                          const BornePage& b) {
  return pg::LirePage(pool_, ctx, kEvenementsParIDs, evenementDepuisLigne, ids, b);
}

std::expected<std::optional<Evenement>, Erreur> CarnetsPg::EvenementParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kEvenementParID, id), evenementDepuisLigne);
}

std::expected<void, Erreur> CarnetsPg::MajEvenement(const Contexte& ctx, const Evenement& e) {
  // Only the event's id and name are used; its CompteID plays no part, since the query finds the
  // account from the stored row. Renaming to an unchanged name passes, which lets a change of days
  // alone go through.
  auto prise = clePrise(pool_, ctx, kEvenementClePrise, e.ID, e.Nom);
  if (!prise) { return std::unexpected(prise.error()); }
  if (*prise) { return std::unexpected(Erreur(ErrNomPris)); }
  if (auto r = pool_.Executer(ctx, kMajEvenement, e.ID, e.Nom, e.DebutLe, e.FinLe); !r) {
    return std::unexpected(nomPrisOu(r.error()));
  }
  return {};
}

std::expected<void, Erreur> CarnetsPg::SupprimerEvenement(const Contexte& ctx, const std::string& id) {
  return detacherPuisSupprimer(pool_, ctx, kDetacherEvenement, kSupprimerEvenement, id);
}

// Each sheet's array is unrolled into one row a tag, then grouped: sheets {a, b} and {a} give a =
// 2 and b = 1. A sheet with no tags adds nothing, and a tag repeated inside one array counts each
// time.
std::expected<std::vector<Etiquette>, Erreur> CarnetsPg::EtiquettesDuCompte(const Contexte& ctx,
                                                                            const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kEtiquettes, compteID),
                    [](const pg::Ligne& l) { return Etiquette{.Libelle = l.Texte(0), .Nb = l.Entier(1)}; });
}

std::expected<DebutDeListe<Etiquette>, Erreur> CarnetsPg::DebutEtiquettesDuCompte(const Contexte& ctx,
                                                                                  const std::string& compteID,
                                                                                  const BornePage& b) {
  // The cloud is counted whole to be ordered: its labels are what the list keeps.
  auto nuage = EtiquettesDuCompte(ctx, compteID);
  if (!nuage) { return std::unexpected(nuage.error()); }
  // The rows arrive most frequent first, so the vector is already in list order; it is moved
  // because nothing reads it afterwards.
  return DebutDuNuage(std::move(*nuage), b);
}

std::expected<std::vector<Etiquette>, Erreur> CarnetsPg::EtiquettesParLibelles(const Contexte& ctx,
                                                                               const std::string& compteID,
                                                                               const std::vector<std::string>& libelles,
                                                                               const BornePage& b) {
  // A label that no sheet carries any more returns no row, so it will be missing from the map
  // rather than present with zero.
  auto lignes = pool_.Requete(ctx, kEtiquettesParLibelles, compteID, libelles);
  if (!lignes) { return std::unexpected(lignes.error()); }
  std::map<std::string, std::int64_t, std::less<>> comptes;
  // GROUP BY yields each label once, so emplace, which would keep the first of two equal keys,
  // drops nothing.
  for (const pg::Ligne& l : *lignes) { comptes.emplace(l.Texte(0), l.Entier(1)); }
  // The labels are passed along with the counts because they hold the page's order; the map is
  // sorted by key and the query promises no order.
  return PageDuNuage(libelles, comptes, b);
}

}  // namespace solo
