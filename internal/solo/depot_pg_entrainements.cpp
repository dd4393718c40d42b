/*
 * Keeps the cards, trainings, sessions and session lots of CarnetsPg in PostgreSQL. Simple reads
 * and writes are one statement on the pool, mapped by position through the row functions below.
 * Creating a card or a training runs under the account's lock with a count against a cap. Two
 * operations need a transaction of several steps: PoserResultatSeance, which changes a session, a
 * card and a lot entry together, and ImporterCartes, which plans against locked cards and then
 * writes in bulk. Both lock before they read what they will overwrite, and return their outcome
 * only after Valider succeeds.
 */
#include "internal/solo/depot_pg.hpp"

#include <string>

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pages.hpp"
#include "plateforme/pg/plafond.hpp"
#include "plateforme/pg/pool.hpp"

namespace solo {

namespace {

// Read by index 0 to 10 in carteDepuisLigne. The COALESCE calls turn NULL into '' or 0, and the
// writes turn these back into NULL with NULLIF, so an absent label survives a read followed by an
// update.
const std::string kColonnesCarte =
    "id, compte_id, COALESCE(video_ref, ''), t, COALESCE(label, ''), difficulte, boite, statut, "
    "nb_revisions, COALESCE(derniere_seance, 0), cree_le";
// Read by index 0 to 9 in entrainementDepuisLigne; a training without a playlist gives an empty
// PlaylistID.
const std::string kColonnesEntrainement =
    "id::text, compte_id::text, nom, taille_lot, strategie, ratio_revision, nb_seances, statut, "
    "COALESCE(playlist_id::text, ''), cree_le";
const std::string kColonnesSeance = "id::text, entrainement_id::text, numero, statut, position, commence_le";

// Empty texts are stored NULL; the box, status and review count take the table's defaults.
const std::string kCreerCarte =
    "INSERT INTO carte (compte_id, video_ref, t, label, difficulte) "
    "VALUES ($1::uuid, NULLIF($2, ''), $3::float8, NULLIF($4, ''), $5::smallint) RETURNING " + kColonnesCarte;
// Counts for both the single creation and the import, so the two are held to the same cap.
constexpr std::string_view kCompterCartes = "SELECT count(*) FROM carte WHERE compte_id = $1::uuid";
const std::string kCarteParID = "SELECT " + kColonnesCarte + " FROM carte WHERE id = $1::uuid";
// The id settles equal instants (the cards of one import share theirs), as in memory.
const std::string kCartesDuCompte =
    "SELECT " + kColonnesCarte + " FROM carte WHERE compte_id = $1::uuid ORDER BY cree_le, id";
// The size adds up the bytes of the two free texts. Without coalesce, one NULL would make the
// whole sum NULL: a reference of 11 bytes with no label must weigh 11.
const pg::PagesSQL kCartesEnPages(
    {.Colonnes = kColonnesCarte,
     .Table = "carte",
     .Filtre = "compte_id = $1::uuid",
     .Ordre = "cree_le, id",
     .Taille = "octet_length(coalesce(video_ref, '')) + octet_length(coalesce(label, ''))"});
// Writes only what a review or an edit of the label changes: the video reference, the instant t
// and the difficulty stay as created. A last session of 0 is stored as NULL.
constexpr std::string_view kMajCarte =
    "UPDATE carte SET boite = $2::smallint, statut = $3, nb_revisions = $4::int, "
    "derniere_seance = NULLIF($5::int, 0), label = NULLIF($6, '') WHERE id = $1::uuid";

const std::string kCreerEntrainement =
    "INSERT INTO entrainement (compte_id, nom, taille_lot, strategie, ratio_revision) "
    "VALUES ($1::uuid, $2, $3::smallint, $4, $5::smallint) RETURNING " + kColonnesEntrainement;
constexpr std::string_view kCompterEntrainements = "SELECT count(*) FROM entrainement WHERE compte_id = $1::uuid";
const std::string kEntrainementParID =
    "SELECT " + kColonnesEntrainement + " FROM entrainement WHERE id = $1::uuid";
const std::string kEntrainementsDuCompte =
    "SELECT " + kColonnesEntrainement + " FROM entrainement WHERE compte_id = $1::uuid ORDER BY cree_le, id";
const pg::PagesSQL kEntrainementsEnPages({.Colonnes = kColonnesEntrainement,
                                          .Table = "entrainement",
                                          .Filtre = "compte_id = $1::uuid",
                                          .Ordre = "cree_le, id",
                                          .Taille = "octet_length(nom)"});
// One statement: two starts at once take two numbers.
constexpr std::string_view kIncrementerSeances =
    "UPDATE entrainement SET nb_seances = nb_seances + 1 WHERE id = $1::uuid RETURNING nb_seances";

// Only the training and the number are given; the status, position and start come from the table
// and are read back by RETURNING.
const std::string kCreerSeance =
    "INSERT INTO seance (entrainement_id, numero) VALUES ($1::uuid, $2::int) RETURNING " + kColonnesSeance;
const std::string kSeanceParID = "SELECT " + kColonnesSeance + " FROM seance WHERE id = $1::uuid";
const std::string kSeancesDeLEntrainement =
    "SELECT " + kColonnesSeance + " FROM seance WHERE entrainement_id = $1::uuid ORDER BY numero";
// Passing false for $4 keeps fin_le as it is, so a later update never clears an end already
// written.
constexpr std::string_view kMajSeance =
    "UPDATE seance SET statut = $2, position = $3::int, fin_le = CASE WHEN $4::bool THEN now() ELSE fin_le END "
    "WHERE id = $1::uuid";
// Unlike kMajSeance, leaves the position alone and returns the row, which lets the caller tell an
// unknown session from an updated one.
const std::string kMarquerSeance =
    "UPDATE seance SET statut = $2, fin_le = CASE WHEN $3::bool THEN now() ELSE fin_le END "
    "WHERE id = $1::uuid RETURNING " + kColonnesSeance;

// One statement for the whole lot: it is stored whole or not at all.
constexpr std::string_view kRemplirLot =
    "INSERT INTO seance_carte (seance_id, carte_id, rang) "
    "SELECT $1::uuid, c, (o - 1)::smallint FROM unnest($2::uuid[]) WITH ORDINALITY AS x(c, o)";
// An entry with no result yet reads as an empty text.
constexpr std::string_view kLotDeSeance =
    "SELECT carte_id::text, rang, COALESCE(resultat, '') FROM seance_carte WHERE seance_id = $1::uuid ORDER BY rang";
constexpr std::string_view kEnregistrerResultat =
    "UPDATE seance_carte SET resultat = $3 WHERE seance_id = $1::uuid AND carte_id = $2::uuid";

// A result: the session's row, then the card's, locked for the transaction, so two results on one
// session (or one card) apply one after the other, each over what the other wrote.
constexpr std::string_view kVerrouSeance = "SELECT statut, numero FROM seance WHERE id = $1::uuid FOR UPDATE";
const std::string kVerrouCarte = "SELECT " + kColonnesCarte + " FROM carte WHERE id = $1::uuid FOR UPDATE";
// The increment is done in SQL on the stored position, and RETURNING gives the new value: 3
// becomes 4 and 4 is returned.
constexpr std::string_view kAvancerSeance =
    "UPDATE seance SET statut = 'en_cours', position = position + 1 WHERE id = $1::uuid RETURNING position";

// An import: the account's row (kVerrouDuCompte) keeps two imports of one account apart (a new
// passage is created once, the bound on cards counted once), and the account's cards are locked
// against the results posted meanwhile.
const std::string kCartesVerrouillees =
    "SELECT " + kColonnesCarte + " FROM carte WHERE compte_id = $1::uuid ORDER BY cree_le, id FOR UPDATE";
// The arrays are read side by side: the third card is made of the third element of each. They must
// have equal lengths, as unnest fills a shorter one with NULL. The last session is not listed, so
// a created card takes the table's default for it.
constexpr std::string_view kInsererImport =
    "INSERT INTO carte (compte_id, video_ref, t, label, difficulte, boite, statut, nb_revisions) "
    "SELECT $1::uuid, NULLIF(v, ''), t, NULLIF(l, ''), d, b, s, n "
    "FROM unnest($2::text[], $3::float8[], $4::text[], $5::smallint[], $6::smallint[], $7::text[], $8::int[]) "
    "AS x(v, t, l, d, b, s, n)";
// Each id should appear once in the arrays: when several rows of x match one card, PostgreSQL
// applies just one of them, without saying which. The last session is left untouched.
constexpr std::string_view kMajImport =
    "UPDATE carte c SET boite = x.b, statut = x.s, nb_revisions = x.n, label = NULLIF(x.l, '') "
    "FROM unnest($1::uuid[], $2::smallint[], $3::text[], $4::int[], $5::text[]) AS x(id, b, s, n, l) "
    "WHERE c.id = x.id";

// Narrows without a range check, so it is meant for columns whose values fit an int.
int entier(const pg::Ligne& l, int col) { return static_cast<int>(l.Entier(col)); }

// A statement's one integer column: the session count, the position reached.
int entierDepuisLigne(const pg::Ligne& l) { return entier(l, 0); }

// The indexes follow kColonnesCarte. The locking reads use the same list, so this mapper serves
// them too.
Carte carteDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .VideoRef = l.Texte(2), .T = l.Reel(3), .Label = l.Texte(4),
          .Difficulte = entier(l, 5), .Boite = entier(l, 6), .Statut = l.Texte(7), .NbRevisions = entier(l, 8),
          .DerniereSeance = entier(l, 9), .CreeLe = l.Instant(10)};
}

