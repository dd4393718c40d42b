#pragma once
// Leitner cards of marked passages, the trainings that draw lots of them, and the numbered,
// resumable training sessions that play those lots. Everything here belongs to one account.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/liste_en_pages.hpp"

namespace solo {

inline constexpr std::array<std::string_view, 3> strategiesValides{"revision", "nouvelles", "mix"};
inline constexpr std::array<std::string_view, 4> statutsCarte{"en_cours", "acquise", "en_pause", "archivee"};
inline constexpr std::array<std::string_view, 3> resultatsValides{"je_lai", "presque", "pas_encore"};
// From this box on a card counts as acquired.
inline constexpr int boiteAcquise = 4;
// The box has no upper bound of its own, but the column that stores it is a 16-bit integer: past
// this the step would make the PostgreSQL write fail where memory would go on counting.
inline constexpr int boiteMax = 32767;

struct Carte {
  std::string ID{};
  std::string CompteID{};
  std::string VideoRef{};  // the device's own reference, never looked up
  double T = 0;
  std::string Label{};
  int Difficulte = 0;  // 1 easy, 2 medium, 3 hard
  int Boite = 0;
  std::string Statut{};
  int NbRevisions = 0;
  int DerniereSeance = 0;  // 0: never reviewed
  std::chrono::system_clock::time_point CreeLe{};

  bool operator==(const Carte&) const = default;
};

struct Entrainement {
  std::string ID{};
  std::string CompteID{};
  std::string Nom{};
  int TailleLot = 0;
  std::string Strategie{};
  int RatioRevision = 0;
  int NbSeances = 0;
  std::string Statut{};
  std::string PlaylistID{};  // empty when none
  std::chrono::system_clock::time_point CreeLe{};
};

struct SeanceEntrainement {
  std::string ID{};
  std::string EntrainementID{};
  int Numero = 0;
  std::string Statut{};  // "en_cours", "en_pause" or "terminee"
  int Position = 0;      // results posted in this session
  std::chrono::system_clock::time_point CommenceLe{};
};

struct LotCarte {
  std::string CarteID{};
  int Rang = 0;
  std::string Resultat{};  // empty while unanswered

  bool operator==(const LotCarte&) const = default;
};

// One entry of a device's card progress, already checked (box 1 to 4, a known status, a difficulty
// 1 to 3).
struct CarteImportee {
  std::string VideoRef{};
  double T = 0;
  std::string Label{};
  int Difficulte = 0;
  int Boite = 0;
  std::string Statut{};
  int NbRevisions = 0;
};

struct BilanImport {
  int Importees = 0;
  int MisesAJour = 0;
  int Inchangees = 0;
};

// A result as it was applied: the card after the step and the session's new position.
struct ResultatPose {
  Carte CarteMaj{};
  int Position = 0;
};

// The session was finished before the result could be applied.
inline const ErreurNommee ErrSeanceTerminee{"séance terminée"};

struct DepotEntrainements {
  virtual ~DepotEntrainements() = default;

  // Born in box 1, "en_cours", never reviewed; a difficulty of 0 becomes 2.
  virtual std::expected<Carte, Erreur> CreerCarte(const Contexte& ctx, const Carte& c) = 0;
  virtual std::expected<std::optional<Carte>, Erreur> CarteParID(const Contexte& ctx, const std::string& id) = 0;
  // Every status, oldest first.
  virtual std::expected<std::vector<Carte>, Erreur> CartesDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) = 0;
  // The same list a page at a time (liste_en_pages.hpp), as DepotVideos pages the videos.
  virtual std::expected<DebutDeListe<Carte>, Erreur> DebutCartesDuCompte(const Contexte& ctx,
                                                                         const std::string& compteID,
                                                                         const BornePage& b) = 0;
  virtual std::expected<std::vector<Carte>, Erreur> CartesParIDs(const Contexte& ctx,
                                                                 const std::vector<std::string>& ids,
                                                                 const BornePage& b) = 0;
  // Writes the box, status, review count, last session and label; an id without a card changes nothing.
  virtual std::expected<void, Erreur> MettreAJourCarte(const Contexte& ctx, const Carte& c) = 0;

  virtual std::expected<Entrainement, Erreur> CreerEntrainement(const Contexte& ctx, const Entrainement& e) = 0;
  virtual std::expected<std::optional<Entrainement>, Erreur> EntrainementParID(const Contexte& ctx,
                                                                              const std::string& id) = 0;
  // A page of the list below, by the identifiers its start gave.
  virtual std::expected<std::vector<Entrainement>, Erreur> EntrainementsParIDs(const Contexte& ctx,
                                                                               const std::vector<std::string>& ids,
                                                                               const BornePage& b) = 0;
  // Oldest first, as the cards: whole, or its start a page at a time (liste_en_pages.hpp).
  virtual std::expected<std::vector<Entrainement>, Erreur> EntrainementsDuCompte(const Contexte& ctx,
                                                                                const std::string& compteID) = 0;
  virtual std::expected<DebutDeListe<Entrainement>, Erreur> DebutEntrainementsDuCompte(const Contexte& ctx,
                                                                                       const std::string& compteID,
                                                                                       const BornePage& b) = 0;

