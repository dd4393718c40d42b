/*
 * Stores composed sessions and their passages in PostgreSQL for CarnetsPg. Rows are turned into
 * structures by column position, so the column lists and the two row readers must change together.
 * The two writes that keep the cursor inside the list, MajSeanceComposee and
 * RemplacerPassagesComposes, open a transaction, lock the session's row, then check or replace,
 * and commit last. Creation goes through pg::SousLePlafond, which is handed the account's lock,
 * the count and the limit. Errors travel back as std::unexpected, and a return before Valider
 * commits nothing.
 */
#include "internal/solo/depot_pg.hpp"

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// The order is a contract with seanceDepuisLigne, which reads by index: a column added in the
// middle shifts those after it. Being a std::string built at start-up, it has to stand above the
// constants that concatenate it.
const std::string kColonnesSeance = "id::text, compte_id::text, nom, statut, curseur, cree_le, derniere_seance_le";
constexpr std::string_view kCompterSeances = "SELECT count(*) FROM seance_composee WHERE compte_id = $1::uuid";
// NULLIF turns an empty status into NULL and COALESCE then turns it into 'brouillon'. RETURNING
// hands back the row as stored, with the id and dates that the INSERT leaves to the database.
const std::string kCreer =
    "INSERT INTO seance_composee (compte_id, nom, statut, curseur) "
    "VALUES ($1::uuid, $2, COALESCE(NULLIF($3, ''), 'brouillon'), $4::smallint) RETURNING " +
    kColonnesSeance;
// The index on (compte_id, coalesce(derniere_seance_le, cree_le) DESC) serves this order.
const std::string kDuCompte = "SELECT " + kColonnesSeance +
                              " FROM seance_composee WHERE compte_id = $1::uuid "
                              "ORDER BY coalesce(derniere_seance_le, cree_le) DESC, id";
// Same filter and order as kDuCompte, with id separating equal dates, so the paged list and the
// whole list agree. Taille counts bytes, not characters: in UTF-8 the name "été" weighs 5.
const pg::PagesSQL kSeancesEnPages({.Colonnes = kColonnesSeance,
                                    .Table = "seance_composee",
                                    .Filtre = "compte_id = $1::uuid",
                                    .Ordre = "coalesce(derniere_seance_le, cree_le) DESC, id",
                                    .Taille = "octet_length(nom)"});
const std::string kParID = "SELECT " + kColonnesSeance + " FROM seance_composee WHERE id = $1::uuid";
// A write of the session or of its passages holds the session's row: the cursor is checked and the
// list replaced one at a time, so the cursor always falls within the list it is checked against.
constexpr std::string_view kVerrou = "SELECT 1 FROM seance_composee WHERE id = $1::uuid FOR UPDATE";
// Its result holds only under kVerrou; without the lock, a replacement could change the list
// between this count and the write that relies on it.
constexpr std::string_view kNbPassages = "SELECT count(*) FROM passage_compose WHERE seance_composee_id = $1::uuid";
constexpr std::string_view kMaj =
    "UPDATE seance_composee SET nom = $2, statut = $3, curseur = $4::smallint, "
    "derniere_seance_le = $5::timestamptz, maj_le = now() WHERE id = $1::uuid";
constexpr std::string_view kSupprimer = "DELETE FROM seance_composee WHERE id = $1::uuid";
// Label and intention are stored NULL when empty and come back as '', so the reader takes them as
// plain text. The order is the one passageDepuisLigne indexes.
constexpr std::string_view kColonnesPassage =
    "id::text, seance_composee_id::text, video_ref, video_titre, t_debut, t_fin, COALESCE(label, ''), "
    "en_ligne, COALESCE(intention, ''), ordre";
const std::string kPassages = "SELECT " + std::string(kColonnesPassage) +
                              " FROM passage_compose WHERE seance_composee_id = $1::uuid ORDER BY ordre";
// A passage's id names it alone: its page needs no session.
const pg::PagesSQL kPassagesEnPages(
    {.Colonnes = kColonnesPassage,
     .Table = "passage_compose",
     .Filtre = "seance_composee_id = $1::uuid",
     .Ordre = "ordre",
     .Taille = "octet_length(video_ref) + octet_length(video_titre) + octet_length(coalesce(label, '')) "
               "+ octet_length(coalesce(intention, ''))"});