// The indexes follow kColonnesEntrainement.
Entrainement entrainementDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .CompteID = l.Texte(1), .Nom = l.Texte(2), .TailleLot = entier(l, 3),
          .Strategie = l.Texte(4), .RatioRevision = entier(l, 5), .NbSeances = entier(l, 6), .Statut = l.Texte(7),
          .PlaylistID = l.Texte(8), .CreeLe = l.Instant(9)};
}

// The indexes follow kColonnesSeance; fin_le is not among them, so a read session does not carry
// its end.
SeanceEntrainement seanceDepuisLigne(const pg::Ligne& l) {
  return {.ID = l.Texte(0), .EntrainementID = l.Texte(1), .Numero = entier(l, 2), .Statut = l.Texte(3),
          .Position = entier(l, 4), .CommenceLe = l.Instant(5)};
}

}  // namespace

// The lock, the count, the account and the cap go to SousLePlafond, which hands the transaction to
// the lambda. The insert must use that tx and not the pool, or it would run outside the lock that
// keeps the count true. The box, status and review count of the argument are ignored: use the
// returned card.
std::expected<Carte, Erreur> CarnetsPg::CreerCarte(const Contexte& ctx, const Carte& c) {
  return pg::SousLePlafond(
      pool_, ctx, {kVerrouDuCompte, kCompterCartes, c.CompteID, plafonds_.Cartes}, [&](pg::Transaction& tx) {
        // A difficulty of 0 stands for "not given" and is stored as 2; other values go to the
        // table unchanged.
        return pg::Une(
            tx.UneLigne(kCreerCarte, c.CompteID, c.VideoRef, c.T, c.Label, c.Difficulte == 0 ? 2 : c.Difficulte),
            carteDepuisLigne);
      });
}