  // The new count, raised in one atomic step: two sessions started at once get two numbers.
  virtual std::expected<int, Erreur> IncrementerSeances(const Contexte& ctx, const std::string& entrainementID) = 0;
  // Born "en_cours" at position 0 whatever the record says.
  virtual std::expected<SeanceEntrainement, Erreur> CreerSeance(const Contexte& ctx, const SeanceEntrainement& s) = 0;
  virtual std::expected<std::optional<SeanceEntrainement>, Erreur> SeanceParID(const Contexte& ctx,
                                                                              const std::string& id) = 0;
  // Lowest number first.
  virtual std::expected<std::vector<SeanceEntrainement>, Erreur> SeancesDeLEntrainement(
      const Contexte& ctx, const std::string& entrainementID) = 0;
  // Writes status and position as given; `fini` also stamps the end time. No session: no change.
  virtual std::expected<void, Erreur> MettreAJourSeance(const Contexte& ctx, const std::string& seanceID,
                                                        const std::string& statut, int position, bool fini) = 0;
  // The whole lot or nothing, ranks from 0 in list order.
  virtual std::expected<void, Erreur> RemplirLot(const Contexte& ctx, const std::string& seanceID,
                                                 const std::vector<std::string>& carteIDs) = 0;
  // By rank.
  virtual std::expected<std::vector<LotCarte>, Erreur> LotDeSeance(const Contexte& ctx,
                                                                   const std::string& seanceID) = 0;
  // A card outside the lot changes nothing.
  virtual std::expected<void, Erreur> EnregistrerResultat(const Contexte& ctx, const std::string& seanceID,
                                                          const std::string& carteID, const std::string& resultat) = 0;

  // The whole of one posted result at once, under the session's lock and the card's: the Leitner
  // step on the card as it stands, the lot's result, the position raised by one and the session
  // back "en_cours". Two results posted together both count. ErrSeanceTerminee when the session
  // was finished meanwhile.
  virtual std::expected<ResultatPose, Erreur> PoserResultatSeance(const Contexte& ctx, const std::string& seanceID,
                                                                  const std::string& carteID,
                                                                  const std::string& resultat) = 0;
  // Writes the status only (a pause or a finish), so that it never takes back a position a result
  // raised meanwhile; `fini` stamps the end time. The session as written, or absent.
  virtual std::expected<std::optional<SeanceEntrainement>, Erreur> MarquerSeance(const Contexte& ctx,
                                                                                const std::string& seanceID,
                                                                                const std::string& statut,
                                                                                bool fini) = 0;
  // Merges a device's checked progress into the account's cards in one transaction, the account's
  // cards locked meanwhile (PlanifierImport says how).
  virtual std::expected<BilanImport, Erreur> ImporterCartes(const Contexte& ctx, const std::string& compteID,
                                                            const std::vector<CarteImportee>& entrees) = 0;
};

// The identifiers of a new lot, in lot order, drawn from the account's cards (oldest first) by the
// training's strategy.
std::vector<std::string> RemplirLotSelon(const std::vector<Carte>& cartes, const Entrainement& e);

// The Leitner step of one result on a card, in the session numbered `numero`.
Carte AppliquerResultat(Carte c, std::string_view resultat, int numero);

// The passage a card stands for: its video reference and its time code to three decimals.
std::string ClePassage(std::string_view videoRef, double t);

// A known card after an entry of the same passage: the larger box and review count, "acquise"
// when the entry says so, the entry's label only when the card has none.
Carte FusionnerProgression(Carte connue, const CarteImportee& entree);

// What an import writes, worked out from the account's cards (oldest first) and the entries in
// list order: each entry merges over its passage as the entries before it left it, a passage new
// to the account becomes one card however many entries name it, and each entry counts as it
// would if sent alone.
struct PlanImport {
  std::vector<Carte> Creations{};   // in order of first appearance, with their box, status and reviews
  std::vector<Carte> MisesAJour{};  // known cards in their final state
  BilanImport Bilan{};
};
PlanImport PlanifierImport(const std::vector<Carte>& existantes, const std::vector<CarteImportee>& entrees,
                           const std::string& compteID);

}  // namespace solo