constexpr std::string_view kSupprimerPassages = "DELETE FROM passage_compose WHERE seance_composee_id = $1::uuid";
// One statement inserts the whole list: the arrays are read side by side, element k of each making
// row k. They must have equal lengths, since unnest fills a shorter one with NULL; empty arrays
// insert nothing. The order column comes from the passage itself, not from its place in the array.
constexpr std::string_view kInsererPassages =
    "INSERT INTO passage_compose (seance_composee_id, video_ref, video_titre, t_debut, t_fin, label, en_ligne, "
    "intention, ordre) "
    "SELECT $1::uuid, v, vt, td, tf, NULLIF(l, ''), el, NULLIF(i, ''), o "
    "FROM unnest($2::text[], $3::text[], $4::float8[], $5::float8[], $6::text[], $7::bool[], $8::text[], "
    "$9::smallint[]) AS x(v, vt, td, tf, l, el, i, o)";
// In the replacement's transaction: a cursor not below the new number of passages goes back to 0.
constexpr std::string_view kRemettreCurseur =
    "UPDATE seance_composee SET curseur = 0, maj_le = now() WHERE id = $1::uuid AND curseur >= $2::int";

// Index 6 is read as optional because the last-session date may be NULL, which is also why the
// lists sort on a coalesce with the creation date.
SeanceComposee seanceDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Nom = l.Texte(2), .Statut = l.Texte(3),
          .Curseur = static_cast<int>(l.Entier(4)), .CreeLe = l.Instant(5), .DerniereSeanceLe = l.InstantOpt(6)};
}

PassageCompose passageDepuisLigne(const pg::Ligne& l) {
  return PassageCompose{.ID = l.Texte(0), .SeanceID = l.Texte(1), .VideoRef = l.Texte(2),
                        .VideoTitre = l.Texte(3), .TDebut = l.Reel(4), .TFin = l.Reel(5), .Label = l.Texte(6),
                        .EnLigne = l.Booleen(7), .Intention = l.Texte(8), .Ordre = static_cast<int>(l.Entier(9))};
}

}  // namespace

// The insert runs in the transaction that SousLePlafond supplies, so that the count and the new
// row belong together. The returned session is the stored one, not a copy of s.
std::expected<SeanceComposee, Erreur> CarnetsPg::CreerSeanceComposee(const Contexte& ctx, const SeanceComposee& s) {
  return pg::SousLePlafond(
      pool_, ctx, {kVerrouDuCompte, kCompterSeances, s.CompteID, plafonds_.SeancesComposees},
      [&](pg::Transaction& tx) {
        return pg::Une(tx.UneLigne(kCreer, s.CompteID, s.Nom, s.Statut, s.Curseur), seanceDepuisLigne);
      });
}

std::expected<std::vector<SeanceComposee>, Erreur> CarnetsPg::SeancesComposeesDuCompte(const Contexte& ctx,
                                                                                      const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kDuCompte, compteID), seanceDepuisLigne);
}

std::expected<DebutDeListe<SeanceComposee>, Erreur> CarnetsPg::DebutSeancesComposeesDuCompte(
    const Contexte& ctx, const std::string& compteID, const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kSeancesEnPages.Debut, seanceDepuisLigne, compteID, b);
}

// An unknown id gives an empty optional, not an error.
std::expected<std::optional<SeanceComposee>, Erreur> CarnetsPg::SeanceComposeeParID(const Contexte& ctx,
                                                                                   const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kParID, id), seanceDepuisLigne);
}

std::expected<std::vector<SeanceComposee>, Erreur> CarnetsPg::SeancesComposeesParIDs(
    const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) {
  return pg::LirePage(pool_, ctx, kSeancesEnPages.ParIDs, seanceDepuisLigne, ids, b);
}