// An unknown id gives an empty optional, not an error; only a failed query fills the error side.
std::expected<std::optional<Carte>, Erreur> CarnetsPg::CarteParID(const Contexte& ctx, const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kCarteParID, id), carteDepuisLigne);
}

std::expected<std::vector<Carte>, Erreur> CarnetsPg::CartesDuCompte(const Contexte& ctx, const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kCartesDuCompte, compteID), carteDepuisLigne);
}

// Same filter and order as CartesDuCompte, so paged and full reads agree on the sequence.
std::expected<DebutDeListe<Carte>, Erreur> CarnetsPg::DebutCartesDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID,
                                                                        const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kCartesEnPages.Debut, carteDepuisLigne, compteID, b);
}

std::expected<std::vector<Carte>, Erreur> CarnetsPg::CartesParIDs(const Contexte& ctx,
                                                                const std::vector<std::string>& ids,
                                                                const BornePage& b) {
  return pg::LirePage(pool_, ctx, kCartesEnPages.ParIDs, carteDepuisLigne, ids, b);
}

// The number of rows touched is not looked at: an id that matches no card updates nothing, and
// this method does not report it.
std::expected<void, Erreur> CarnetsPg::MettreAJourCarte(const Contexte& ctx, const Carte& c) {
  auto ok = pool_.Executer(ctx, kMajCarte, c.ID, c.Boite, c.Statut, c.NbRevisions, c.DerniereSeance, c.Label);
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

// Same scheme as CreerCarte, with its own count and cap. The session count and status of the
// argument are not bound; the returned row holds the stored ones.
std::expected<Entrainement, Erreur> CarnetsPg::CreerEntrainement(const Contexte& ctx, const Entrainement& e) {
  return pg::SousLePlafond(
      pool_, ctx, {kVerrouDuCompte, kCompterEntrainements, e.CompteID, plafonds_.Entrainements},
      [&](pg::Transaction& tx) {
        return pg::Une(tx.UneLigne(kCreerEntrainement, e.CompteID, e.Nom, e.TailleLot, e.Strategie, e.RatioRevision),
                       entrainementDepuisLigne);
      });
}

std::expected<std::optional<Entrainement>, Erreur> CarnetsPg::EntrainementParID(const Contexte& ctx,
                                                                                const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kEntrainementParID, id), entrainementDepuisLigne);
}

