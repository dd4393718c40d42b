/*
 * Keeps the notebook's records in maps and declares the repository that serves twelve interfaces
 * from them. The state borrows the root's mutex and text count, which other areas share, so
 * helpers that walk the maps rely on the caller holding the lock. A write is measured by two of
 * the helper groups: NombreDuCompte with DansLePlafond for how many records an account may have,
 * and TexteDe for the bytes of its free text. Lists are read in pages: DebutDuCompteDans selects
 * and orders the identifiers, and PageDans reads records back by identifier.
 */
#pragma once
// The notebook's in-memory state and its repository over it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/liste_en_pages.hpp"
#include "internal/socle/parcours.hpp"
#include "internal/socle/plafonds.hpp"
#include "internal/socle/table_par_compte.hpp"
#include "internal/socle/texte_du_compte.hpp"
#include "internal/solo/analyses.hpp"
#include "internal/solo/entrainements.hpp"
#include "internal/solo/playlists.hpp"
#include "internal/solo/seances.hpp"
#include "internal/solo/lecteur.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/rattrapage_vignettes.hpp"
#include "internal/solo/carnets_perso.hpp"
#include "internal/solo/fusion_carnets.hpp"
#include "internal/solo/qualification.hpp"
#include "internal/solo/reglages_lecture.hpp"