// Locks, counts, checks, writes and commits, in that order. Checking the cursor before taking the
// lock would let a concurrent replacement shorten the list in between.
std::expected<void, Erreur> CarnetsPg::MajSeanceComposee(const Contexte& ctx, const SeanceComposee& s) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  auto verrou = tx->Executer(kVerrou, s.ID);
  if (!verrou) { return std::unexpected(verrou.error()); }
  // No row was locked, so the session does not exist: the call succeeds without writing anything.
  if (*verrou == 0) { return {}; }
  // A count always returns its row.
  auto n = pg::Une(tx->UneLigne(kNbPassages, s.ID), [](const pg::Ligne& l) { return l.Entier(0); });
  if (!n) { return std::unexpected(n.error()); }
  if (!CurseurDansLaListe(s.Curseur, static_cast<std::size_t>(*n))) {
    return std::unexpected(Erreur(ErrCurseurHorsListe));
  }
  // These four fields are all overwritten, so s must carry the values to keep; an absent
  // DerniereSeanceLe clears the stored date.
  if (auto ok = tx->Executer(kMaj, s.ID, s.Nom, s.Statut, s.Curseur, s.DerniereSeanceLe); !ok) {
    return std::unexpected(ok.error());
  }
  return tx->Valider();
}

// The number of rows deleted is not reported: an unknown id is a success too.
std::expected<void, Erreur> CarnetsPg::SupprimerSeanceComposee(const Contexte& ctx, const std::string& id) {
  auto ok = pool_.Executer(ctx, kSupprimer, id);  // the passages go by the cascade
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

std::expected<std::vector<PassageCompose>, Erreur> CarnetsPg::PassagesDeSeanceComposee(const Contexte& ctx,
                                                                                      const std::string& seanceID) {
  return pg::Toutes(pool_.Requete(ctx, kPassages, seanceID), passageDepuisLigne);
}

std::expected<DebutDeListe<PassageCompose>, Erreur> CarnetsPg::DebutPassagesDeSeanceComposee(
    const Contexte& ctx, const std::string& seanceID, const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kPassagesEnPages.Debut, passageDepuisLigne, seanceID, b);
}

// The session's id is accepted but unused, since the passage ids are enough to select the rows.
std::expected<std::vector<PassageCompose>, Erreur> CarnetsPg::PassagesComposesParIDs(
    const Contexte& ctx, const std::string& /*seanceID*/, const std::vector<std::string>& ids, const BornePage& b) {
  return pg::LirePage(pool_, ctx, kPassagesEnPages.ParIDs, passageDepuisLigne, ids, b);
}

std::expected<void, Erreur> CarnetsPg::RemplacerPassagesComposes(const Contexte& ctx, const std::string& seanceID,
                                                                 const std::vector<PassageCompose>& passages) {
  // Refused on the size alone, before a connection is asked for or a row is locked.
  if (auto refus = AuDelaDuPlafond(plafonds_.PassagesParSeance, std::ssize(passages))) {
    return std::unexpected(std::move(*refus));
  }
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  if (auto r = tx->Executer(kVerrou, seanceID); !r) { return std::unexpected(r.error()); }
  // The old list goes first, and a later failure returns before the commit, so the previous
  // passages stay in place.
  if (auto r = tx->Executer(kSupprimerPassages, seanceID); !r) { return std::unexpected(r.error()); }
  // The members are listed in the order of parameters $2 to $9 of kInsererPassages; swapping two
  // of the same type would compile and store them in each other's column.
  auto [refs, titres, debuts, fins, labels, enLigne, intentions, ordres] =
      pg::Colonnes(passages, &PassageCompose::VideoRef, &PassageCompose::VideoTitre, &PassageCompose::TDebut,
                   &PassageCompose::TFin, &PassageCompose::Label, &PassageCompose::EnLigne,
                   &PassageCompose::Intention, &PassageCompose::Ordre);
  if (auto r =
          tx->Executer(kInsererPassages, seanceID, refs, titres, debuts, fins, labels, enLigne, intentions, ordres);
      !r) {
    return std::unexpected(r.error());
  }
  // Going from 5 passages to 4, a cursor at 4 meets 4 >= 4 and returns to 0, while a cursor at 3
  // stays. With an empty list, a cursor of 0 or more ends at 0.
  if (auto r = tx->Executer(kRemettreCurseur, seanceID, static_cast<std::int64_t>(passages.size())); !r) {
    return std::unexpected(r.error());
  }
  return tx->Valider();
}

}  // namespace solo