std::expected<std::vector<Entrainement>, Erreur> CarnetsPg::EntrainementsParIDs(const Contexte& ctx,
                                                                                const std::vector<std::string>& ids,
                                                                                const BornePage& b) {
  return pg::LirePage(pool_, ctx, kEntrainementsEnPages.ParIDs, entrainementDepuisLigne, ids, b);
}

std::expected<std::vector<Entrainement>, Erreur> CarnetsPg::EntrainementsDuCompte(const Contexte& ctx,
                                                                                  const std::string& compteID) {
  return pg::Toutes(pool_.Requete(ctx, kEntrainementsDuCompte, compteID), entrainementDepuisLigne);
}

std::expected<DebutDeListe<Entrainement>, Erreur> CarnetsPg::DebutEntrainementsDuCompte(const Contexte& ctx,
                                                                                        const std::string& compteID,
                                                                                        const BornePage& b) {
  return pg::LireDebut(pool_, ctx, kEntrainementsEnPages.Debut, entrainementDepuisLigne, compteID, b);
}

// The row lock taken by the update makes a second caller wait and then add to the new value: from
// 4, two simultaneous calls return 5 and 6.
std::expected<int, Erreur> CarnetsPg::IncrementerSeances(const Contexte& ctx, const std::string& entrainementID) {
  return pg::Une(pool_.UneLigne(ctx, kIncrementerSeances, entrainementID), entierDepuisLigne);
}

// The number is the caller's and is not computed here; IncrementerSeances is what hands out
// distinct ones.
std::expected<SeanceEntrainement, Erreur> CarnetsPg::CreerSeance(const Contexte& ctx, const SeanceEntrainement& s) {
  return pg::Une(pool_.UneLigne(ctx, kCreerSeance, s.EntrainementID, s.Numero), seanceDepuisLigne);
}

std::expected<std::optional<SeanceEntrainement>, Erreur> CarnetsPg::SeanceParID(const Contexte& ctx,
                                                                                const std::string& id) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kSeanceParID, id), seanceDepuisLigne);
}