namespace solo {

// The two references have no default, so they are bound when the state is built and the root's
// objects must outlive it. They also make the struct non-assignable: a state is emptied by
// clearing its maps, not by assigning a fresh one.
struct EtatMemoire {
  // With one mutex, an operation across areas takes one lock and there is no lock order to
  // respect. A std::mutex is not recursive: code that holds it must call the Verrouille methods,
  // not a method that locks again.
  std::mutex& Mu;  // the root's one mutex, shared by every area
  // A write that adds, replaces or removes counted text has to move this count by the matching
  // TexteDe amount within the same locked section, or the count drifts from the maps.
  TextesDesComptes& Textes;  // the root's count of each account's free text, under Mu
  // The map iterates in identifier order, which says nothing of dates or titles; a list wanting
  // another order has to sort, as DebutDuCompteDans does.
  std::map<std::string, Video> Videos{};                   // by video identifier
  // Kept apart from the video, so a change of its title leaves the markers alone, and forgetting a
  // video has to cover this map as well.
  std::map<std::string, std::vector<Marqueur>> Marqueurs{};  // by video identifier, in the order last written
  // The creation time of new records; empty: the system's clock. Tests give their own.
  std::function<Instant()> Horloge{};
  // One of these bounds goes to DansLePlafond with a count taken under the same lock; releasing it
  // between count and insertion would let two writers both take the last place.
  PlafondsDesListes Plafonds{};  // the bounds of the notebook's lists
  // The notebook catalogue: teachers and their links, personal places and events, the sheets and
  // their teachers.
  std::map<std::string, Prof> Profs{};                        // by teacher identifier
  // The position in the vector carries the rank, so a change to the links must keep the order.
  std::map<std::string, std::vector<LienProf>> ProfLiens{};   // by teacher identifier, in rank order
  // Sheets point here through LieuPersoID, where an empty string means no place.
  std::map<std::string, LieuPerso> LieuxPerso{};              // by place identifier
  // Sheets point here through EvenementID, again with an empty string for none.
  std::map<std::string, Evenement> Evenements{};              // by event identifier
  // The video is the key, so a video has at most one sheet, as the conflict on video_id ensures in
  // PostgreSQL.
  std::map<std::string, Qualification> Qualifications{};      // by video identifier
  // Holds identifiers, not records: names come from Profs, so renaming a teacher needs no change
  // here.
  std::map<std::string, std::vector<std::string>> VideoProfs{};  // video identifier to its teachers
  // Keyed by job and not by video, so one video can have several traces and finding them by video
  // means looking at their contents.
  std::map<std::string, Analyse> Analyses{};                  // analysis traces, by job identifier
  std::map<std::string, ReglageExplications> Reglages{};  // playback settings, by setting identifier
  // Lets the identifier of a merged teacher, place or event still lead somewhere after its record
  // is gone; ResoudreFusionCarnet is the way to ask.
  std::map<std::string, FusionCarnet> CarnetFusions{};    // merge tombstones, by tombstone identifier
  // Practice: cards, trainings, their sessions and each session's lot (by session, in rank order).
  // An account's cards and trainings are read whole: their lists are versions shared by pointer.
  TableParCompte<Carte> Cartes{};
  TableParCompte<Entrainement> Entrainements{};
  // Sessions of a training. The composed sessions further down are another type with their own
  // map, and an identifier from one means nothing in the other.
  std::map<std::string, SeanceEntrainement> Seances{};
  std::map<std::string, std::vector<LotCarte>> Lots{};
  // Playlists and their tracks (by playlist, in place order); composed sessions and their passages
  // (by session, in place order).
  std::map<std::string, Playlist> Playlists{};
  // The vector's order is the playing order, and replacing the tracks replaces the whole vector.
  std::map<std::string, std::vector<Piste>> Pistes{};
  std::map<std::string, SeanceComposee> SeancesComposees{};
  // The passages by session, in place order, each list an immutable version shared by pointer: a
  // reader takes it under the lock and reads it without, however much text it holds.
  std::map<std::string, std::shared_ptr<const std::vector<PassageCompose>>> PassagesComposes{};
  // The other collections of the notebook (cards, trainings, playlists...) join with their
  // features.
};

// The bytes of a record's counted texts (texte_du_compte.hpp), and of a list of them.
inline std::int64_t TexteDe(const Video& v) {
  // These four fields are what a video weighs in its account's count. A new free-text field has to
  // be added here, or its bytes go uncounted both when written and when given back.
  return OctetsDeTexte({v.Titre, v.ReferenceExterne, v.RefLocale, v.Danse});
}
// A video's markers are weighed together through the vector overload below, which suits a list
// that is replaced whole.
inline std::int64_t TexteDe(const Marqueur& m) { return OctetsDeTexte({m.Label, m.Genre}); }
inline std::int64_t TexteDe(const Prof& p) { return OctetsDeTexte({p.Nom}); }
inline std::int64_t TexteDe(const LienProf& l) { return OctetsDeTexte({l.URL}); }
inline std::int64_t TexteDe(const LieuPerso& l) { return OctetsDeTexte({l.Alias}); }
inline std::int64_t TexteDe(const Evenement& e) { return OctetsDeTexte({e.Nom}); }
// The reference to the video is text held by the card itself, so it weighs here in addition to the
// label.
inline std::int64_t TexteDe(const Carte& c) { return OctetsDeTexte({c.VideoRef, c.Label}); }
inline std::int64_t TexteDe(const Entrainement& e) { return OctetsDeTexte({e.Nom}); }
inline std::int64_t TexteDe(const Playlist& p) { return OctetsDeTexte({p.Nom}); }
// Title and reference both count, for each track: the same piece in two playlists is counted
// twice.
inline std::int64_t TexteDe(const Piste& p) { return OctetsDeTexte({p.Titre, p.Reference}); }
inline std::int64_t TexteDe(const SeanceComposee& s) { return OctetsDeTexte({s.Nom}); }
// Each passage carries its own copy of the video's reference and title, so ten passages on one
// video count those texts ten times.
inline std::int64_t TexteDe(const PassageCompose& p) {
  return OctetsDeTexte({p.VideoRef, p.VideoTitre, p.Label, p.Intention});
}
// Of the sheet, the labels alone are counted: neither Niveau nor the identifiers enter the sum. If
// three labels weigh 5, 0 and 7 bytes the result is 12, and a sheet without labels gives 0.
inline std::int64_t TexteDe(const Qualification& q) {
  std::int64_t n = 0;
  for (const std::string& e : q.Etiquettes) { n += OctetsDeTexte({e}); }
  return n;
}
// The inner call is resolved when the template is instantiated, by argument-dependent lookup, so
// an overload declared later in namespace solo is still found for its type. Plain strings have no
// overload, which is why the sheet's labels have their own loop. An empty list weighs 0.
template <class T>
std::int64_t TexteDe(const std::vector<T>& l) {
  std::int64_t n = 0;
  for (const T& e : l) { n += TexteDe(e); }
  return n;
}

// How many records of one account a map of the state holds, for the list bounds; with Mu held.
template <class E>
std::int64_t NombreDuCompte(const std::map<std::string, E>& entrees, const std::string& compteID) {
  std::int64_t n = 0;
  // The comparison adds 1 or 0. The whole map is walked, other accounts included: with five
  // entries of which two belong to the account, the result is 2, and the cost follows the five.
  for (const auto& [id, e] : entrees) { n += e.CompteID == compteID; }
  return n;
}

// The account's records of `table` a page at a time (liste_en_pages.hpp), in the order `avant` gives
// them, equal ones in identifier order; with Mu held.
template <class E, class Avant>
DebutDeListe<E> DebutDuCompteDans(const std::map<std::string, E>& table, const std::string& compteID, Avant avant,
                                  const BornePage& b) {
  // Only identifiers are selected and sorted at this step; records are fetched afterwards, as the
  // page needs them.
  auto ids = IdsDansLOrdre(table, [&](const E& e) { return e.CompteID == compteID; }, avant);
  // The first function finds a record by identifier, the second gives its text weight, so a page
  // can be bounded by b on size as well as on number. Both read the live table, hence the lock
  // held until the return.
  return DebutEnMemoire<E>(
      std::move(ids), b, [&](const std::string& id) { return TrouverDans(table, id); },
      [](const E& e) { return TexteDe(e); });
}
// Unlike DebutDuCompteDans, this takes the identifiers as given and filters on no account: keeping
// to one account's records is the caller's part. The lookup goes through the live table, so it too
// needs Mu held.
template <class E>
std::vector<E> PageDans(const std::map<std::string, E>& table, const std::vector<std::string>& ids,
                        const BornePage& b) {
  // The weight function is the same as for the beginning of the list, so first and later pages
  // measure a record alike.
  return PageEnMemoire<E>(
      ids, b, [&](const std::string& id) { return TrouverDans(table, id); }, [](const E& e) { return TexteDe(e); });
}

// The bound of a list met by a write adding `ajout` records to the account's `deja`.
inline std::expected<void, Erreur> DansLePlafond(const Plafond& p, std::int64_t deja, std::int64_t ajout = 1) {
  // The test is on the total after the write: with 199 records and one to add, 200 is checked. It
  // has to run before the insertion, since a refusal here undoes nothing. A batch passes its size
  // as ajout and is accepted or refused as a whole.
  if (auto refus = AuDelaDuPlafond(p, deja + ajout)) { return std::unexpected(std::move(*refus)); }
  return {};
}

// The notebook's repository over the memory state. SupprimerVideo spans areas: the composite
// memory repository implements it over the whole root.
class CarnetsMemoire : public virtual DepotLecteur,
                       public virtual DepotVideos,
                       public virtual DepotProfs,
                       public virtual DepotFiches,
                       public virtual DepotCarnetsPerso,
                       public virtual DepotAnalyses,
                       public virtual DepotRattrapageVignettes,
                       public virtual DepotReglagesLecture,
                       public virtual DepotFusionCarnets,
                       public virtual DepotEntrainements,
                       public virtual DepotPlaylists,
                       public virtual DepotSeances {
 public:
  // Keeps a reference and copies nothing, so the state must outlive the repository, and two
  // repositories over one state see the same records. The interfaces are virtual bases: a
  // composite that inherits one of them along several paths still has a single instance of it.
  explicit CarnetsMemoire(EtatMemoire& mem) : mem_(mem) {}

  // DepotLecteur
  std::expected<Video, Erreur> CreerVideo(const Contexte& ctx, const Video& v) override;
  std::expected<void, Erreur> MajVideo(const Contexte& ctx, const Video& v) override;
  std::expected<std::vector<Marqueur>, Erreur> MarqueursDeVideo(const Contexte& ctx,
                                                                const std::string& videoID) override;
  // The list given is the complete new one: a marker missing from it is dropped, and its order is
  // the one read back.
  std::expected<void, Erreur> RemplacerMarqueurs(const Contexte& ctx, const std::string& videoID,
                                                 const std::vector<Marqueur>& marqueurs) override;
  // Three outcomes, here and in the other lookups of this shape: an error, a success with an empty
  // optional when nothing matches, or the record. Callers test the expected before the optional.
  std::expected<std::optional<Video>, Erreur> VideoParID(const Contexte& ctx, const std::string& id) override;
  // One call for both parts: with VideoParID followed by MarqueursDeVideo, another thread's write
  // could fall between the two reads.
  std::expected<std::optional<VideoEtMarqueurs>, Erreur> VideoAvecMarqueurs(const Contexte& ctx,
                                                                           const std::string& id) override;
  // The state has no index on the local reference, Videos being keyed by identifier, so both the
  // account and the reference have to be compared on the records.
  std::expected<std::optional<Video>, Erreur> VideoParRefLocale(const Contexte& ctx, const std::string& compteID,
                                                                const std::string& refLocale) override;

  // DepotVideos
  std::expected<std::vector<Video>, Erreur> VideosDuCompte(const Contexte& ctx, const std::string& compteID) override;
  // The paged form of the list above, bounded by b. VideosParIDs then reads records by identifier
  // under bounds of the same type; the other Debut and ParIDs pairs follow this pattern.
  std::expected<DebutDeListe<Video>, Erreur> DebutVideosDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                 const BornePage& b) override;
  std::expected<std::vector<Video>, Erreur> VideosParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                         const BornePage& b) override;
  // No account is asked for, so the search covers the videos of all accounts; MajDimensions then
  // writes width and height alone, without sending back a whole record that may have changed
  // meanwhile.
  std::expected<std::vector<Video>, Erreur> VideosSansDimensions(const Contexte& ctx) override;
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
  // The identifier stays the same, so sheets that refer to the place need no change; the account's
  // text count does, by the difference between the two aliases.
  std::expected<void, Erreur> RenommerLieuPerso(const Contexte& ctx, const std::string& id,
                                                const std::string& alias) override;
  // Sheets may still name this identifier in LieuPersoID, and a std::map enforces no reference, so
  // whatever a foreign key would do has to be done by code here.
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
  std::expected<void, Erreur> MajEvenement(const Contexte& ctx, const Evenement& e) override;
  // The same care applies as for a place, through the EvenementID of the sheets.
  std::expected<void, Erreur> SupprimerEvenement(const Contexte& ctx, const std::string& id) override;
  // The state has no table of labels: they exist in the Etiquettes of the sheets, so the list has
  // to be drawn from the account's sheets and follows their changes.
  std::expected<std::vector<Etiquette>, Erreur> EtiquettesDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<DebutDeListe<Etiquette>, Erreur> DebutEtiquettesDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) override;
  // A label is addressed by its text and not by an identifier, so the account is needed too: two
  // accounts can use the same word.
  std::expected<std::vector<Etiquette>, Erreur> EtiquettesParLibelles(const Contexte& ctx, const std::string& compteID,
                                                                      const std::vector<std::string>& libelles,
                                                                      const BornePage& b) override;

  // DepotProfs (depot_memoire_profs.cpp)
  std::expected<Prof, Erreur> CreerProf(const Contexte& ctx, const Prof& p) override;
  std::expected<std::vector<Prof>, Erreur> ProfsDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Prof>, Erreur> DebutProfsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                               const BornePage& b) override;
  std::expected<std::vector<Prof>, Erreur> ProfsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                       const BornePage& b) override;
  std::expected<std::optional<Prof>, Erreur> ProfParID(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> RenommerProf(const Contexte& ctx, const std::string& id, const std::string& nom) override;
  // The identifier can appear in Profs, ProfLiens and VideoProfs, so removing a teacher concerns
  // more than its own record.
  std::expected<void, Erreur> SupprimerProf(const Contexte& ctx, const std::string& id) override;
  // The whole list is given each time, and its order becomes the rank; an empty list leaves the
  // teacher without links.
  std::expected<void, Erreur> RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                 const std::string& profID,
                                                 const std::vector<LienProf>& liens) override;
  // Gives the links of the account's teachers in one call, keyed by teacher identifier, so a list
  // of teachers does not need one call for each.
  std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  // The same answer narrowed to the teachers named, which suits a page of them; the account is
  // still given beside the identifiers.
  std::expected<std::map<std::string, std::vector<LienProf>>, Erreur> LiensDesProfs(
      const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) override;

  // DepotFiches (depot_memoire_qualification.cpp)
  std::expected<std::optional<Qualification>, Erreur> QualificationDeVideo(const Contexte& ctx,
                                                                          const std::string& videoID) override;
  // For callers without the lock. A method that already holds it uses ProfsDeVideoVerrouille, as
  // locking the same std::mutex twice in one thread is undefined behaviour.
  std::expected<std::vector<Prof>, Erreur> ProfsDeVideo(const Contexte& ctx, const std::string& videoID) override;
  // The PostgreSQL repository answers an empty optional for an unknown video, and a value with
  // Quali unset for a video without a sheet. Callers see one interface, so the two cases must stay
  // distinct here too.
  std::expected<std::optional<VideoEtFiche>, Erreur> VideoAvecFiche(const Contexte& ctx,
                                                                   const std::string& videoID) override;
  // The PostgreSQL counterpart keeps the account of an existing sheet, replaces all the teacher
  // links, and changes nothing when a reference is refused. Maps have no foreign keys or rollback,
  // so checks belong before the first change.
  std::expected<void, Erreur> RemplacerQualification(const Contexte& ctx, const Qualification& q) override;

  // DepotReglagesLecture
  std::expected<void, Erreur> PoserReglageExplications(const Contexte& ctx, const ReglageExplications& r) override;
  std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<ReglageExplications>, Erreur> DebutReglagesExplicationsDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) override;
  std::expected<std::vector<ReglageExplications>, Erreur> ReglagesExplicationsParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) override;
  // The result is not optional: apart from an error there is an effective setting to return, even
  // for an account that has set nothing.
  std::expected<ReglageEffectif, Erreur> ReglageExplicationsEffectif(const Contexte& ctx, const std::string& compteID,
                                                                    const std::string& videoID) override;

  // DepotFusionCarnets (depot_memoire_fusion.cpp)
  std::expected<BilanFusion, Erreur> FusionnerProf(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& absorbeID,
                                                   const std::string& survivantID) override;
  // The absorbed identifier comes before the surviving one, in all three merges. Both are plain
  // strings, so swapped arguments compile and would remove the wrong record.
  std::expected<BilanFusion, Erreur> FusionnerLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& absorbeID,
                                                        const std::string& survivantID) override;
  std::expected<BilanFusion, Erreur> FusionnerEvenement(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& absorbeID,
                                                        const std::string& survivantID) override;
  // The domain tells which kind of record the identifier belongs to, since the three merges share
  // one tombstone map. It is a view: its characters must stay alive during the call.
  std::expected<std::string, Erreur> ResoudreFusionCarnet(const Contexte& ctx, const std::string& compteID,
                                                          std::string_view domaine, const std::string& id) override;

  // The memory side of the identity area's shooting-zone port, which the composite meets with these
  // (the zone is stored rounded to three decimals; none erases it).
  std::expected<void, Erreur> MajZonePrise(const Contexte& ctx, const std::string& videoID,
                                           const std::optional<video::ZonePrise>& zone);
  std::expected<std::int64_t, Erreur> OublierZonesPrise(const Contexte& ctx, const std::string& compteID);

  // The memory side of the social area's moderation writes, which the composite meets with these
  // (depot_memoire_moderation.cpp): any state, or "signalee" only over "neutre" or no state yet.
  std::expected<void, Erreur> MajModerationVideo(const Contexte& ctx, const std::string& videoID,
                                                 const std::string& etat);
  // Takes no state because it has one to write. A video already in a state other than "neutre"
  // keeps it, so a report does not overturn a moderation decision.
  std::expected<void, Erreur> MarquerVideoSignalee(const Contexte& ctx, const std::string& videoID);

  // DepotAnalyses (depot_memoire_analyses.cpp)
  std::expected<Analyse, Erreur> CreerAnalyse(const Contexte& ctx, const Analyse& a) override;
  std::expected<std::optional<Analyse>, Erreur> AnalyseParID(const Contexte& ctx, const std::string& id) override;
  // Traces are stored by job, so this selects them on the video they name, and a video without any
  // gives an empty list.
  std::expected<std::vector<Analyse>, Erreur> AnalysesDeVideo(const Contexte& ctx, const std::string& videoID) override;
  std::expected<DebutDeListe<Analyse>, Erreur> DebutAnalysesDeVideo(const Contexte& ctx, const std::string& videoID,
                                                                    const BornePage& b) override;
  std::expected<std::vector<Analyse>, Erreur> AnalysesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  // Returns a number and no traces, so a caller checking an account's recent use does not copy
  // them.
  std::expected<std::int64_t, Erreur> AnalysesDuCompteDepuis(const Contexte& ctx, const std::string& compteID,
                                                             Instant depuis) override;
  // Spans all accounts, like VideosSansDimensions, but limite bounds how many videos one call
  // returns.
  std::expected<std::vector<Video>, Erreur> VideosSansAnalyse(const Contexte& ctx,
                                                              const std::vector<std::string>& lanes,
                                                              int limite) override;

  // DepotRattrapageVignettes (depot_memoire_rattrapage.cpp)
  std::expected<std::vector<Video>, Erreur> VideosSansVignette(const Contexte& ctx, int limite) override;

  // DepotEntrainements (depot_memoire_entrainements.cpp)
  std::expected<Carte, Erreur> CreerCarte(const Contexte& ctx, const Carte& c) override;
  std::expected<std::optional<Carte>, Erreur> CarteParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Carte>, Erreur> CartesDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<Carte>, Erreur> DebutCartesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                 const BornePage& b) override;
  std::expected<std::vector<Carte>, Erreur> CartesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                         const BornePage& b) override;
  // Takes the whole card, so its text may grow or shrink: the account's count has to move by the
  // new weight less the old one.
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
  // Reading and adding happen in one call; a caller that read the counter and wrote it back could
  // lose another thread's increment.
  std::expected<int, Erreur> IncrementerSeances(const Contexte& ctx, const std::string& entrainementID) override;
  std::expected<SeanceEntrainement, Erreur> CreerSeance(const Contexte& ctx, const SeanceEntrainement& s) override;
  std::expected<std::optional<SeanceEntrainement>, Erreur> SeanceParID(const Contexte& ctx,
                                                                      const std::string& id) override;
  std::expected<std::vector<SeanceEntrainement>, Erreur> SeancesDeLEntrainement(
      const Contexte& ctx, const std::string& entrainementID) override;
  // Sets status, position and end together, without touching the lot, which is stored under the
  // session in Lots.
  std::expected<void, Erreur> MettreAJourSeance(const Contexte& ctx, const std::string& seanceID,
                                                const std::string& statut, int position, bool fini) override;
  // The order of the identifiers gives the ranks of the lot, so it should be passed in the order
  // the cards are to be played.
  std::expected<void, Erreur> RemplirLot(const Contexte& ctx, const std::string& seanceID,
                                         const std::vector<std::string>& carteIDs) override;
  std::expected<std::vector<LotCarte>, Erreur> LotDeSeance(const Contexte& ctx, const std::string& seanceID) override;
  std::expected<void, Erreur> EnregistrerResultat(const Contexte& ctx, const std::string& seanceID,
                                                  const std::string& carteID, const std::string& resultat) override;
  // Takes the same arguments as EnregistrerResultat but reports what happened in a ResultatPose,
  // where the other returns success or an error alone.
  std::expected<ResultatPose, Erreur> PoserResultatSeance(const Contexte& ctx, const std::string& seanceID,
                                                          const std::string& carteID,
                                                          const std::string& resultat) override;
  // Has no position to set, unlike MettreAJourSeance, and hands back the session, so the caller
  // needs no second read. An empty optional is the answer without a session.
  std::expected<std::optional<SeanceEntrainement>, Erreur> MarquerSeance(const Contexte& ctx,
                                                                        const std::string& seanceID,
                                                                        const std::string& statut,
                                                                        bool fini) override;
  // The account is passed once for the whole batch, and the summary covers the batch rather than
  // each card.
  std::expected<BilanImport, Erreur> ImporterCartes(const Contexte& ctx, const std::string& compteID,
                                                    const std::vector<CarteImportee>& entrees) override;

  // DepotPlaylists (depot_memoire_playlists.cpp)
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
  // Old and new lists differ in weight, so the account's text count has to change by the
  // difference of their TexteDe sums.
  std::expected<void, Erreur> RemplacerPistes(const Contexte& ctx, const std::string& playlistID,
                                              const std::vector<Piste>& pistes) override;
  // Concerns two collections, trainings and playlists, which the single mutex lets one locked
  // section read and change together.
  std::expected<void, Erreur> AttacherPlaylist(const Contexte& ctx, const std::string& entrainementID,
                                               const std::string& playlistID) override;

  // DepotSeances (depot_memoire_seances.cpp)
  std::expected<SeanceComposee, Erreur> CreerSeanceComposee(const Contexte& ctx, const SeanceComposee& s) override;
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
  std::expected<void, Erreur> MajSeanceComposee(const Contexte& ctx, const SeanceComposee& s) override;
  // The passages sit in their own map under the session's identifier, so they have to go with it
  // or they would remain unreachable and still counted.
  std::expected<void, Erreur> SupprimerSeanceComposee(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<PassageCompose>, Erreur> PassagesDeSeanceComposee(const Contexte& ctx,
                                                                             const std::string& seanceID) override;
  // The stored list is immutable and shared: once its pointer is taken under the lock, the page
  // can be built without it, and a replacement meanwhile does not disturb the reading.
  std::expected<DebutDeListe<PassageCompose>, Erreur> DebutPassagesDeSeanceComposee(const Contexte& ctx,
                                                                                   const std::string& seanceID,
                                                                                   const BornePage& b) override;
  // The session is needed beside the identifiers because passages are stored by session; nothing
  // in the state finds a passage from its own identifier.
  std::expected<std::vector<PassageCompose>, Erreur> PassagesComposesParIDs(const Contexte& ctx,
                                                                           const std::string& seanceID,
                                                                           const std::vector<std::string>& ids,
                                                                           const BornePage& b) override;
  // Must install a new vector and leave the old one untouched: a reader may still be using that
  // version without the lock, and its shared pointer keeps it alive until then.
  std::expected<void, Erreur> RemplacerPassagesComposes(const Contexte& ctx, const std::string& seanceID,
                                                        const std::vector<PassageCompose>& passages) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  std::vector<std::string> VideosDuCompteVerrouille(const std::string& compteID) const;
  // Run after the account's videos are forgotten.
  void OublierCompteVerrouille(const std::string& compteID);
  // Markers, sheet and teacher links share the video's identifier as key, so one identifier
  // reaches them all. For an account, the identifiers are listed first, each video is forgotten,
  // and OublierCompteVerrouille comes last. The caller keeps the lock throughout, so no reader
  // sees an account half erased.
  void OublierVideoVerrouille(const std::string& videoID);

 private:
  // A video's teachers in teacher order, for operations that already hold the lock.
  std::vector<Prof> ProfsDeVideoVerrouille(const std::string& videoID) const;
  // A teacher and its links forgotten, their bytes given back.
  void OublierProfVerrouille(const std::string& id);

  // Borrowed, not owned: destroying the repository leaves the state and its records in place.
  EtatMemoire& mem_;
};

}  // namespace solo
