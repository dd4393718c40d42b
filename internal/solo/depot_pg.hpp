/*
 * Declares the PostgreSQL implementation of the notebook: one class that answers thirteen
 * repository interfaces from a borrowed connection pool, and the column lists and row readers its
 * queries share. A column list and its reader are a pair matched by position, so they change
 * together or a reader takes the wrong column. Failures come back through std::expected, and a
 * lookup that can find nothing adds an optional inside it. A gallery page goes through two free
 * functions, one that builds the statement and one that turns its rows into a page, so that a
 * caller can run it between them.
 */
#pragma once
// The notebook's PostgreSQL repository, and the reader every query of whole videos shares.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/plafonds.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/seances.hpp"
#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/galerie.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/rattrapage_vignettes.hpp"
#include "internal/solo/reglages_lecture.hpp"

#include "plateforme/pg/parametres.hpp"

namespace pg {
// Named only by reference in this header, so a declaration is enough and its includers need not
// compile the pool and row classes.
class Pool;
class Ligne;
class Lignes;
}  // namespace pg

namespace solo {

// The account's row, locked for the transaction of a bounded write (pg::SousLePlafond). NO KEY
// UPDATE does not hold back the inserts that reference the account, only the other bounded writes
// of the same account.
inline constexpr std::string_view kVerrouDuCompte = "SELECT 1 FROM compte WHERE id = $1::uuid FOR NO KEY UPDATE";

// A gallery page's one statement, for a caller that sends it in a batch of its own.
struct InstructionPage {
  // Travels with Args, whose values answer its numbered placeholders in order, $1 first; neither
  // can be changed without the other.
  std::string Sql{};
  std::vector<pg::Parametre> Args{};
  // To be tested before sending: a true value means Sql is not to be run, though the page can
  // still be built.
  bool Rien = false;  // backwards from no cursor: nothing to read, and no statement
  // Its rows are read in binary format: sent with pg::Instruction::Binaire.
  static constexpr bool Binaire = true;
};
// ErrCurseurIllisible for a cursor that does not decode under the applied sort.
// The account is named by an expression (its identifier, or another area's sub-select).
std::expected<InstructionPage, Erreur> InstructionPageGalerie(const FiltreGalerie& f, const pg::Expression& compte);
// The page its statement's rows make (none for Rien).
PageGalerie PageGalerieDesLignes(const FiltreGalerie& f, const pg::Lignes& lignes);

// The columns VideoDepuisLigne reads, in its order, each qualified by the table name.
extern const std::string_view kColonnesVideo;
// The same for a statement whose rows come in binary format (pg::Instruction::Binaire): each column
// as it is stored, where its text would cost the server a conversion and the reader a parse; the
// coordinates as float8, the double the text form reads to.
extern const std::string_view kColonnesVideoEnBinaire;
// Columns 0 to 30 belong to the video, so whatever a statement appends begins at index 31. The
// count has to follow both column lists above and the reader below.
inline constexpr int kNombreColonnesVideo = 31;
// One row whose first kNombreColonnesVideo columns are kColonnesVideo (more may follow).
Video VideoDepuisLigne(const pg::Ligne& l);
// A teacher's four columns (id::text, compte_id::text, nom, cree_le), qualified by the table name,
// read from `c` on; and the order teachers are listed in wherever they are read.
extern const std::string_view kColonnesProf;
// To be used wherever teachers are listed. The memory store sorts them with ordreProf, by trimmed
// lower-case name and then id, and the two orders have to agree for a list to look the same on
// either store.
extern const std::string_view kOrdreProfs;
// `c` is the index of the teacher's first column: after a video, c = 31 reads 31 to 34, and the
// next group would begin at 35.
Prof ProfDepuisColonnes(const pg::Ligne& l, int c = 0);
// The same from the first column, in the one-argument shape pg::Toutes and its kin call.
Prof ProfDepuisLigne(const pg::Ligne& l);
// A sheet's eight columns, qualified by the table name: video_id::text, compte_id::text, then
// niveau, lieu_perso_id::text, evenement_id::text and espace_id::text each '' for none,
// etiquettes, maj_le; read from `c` on, ProfIDs left empty.
extern const std::string_view kColonnesFiche;
// The same in binary format: the identifiers as stored, a missing one NULL (read as '').
extern const std::string_view kColonnesFicheEnBinaire;
// Eight columns from `c`: after a video, 31 to 38. The teachers are not among them, so a caller
// that needs ProfIDs has to fill it from a reading of its own.
Qualification QualificationDepuisColonnes(const pg::Ligne& l, int c = 0);

// Each interface is a virtual base, so an object that reaches one by several paths still holds it
// once and converts to it without ambiguity. The class keeps no rows between calls: its only
// members are the pool and the ceilings, and what a method knows of earlier writes it has to read
// from the database or receive as an argument.
class CarnetsPg : public virtual DepotLecteur,
                  public virtual DepotVideos,
                  public virtual DepotProfs,
                  public virtual DepotFiches,
                  public virtual DepotCarnetsPerso,
                  public virtual DepotAnalyses,
                  public virtual DepotRattrapageVignettes,
                  public virtual DepotReglagesLecture,
                  public virtual DepotGalerie,
                  public virtual DepotFusionCarnets,
                  public virtual DepotEntrainements,
                  public virtual DepotPlaylists,
                  public virtual DepotSeances {
 public:
  // The pool is borrowed and has to outlive this object. The ceilings are copied in, so later
  // changes to the caller's do not reach it; left out, they take the defaults of
  // PlafondsDesListes.
  explicit CarnetsPg(pg::Pool& pool, PlafondsDesListes plafonds = {}) : pool_(pool), plafonds_(plafonds) {}

  // DepotLecteur
  std::expected<Video, Erreur> CreerVideo(const Contexte& ctx, const Video& v) override;
  std::expected<void, Erreur> MajVideo(const Contexte& ctx, const Video& v) override;
  std::expected<std::vector<Marqueur>, Erreur> MarqueursDeVideo(const Contexte& ctx,
                                                                const std::string& videoID) override;
  std::expected<void, Erreur> RemplacerMarqueurs(const Contexte& ctx, const std::string& videoID,
                                                 const std::vector<Marqueur>& marqueurs) override;
  std::expected<void, Erreur> SupprimerVideo(const Contexte& ctx, const std::string& videoID) override;
  // Two layers to test: the expected for a failed query, then the optional for an id that matches
  // nothing. Reading the video takes two dereferences, and the second is undefined on an empty
  // optional.
  std::expected<std::optional<Video>, Erreur> VideoParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::optional<VideoEtMarqueurs>, Erreur> VideoAvecMarqueurs(const Contexte& ctx,
                                                                           const std::string& id) override;
  // Takes the account as well as the reference, where VideoParID needs the id alone: a local
  // reference is looked up within its account.
  std::expected<std::optional<Video>, Erreur> VideoParRefLocale(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& refLocale) override;

  // DepotVideos
  std::expected<std::vector<Video>, Erreur> VideosDuCompte(const Contexte& ctx, const std::string& compteID) override;
  // Long lists are read in two steps across this class: a Debut method opens the list under a
  // bound, and its companion reads the entries whose ids the caller passes back. The bound is a
  // separate argument of both, so a later page may be sized on its own.
  std::expected<DebutDeListe<Video>, Erreur> DebutVideosDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                 const BornePage& b) override;
  // No account among the arguments, so the ids alone decide what is read; a caller acting for one
  // account compares CompteID on the videos returned.
  std::expected<std::vector<Video>, Erreur> VideosParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                         const BornePage& b) override;
  std::expected<std::vector<Video>, Erreur> VideosSansDimensions(const Contexte& ctx) override;
  // Takes the two sizes alone, so filling them in does not need the whole video that MajVideo asks
  // for, nor risk writing back stale fields.
  std::expected<void, Erreur> MajDimensions(const Contexte& ctx, const std::string& videoID, int largeur,
                                            int hauteur) override;

  // DepotCarnetsPerso
  std::expected<LieuPerso, Erreur> CreerLieuPerso(const Contexte& ctx, const LieuPerso& l) override;
  std::expected<std::vector<LieuPerso>, Erreur> LieuxPersoDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<DebutDeListe<LieuPerso>, Erreur> DebutLieuxPersoDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) override;
  std::expected<std::vector<LieuPerso>, Erreur> LieuxPersoParIDs(const Contexte& ctx,
                                                                 const std::vector<std::string>& ids,
                                                                 const BornePage& b) override;
  std::expected<std::optional<LieuPerso>, Erreur> LieuPersoParID(const Contexte& ctx, const std::string& id) override;
  // Only the alias is passed: the other fields of the place cannot be changed by this call.
  std::expected<void, Erreur> RenommerLieuPerso(const Contexte& ctx, const std::string& id,
                                                const std::string& alias) override;
  std::expected<void, Erreur> SupprimerLieuPerso(const Contexte& ctx, const std::string& id) override;
  std::expected<Evenement, Erreur> CreerEvenement(const Contexte& ctx, const Evenement& e) override;
  std::expected<std::vector<Evenement>, Erreur> EvenementsDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<DebutDeListe<Evenement>, Erreur> DebutEvenementsDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) override;
  std::expected<std::vector<Evenement>, Erreur> EvenementsParIDs(const Contexte& ctx,
                                                                 const std::vector<std::string>& ids,
                                                                 const BornePage& b) override;
  std::expected<std::optional<Evenement>, Erreur> EvenementParID(const Contexte& ctx, const std::string& id) override;
  // Unlike a place, an event is passed whole; a field left at its default cannot be told from one
  // meant to be blank, so start from the stored event.
  std::expected<void, Erreur> MajEvenement(const Contexte& ctx, const Evenement& e) override;
  std::expected<void, Erreur> SupprimerEvenement(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Etiquette>, Erreur> EtiquettesDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<DebutDeListe<Etiquette>, Erreur> DebutEtiquettesDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) override;
  // Labels stand in for ids here, and a label is no more than a text, so the account has to come
  // with it to say whose.
  std::expected<std::vector<Etiquette>, Erreur> EtiquettesParLibelles(const Contexte& ctx, const std::string& compteID,
                                                                      const std::vector<std::string>& libelles,
                                                                      const BornePage& b) override;

  // DepotProfs (depot_pg_profs.cpp)
  std::expected<Prof, Erreur> CreerProf(const Contexte& ctx, const Prof& p) override;
  std::expected<std::vector<Prof>, Erreur> ProfsDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Prof>, Erreur> DebutProfsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                               const BornePage& b) override;
  std::expected<std::vector<Prof>, Erreur> ProfsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                       const BornePage& b) override;
  std::expected<std::optional<Prof>, Erreur> ProfParID(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RenommerProf(const Contexte& ctx, const std::string& id, const std::string& nom) override;
  std::expected<void, Erreur> SupprimerProf(const Contexte& ctx, const std::string& id) override;
  // The list is handed over whole, for one teacher; account and teacher ids are both plain
  // strings, and the compiler does not catch them swapped.
  std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                 const std::string& profID,
                                                 const std::vector<LienProf>& liens) override;
  // Keyed by teacher id. Use find to look one up: operator[] would add an empty list, and at would
  // throw for a teacher without an entry.
  std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfs(
      const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) override;

  // DepotFiches (depot_pg_qualification.cpp)
  std::expected<std::optional<Qualification>, Erreur> QualificationDeVideo(const Contexte& ctx,
                                                                          const std::string& videoID) override;
  // In the memory store an unknown video and a video without teachers both give an empty list;
  // VideoAvecFiche is the call that tells them apart.
  std::expected<std::vector<Prof>, Erreur> ProfsDeVideo(const Contexte& ctx, const std::string& videoID) override;
  // As in the memory store, the outer optional is empty for a missing video; a video without a
  // sheet still has a value, with the sheet's own optional empty.
  std::expected<std::optional<VideoEtFiche>, Erreur> VideoAvecFiche(const Contexte& ctx,
                                                                   const std::string& videoID) override;
  // q.ProfIDs is part of what is replaced: the memory store takes it as the video's whole teacher
  // list. A sheet read through QualificationDepuisColonnes has it empty, so writing that sheet
  // back unfilled would drop the teachers there.
  std::expected<void, Erreur> RemplacerQualification(const Contexte& ctx, const Qualification& q) override;

  // DepotAnalyses (depot_pg_analyses.cpp)
  std::expected<Analyse, Erreur> CreerAnalyse(const Contexte& ctx, const Analyse& a) override;
  std::expected<std::optional<Analyse>, Erreur> AnalyseParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Analyse>, Erreur> AnalysesDeVideo(const Contexte& ctx, const std::string& videoID) override;
  std::expected<DebutDeListe<Analyse>, Erreur> DebutAnalysesDeVideo(const Contexte& ctx, const std::string& videoID,
                                                                    const BornePage& b) override;
  std::expected<std::vector<Analyse>, Erreur> AnalysesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  std::expected<std::int64_t, Erreur> AnalysesDuCompteDepuis(const Contexte& ctx, const std::string& compteID,
                                                             Instant depuis) override;
  // No account here, so the batch may mix several; read CompteID on each video before acting for
  // its owner.
  std::expected<std::vector<Video>, Erreur> VideosSansAnalyse(const Contexte& ctx,
                                                              const std::vector<std::string>& lanes,
                                                              int limite) override;

  // DepotRattrapageVignettes (depot_pg_rattrapage.cpp)
  std::expected<std::vector<Video>, Erreur> VideosSansVignette(const Contexte& ctx, int limite) override;

  // DepotReglagesLecture
  std::expected<void, Erreur> PoserReglageExplications(const Contexte& ctx, const ReglageExplications& r) override;
  // Sorted by scope and then id, as in the memory store: byte order puts global, then prof, then
  // video, which is the reverse of the order in which the cascade gathers them.
  std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<ReglageExplications>, Erreur> DebutReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) override;
  std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) override;
  // The resolved result, not a stored row. The memory store collects the video's own setting, then
  // its teachers' in their listing order, then the global one; both stores have to offer the
  // levels in that order for the same setting to win.
  std::expected<ReglageEffectif, Erreur> ReglageExplicationsEffectif(const Contexte& ctx, const std::string& compteID,
                                                                    const std::string& videoID) override;

  // DepotFusionCarnets (depot_pg_fusion.cpp)
  std::expected<BilanFusion, Erreur> FusionnerProf(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& absorbeID,
                                                   const std::string& survivantID) override;
  // Three ids of the same type in a row: account, absorbed, survivor. With the last two swapped,
  // the call still compiles and names the wrong record to keep.
  std::expected<BilanFusion, Erreur> FusionnerLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& absorbeID,
                                                        const std::string& survivantID) override;
  std::expected<BilanFusion, Erreur> FusionnerEvenement(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& absorbeID,
                                                        const std::string& survivantID) override;
  // The domain is passed as text, so unlike the three merges above, a wrong one shows up only at
  // run time.
  std::expected<std::string, Erreur> ResoudreFusionCarnet(const Contexte& ctx, const std::string& compteID,
                                                          std::string_view domaine, const std::string& id) override;

  // DepotGalerie (depot_pg_galerie.cpp, depot_pg_regroupements.cpp)
  std::expected<PageGalerie, Erreur> VideosQualifiees(const Contexte& ctx, const std::string& compteID,
                                                      const FiltreGalerie& f) override;
  std::expected<std::vector<PaquetGalerie>, Erreur> RegroupementVideos(const Contexte& ctx,
                                                                       const std::string& compteID,
                                                                       const std::string& axe) override;
  std::expected<DebutDeListe<PaquetGalerie>, Erreur> DebutRegroupementVideos(const Contexte& ctx,
                                                                             const std::string& compteID,
                                                                             const std::string& axe,
                                                                             const BornePage& b) override;
  // Packets have keys instead of ids, and a key means something only within its account and axis:
  // pass the same two as when the list was opened.
  std::expected<std::vector<PaquetGalerie>, Erreur> PaquetsParCles(const Contexte& ctx, const std::string& compteID,
                                                                   const std::string& axe,
                                                                   const std::vector<std::string>& cles,
                                                                   const BornePage& b) override;

  // DepotEntrainements (depot_pg_entrainements.cpp)
  std::expected<Carte, Erreur> CreerCarte(const Contexte& ctx, const Carte& c) override;
  std::expected<std::optional<Carte>, Erreur> CarteParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Carte>, Erreur> CartesDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Carte>, Erreur> DebutCartesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                 const BornePage& b) override;
  std::expected<std::vector<Carte>, Erreur> CartesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                         const BornePage& b) override;
  std::expected<void, Erreur> MettreAJourCarte(const Contexte& ctx, const Carte& c) override;
  std::expected<Entrainement, Erreur> CreerEntrainement(const Contexte& ctx, const Entrainement& e) override;
  std::expected<std::optional<Entrainement>, Erreur> EntrainementParID(const Contexte& ctx,
                                                                      const std::string& id) override;
  std::expected<std::vector<Entrainement>, Erreur> EntrainementsParIDs(const Contexte& ctx,
                                                                       const std::vector<std::string>& ids,
                                                                       const BornePage& b) override;
  std::expected<std::vector<Entrainement>, Erreur> EntrainementsDuCompte(const Contexte& ctx,
                                                                        const std::string& compteID) override;
  std::expected<DebutDeListe<Entrainement>, Erreur> DebutEntrainementsDuCompte(const Contexte& ctx,
                                                                               const std::string& compteID,
                                                                               const BornePage& b) override;
  // The caller sends no count, only the training's id, so a figure it read earlier cannot
  // overwrite the stored one.
  std::expected<int, Erreur> IncrementerSeances(const Contexte& ctx, const std::string& entrainementID) override;
  std::expected<SeanceEntrainement, Erreur> CreerSeance(const Contexte& ctx, const SeanceEntrainement& s) override;
  std::expected<std::optional<SeanceEntrainement>, Erreur> SeanceParID(const Contexte& ctx,
                                                                      const std::string& id) override;
  std::expected<std::vector<SeanceEntrainement>, Erreur> SeancesDeLEntrainement(
      const Contexte& ctx, const std::string& entrainementID) override;
  // Needs a position as well as a status; a caller that does not know the position has
  // MarquerSeance, which takes none.
  std::expected<void, Erreur> MettreAJourSeance(const Contexte& ctx, const std::string& seanceID,
                                                const std::string& statut, int position, bool fini) override;
  std::expected<void, Erreur> RemplirLot(const Contexte& ctx, const std::string& seanceID,
                                         const std::vector<std::string>& carteIDs) override;
  std::expected<std::vector<LotCarte>, Erreur> LotDeSeance(const Contexte& ctx, const std::string& seanceID) override;
  // Takes the same arguments as PoserResultatSeance but answers only success or failure, with no
  // ResultatPose to read.
  std::expected<void, Erreur> EnregistrerResultat(const Contexte& ctx, const std::string& seanceID,
                                                  const std::string& carteID, const std::string& resultat) override;
  std::expected<ResultatPose, Erreur> PoserResultatSeance(const Contexte& ctx, const std::string& seanceID,
                                                          const std::string& carteID,
                                                          const std::string& resultat) override;
  // Hands back the session, or an empty optional, in the same call, so the caller needs no second
  // reading after the write.
  std::expected<std::optional<SeanceEntrainement>, Erreur> MarquerSeance(const Contexte& ctx,
                                                                        const std::string& seanceID,
                                                                        const std::string& statut,
                                                                        bool fini) override;
  std::expected<BilanImport, Erreur> ImporterCartes(const Contexte& ctx, const std::string& compteID,
                                                    const std::vector<CarteImportee>& entrees) override;

  // DepotPlaylists (depot_pg_playlists.cpp)
  std::expected<Playlist, Erreur> CreerPlaylist(const Contexte& ctx, const Playlist& p) override;
  std::expected<std::optional<Playlist>, Erreur> PlaylistParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Playlist>, Erreur> PlaylistsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                               const BornePage& b) override;
  std::expected<std::vector<Playlist>, Erreur> PlaylistsDuCompte(const Contexte& ctx,
                                                                const std::string& compteID) override;
  std::expected<DebutDeListe<Playlist>, Erreur> DebutPlaylistsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                       const BornePage& b) override;
  std::expected<std::vector<Piste>, Erreur> PistesDePlaylist(const Contexte& ctx,
                                                             const std::string& playlistID) override;
  std::expected<void, Erreur> RemplacerPistes(const Contexte& ctx, const std::string& playlistID,
                                              const std::vector<Piste>& pistes) override;
  // Training first, playlist second; both are strings, so a swap compiles.
  std::expected<void, Erreur> AttacherPlaylist(const Contexte& ctx, const std::string& entrainementID,
                                               const std::string& playlistID) override;

  // DepotSeances (depot_pg_seances.cpp)
  std::expected<SeanceComposee, Erreur> CreerSeanceComposee(const Contexte& ctx, const SeanceComposee& s) override;
  // The memory store lists by last play, or by creation for a session never played, most recent
  // first, with the id for equal times; both stores should show the same order.
  std::expected<std::vector<SeanceComposee>, Erreur> SeancesComposeesDuCompte(const Contexte& ctx,
                                                                             const std::string& compteID) override;
  std::expected<DebutDeListe<SeanceComposee>, Erreur> DebutSeancesComposeesDuCompte(const Contexte& ctx,
                                                                                    const std::string& compteID,
                                                                                    const BornePage& b) override;
  std::expected<std::optional<SeanceComposee>, Erreur> SeanceComposeeParID(const Contexte& ctx,
                                                                          const std::string& id) override;
  std::expected<std::vector<SeanceComposee>, Erreur> SeancesComposeesParIDs(const Contexte& ctx,
                                                                            const std::vector<std::string>& ids,
                                                                            const BornePage& b) override;
  // In the memory store a cursor outside the stored passages is refused with ErrCurseurHorsListe,
  // so a caller that lengthens the list and moves the cursor calls RemplacerPassagesComposes
  // first. An unknown id is a success there.
  std::expected<void, Erreur> MajSeanceComposee(const Contexte& ctx, const SeanceComposee& s) override;
  // The memory store removes the passages along with the session and gives back the text of both;
  // deleting an unknown id succeeds.
  std::expected<void, Erreur> SupprimerSeanceComposee(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<PassageCompose>, Erreur> PassagesDeSeanceComposee(const Contexte& ctx,
                                                                             const std::string& seanceID) override;
  std::expected<DebutDeListe<PassageCompose>, Erreur> DebutPassagesDeSeanceComposee(const Contexte& ctx,
                                                                                   const std::string& seanceID,
                                                                                   const BornePage& b) override;
  // The passage ids are looked up inside the session named, so an id from another session finds
  // nothing in the memory store.
  std::expected<std::vector<PassageCompose>, Erreur> PassagesComposesParIDs(const Contexte& ctx,
                                                                           const std::string& seanceID,
                                                                           const std::vector<std::string>& ids,
                                                                           const BornePage& b) override;
  // Passages get new ids at each replacement in the memory store, whatever ids came in, and a
  // cursor the new list cannot hold returns to 0. Read both again after the call.
  std::expected<void, Erreur> RemplacerPassagesComposes(const Contexte& ctx, const std::string& seanceID,
                                                        const std::vector<PassageCompose>& passages) override;

 private:
  // Not owned, and a reference cannot be reseated: one object stays on one pool, and the class
  // cannot be assigned.
  pg::Pool& pool_;
  // Fixed for the life of the object, so methods read it without a lock.
  const PlafondsDesListes plafonds_;
};

}  // namespace solo