std::expected<std::vector<SeanceEntrainement>, Erreur> CarnetsPg::SeancesDeLEntrainement(
    const Contexte& ctx, const std::string& entrainementID) {
  return pg::Toutes(pool_.Requete(ctx, kSeancesDeLEntrainement, entrainementID), seanceDepuisLigne);
}

// Sets the position to the given value, whereas PoserResultatSeance adds one to the stored value;
// a stale position passed here overwrites the progress made meanwhile.
std::expected<void, Erreur> CarnetsPg::MettreAJourSeance(const Contexte& ctx, const std::string& seanceID,
                                                         const std::string& statut, int position, bool fini) {
  auto ok = pool_.Executer(ctx, kMajSeance, seanceID, statut, position, fini);
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

// The order of carteIDs becomes the rank, counted from 0: WITH ORDINALITY numbers {x, y, z} 1, 2,
// 3 and the query stores 0, 1, 2. An empty list inserts nothing.
std::expected<void, Erreur> CarnetsPg::RemplirLot(const Contexte& ctx, const std::string& seanceID,
                                                  const std::vector<std::string>& carteIDs) {
  auto ok = pool_.Executer(ctx, kRemplirLot, seanceID, carteIDs);
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

std::expected<std::vector<LotCarte>, Erreur> CarnetsPg::LotDeSeance(const Contexte& ctx, const std::string& seanceID) {
  return pg::Toutes(pool_.Requete(ctx, kLotDeSeance, seanceID), [](const pg::Ligne& l) {
    return LotCarte{.CarteID = l.Texte(0), .Rang = entier(l, 1), .Resultat = l.Texte(2)};
  });
}

// Writes the lot entry alone; the card's box and the session's position move only in
// PoserResultatSeance.
std::expected<void, Erreur> CarnetsPg::EnregistrerResultat(const Contexte& ctx, const std::string& seanceID,
                                                           const std::string& carteID, const std::string& resultat) {
  auto ok = pool_.Executer(ctx, kEnregistrerResultat, seanceID, carteID, resultat);
  if (!ok) { return std::unexpected(ok.error()); }
  return {};
}

// Applies one answer as a whole: the card's new state, the lot entry and the session's position
// are committed together. Each early return leaves before Valider, so this method never commits a
// part of them. The session is locked before the card; any new step that takes both locks should
// keep that order, or two transactions could wait for each other.
std::expected<ResultatPose, Erreur> CarnetsPg::PoserResultatSeance(const Contexte& ctx, const std::string& seanceID,
                                                                   const std::string& carteID,
                                                                   const std::string& resultat) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  // The status is read under the lock, so the session cannot be ended by another transaction
  // between the check below and the writes.
  auto seance = tx->UneLigne(kVerrouSeance, seanceID);
  if (!seance) { return std::unexpected(seance.error()); }
  // Two levels are tested: the outer one is a failed query, the inner one a query that found no
  // session.
  if (!*seance) { return std::unexpected(Erreur("séance absente")); }
  if ((*seance)->Texte(0) == "terminee") { return std::unexpected(Erreur(ErrSeanceTerminee)); }
  auto carte = pg::Une(tx->UneLigne(kVerrouCarte, carteID), carteDepuisLigne);
  if (!carte) { return std::unexpected(carte.error()); }
  // The new state is computed here in C++, from the card as read under its lock, so a result that
  // has just been applied by another session is taken into account. The session's number is column
  // 1 of kVerrouSeance.
  const Carte maj = AppliquerResultat(*carte, resultat, entier(**seance, 1));
  if (auto ok = tx->Executer(kMajCarte, maj.ID, maj.Boite, maj.Statut, maj.NbRevisions, maj.DerniereSeance, maj.Label);
      !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = tx->Executer(kEnregistrerResultat, seanceID, carteID, resultat); !ok) {
    return std::unexpected(ok.error());
  }
  // Also sets the status to 'en_cours', which is why a finished session had to be turned away
  // earlier: this update would reopen it.
  auto position = pg::Une(tx->UneLigne(kAvancerSeance, seanceID), entierDepuisLigne);
  if (!position) { return std::unexpected(position.error()); }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  return ResultatPose{maj, *position};
}

// Changes the status without touching the position; an unknown session gives an empty optional.
std::expected<std::optional<SeanceEntrainement>, Erreur> CarnetsPg::MarquerSeance(const Contexte& ctx,
                                                                                  const std::string& seanceID,
                                                                                  const std::string& statut,
                                                                                  bool fini) {
  return pg::AuPlusUne(pool_.UneLigne(ctx, kMarquerSeance, seanceID, statut, fini), seanceDepuisLigne);
}

// Locks the account, reads and locks its cards, lets PlanifierImport split the entries into
// creations and updates, then writes each group with one statement. A failure at any step returns
// before Valider, so the import is committed whole or not at all.
std::expected<BilanImport, Erreur> CarnetsPg::ImporterCartes(const Contexte& ctx, const std::string& compteID,
                                                             const std::vector<CarteImportee>& entrees) {
  auto tx = pool_.Commencer(ctx);
  if (!tx) { return std::unexpected(tx.error()); }
  const pg::DecompteDeListe decompte{kVerrouDuCompte, kCompterCartes, compteID, plafonds_.Cartes};
  // Must come before the cards are read: FOR UPDATE locks only existing rows, so it could not stop
  // another import from adding cards that the plan would not know of. CreerCarte passes the same
  // account lock.
  if (auto ok = pg::VerrouillerLaListe(*tx, decompte); !ok) { return std::unexpected(ok.error()); }
  // The plan sets absolute boxes and review counts; without these row locks, a result applied
  // between this read and the update would be overwritten.
  auto existantes = pg::Toutes(tx->Requete(kCartesVerrouillees, compteID), carteDepuisLigne);
  if (!existantes) { return std::unexpected(existantes.error()); }
  const PlanImport plan = PlanifierImport(*existantes, entrees, compteID);
  // The cap is checked after the insert, in the same transaction, so the count includes the new
  // cards: 98 stored and 3 created count as 101. A refusal returns before the commit, which drops
  // the insert too.
  if (!plan.Creations.empty()) {
    // The names, the member pointers and the parameters $2 to $8 of kInsererImport follow one
    // order. Boxes and review counts are both integers, so swapping them would go unnoticed by the
    // compiler.
    auto [refs, ts, labels, difficultes, boites, statuts, revisions] =
        pg::Colonnes(plan.Creations, &Carte::VideoRef, &Carte::T, &Carte::Label, &Carte::Difficulte, &Carte::Boite,
                     &Carte::Statut, &Carte::NbRevisions);
    if (auto ok = tx->Executer(kInsererImport, compteID, refs, ts, labels, difficultes, boites, statuts, revisions);
        !ok) {
      return std::unexpected(ok.error());
    }
    // Refused whole: an import that only updates is never refused, whatever the count.
    if (auto ok = pg::VerifierLePlafond(*tx, decompte); !ok) { return std::unexpected(ok.error()); }
  }
  // The order changes here: the ids come first and the labels last, to match $1 to $5 of
  // kMajImport. There is no account filter in that statement; the ids come from the plan made on
  // this account's cards.
  if (!plan.MisesAJour.empty()) {
    auto [ids, boites, statuts, revisions, labels] = pg::Colonnes(plan.MisesAJour, &Carte::ID, &Carte::Boite,
                                                                  &Carte::Statut, &Carte::NbRevisions, &Carte::Label);
    if (auto ok = tx->Executer(kMajImport, ids, boites, statuts, revisions, labels); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (auto ok = tx->Valider(); !ok) { return std::unexpected(ok.error()); }
  // The summary was made with the plan, before any write, so it holds true only once the commit
  // above has succeeded.
  return plan.Bilan;
}

}  // namespace solo
