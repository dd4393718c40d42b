// The Leitner step, the passage key and the import plan, without a store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/solo/entrainements.hpp"

namespace {

using solo::Carte;
using solo::CarteImportee;

// The rows cover the three results. "je_lai" moves up one box, "presque" leaves the card in its
// box, and "pas_encore" sends it back to box 1. The status changes only on reaching box 4: {3,
// "en_cours", "je_lai"} gives box 4 and "acquise", while {2, "en_cours", "je_lai"} gives box 3 and
// is still "en_cours".
TEST(PasDeLeitner, ChaqueBoiteEtChaqueResultat) {
  struct Cas {
    int boite;
    std::string statut, resultat;
    int boiteApres;
    std::string statutApres;
  };
  for (const Cas& c : std::vector<Cas>{
           {1, "en_cours", "je_lai", 2, "en_cours"},
           {2, "en_cours", "je_lai", 3, "en_cours"},
           {3, "en_cours", "je_lai", 4, "acquise"},
           {4, "acquise", "je_lai", 5, "acquise"},
           {1, "en_cours", "presque", 1, "en_cours"},
           {3, "en_cours", "presque", 3, "en_cours"},
           {4, "acquise", "presque", 4, "acquise"},
           {1, "en_cours", "pas_encore", 1, "en_cours"},
           {3, "en_cours", "pas_encore", 1, "en_cours"},
           // Nothing turns an acquired card back, even in box 1.
           {5, "acquise", "pas_encore", 1, "acquise"},
           // Imported states move the same way.
           {3, "en_pause", "je_lai", 4, "acquise"},
           {2, "archivee", "pas_encore", 1, "archivee"},
           // The column's limit: the box stays there instead of overflowing it.
           {solo::boiteMax - 1, "acquise", "je_lai", solo::boiteMax, "acquise"},
           {solo::boiteMax, "acquise", "je_lai", solo::boiteMax, "acquise"},
       }) {
    // The starting count 6 and session 2 differ from the 7 and 9 expected below, so a step that
    // returned the card untouched would fail even on rows where box and status stay put, such as
    // "presque" from box 3.
    const Carte avant{.ID = "c", .Difficulte = 3, .Boite = c.boite, .Statut = c.statut, .NbRevisions = 6,
                      .DerniereSeance = 2};
    const Carte apres = solo::AppliquerResultat(avant, c.resultat, 9);
    // The checks below don't stop the loop, so each failure carries its row, for example "3
    // en_cours je_lai".
    const std::string trace = std::to_string(c.boite) + " " + c.statut + " " + c.resultat;
    EXPECT_EQ(apres.Boite, c.boiteApres) << trace;
    EXPECT_EQ(apres.Statut, c.statutApres) << trace;
    // Whatever the result: one more review, in this session.
    EXPECT_EQ(apres.NbRevisions, 7) << trace;
    EXPECT_EQ(apres.DerniereSeance, 9) << trace;
    // The difficulty belongs to the card and not to the review, so no result may change it.
    EXPECT_EQ(apres.Difficulte, 3) << trace;
  }
}

// The key is the video reference, a bar, then the time with three decimals. The pair 12.0004 and
// 12.0006 tells rounding from truncation: cut off, both would end in 12.000, but the second must
// become 12.001.
TEST(ClePassage, LeTempsATroisDecimalesArrondies) {
  EXPECT_EQ(solo::ClePassage("vid", 12.0004), solo::ClePassage("vid", 12.0));
  EXPECT_EQ(solo::ClePassage("vid", 12.0004), "vid|12.000");
  EXPECT_NE(solo::ClePassage("vid", 12.0004), solo::ClePassage("vid", 12.0006));
  EXPECT_EQ(solo::ClePassage("vid", 12.0006), "vid|12.001");
  // An empty reference and a negative time still give a key, and the sign is kept.
  EXPECT_EQ(solo::ClePassage("", -3.5), "|-3.500");
  // A reference may hold the separator itself. Here the keys are "a|1.000|2.000" and "a|1.000", so
  // the two passages stay apart.
  EXPECT_NE(solo::ClePassage("a|1.000", 2), solo::ClePassage("a", 1));
}

// The import plan: each entry merges over what the ones before it left, one card per passage.
TEST(PlanImport, LesEntreesSAppliquentDansLOrdreUneCarteParPassage) {
  // The list is const and shared by the rows, so each plan starts from these same two cards. The
  // first has no label and is not acquired; the second has a label and is already acquired.
  const std::vector<Carte> existantes{
      {.ID = "k1", .CompteID = "ana", .VideoRef = "v", .T = 7, .Label = "", .Difficulte = 3, .Boite = 2,
       .Statut = "en_cours", .NbRevisions = 3, .DerniereSeance = 4},
      {.ID = "k2", .CompteID = "ana", .VideoRef = "w", .T = 1, .Label = "garde", .Difficulte = 2, .Boite = 1,
       .Statut = "acquise", .NbRevisions = 0},
  };
  // The three numbers count entries, while the two lists hold cards. They can differ: in "nouvelle
  // deux fois" the second entry counts as an update, yet majs is empty because it was merged into
  // a card that is still to be created.
  struct Cas {
    std::string nom;
    std::vector<CarteImportee> entrees;
    int importees, misesAJour, inchangees;
    std::vector<Carte> creations, majs;
  };
  const CarteImportee nouvelle{.VideoRef = "n", .T = 2, .Label = "x", .Difficulte = 2, .Boite = 3,
                               .Statut = "en_pause", .NbRevisions = 2};
  // A created card takes the account given to the planner. It has no ID and no last session, since
  // the plan sets neither.
  const Carte creee{.CompteID = "ana", .VideoRef = "n", .T = 2, .Label = "x", .Difficulte = 2, .Boite = 3,
                    .Statut = "en_pause", .NbRevisions = 2};
  Carte k1 = existantes[0];
  // Only the four fields a merge may change are parameters. The ID, the account, the difficulty
  // and the last session come from the known card, so an import that overwrote them would fail the
  // comparison.
  auto k1Avec = [&](int boite, int revisions, std::string statut, std::string label) {
    Carte c = k1;
    c.Boite = boite;
    c.NbRevisions = revisions;
    c.Statut = std::move(statut);
    c.Label = std::move(label);
    return c;
  };
  // In "connue", 7.0001 rounds to the key of the card at 7. The box is the larger of 2 and 1, the
  // reviews the larger of 3 and 5, "archivee" is ignored and the difficulty stays 3 although the
  // entry says 1.
  for (const Cas& c : std::vector<Cas>{
           {"vide", {}, 0, 0, 0, {}, {}},
           {"nouvelle", {nouvelle}, 1, 0, 0, {creee}, {}},
           // The box and the reviews keep the larger, the status only ever turns "acquise".
           {"connue",
            {{.VideoRef = "v", .T = 7.0001, .Difficulte = 1, .Boite = 1, .Statut = "archivee", .NbRevisions = 5}},
            0,
            1,
            0,
            {},
            {k1Avec(2, 5, "en_cours", "")}},
           {"inchangee",
            {{.VideoRef = "v", .T = 7, .Difficulte = 2, .Boite = 2, .Statut = "en_pause", .NbRevisions = 3}},
            0,
            0,
            1,
            {},
            {}},
           // A label fills an empty one, never replaces a known one.
           {"label",
            {{.VideoRef = "v", .T = 7, .Label = "tour", .Difficulte = 2, .Boite = 1, .Statut = "en_cours"},
             {.VideoRef = "w", .T = 1, .Label = "autre", .Difficulte = 2, .Boite = 1, .Statut = "en_cours"}},
            0,
            1,
            1,
            {},
            {k1Avec(2, 3, "en_cours", "tour")}},
           // Box 4 then box 2 on one known passage: the second entry finds box 4 already there.
           {"connue deux fois",
            {{.VideoRef = "v", .T = 7, .Difficulte = 2, .Boite = 4, .Statut = "acquise"},
             {.VideoRef = "v", .T = 7, .Difficulte = 2, .Boite = 2, .Statut = "en_cours"}},
            0,
            1,
            1,
            {},
            {k1Avec(4, 3, "acquise", "")}},
           // A new passage twice: one card, the second entry merged over the first.
           {"nouvelle deux fois",
            {nouvelle,
             {.VideoRef = "n",
             .T = 2.0004,
             .Label = "y",
             .Difficulte = 3,
             .Boite = 4,
             .Statut = "acquise",
             .NbRevisions = 1}},
            1,
            1,
            0,
            {[&] {
              // The time 2.0004 has the same key as 2. Box 4 beats 3 and the status turns
              // "acquise"; the reviews stay at 2 against 1, and the first entry's label, time and
              // difficulty remain.
              Carte x = creee;
              x.Boite = 4;
              x.Statut = "acquise";
              return x;
            }()},
            {}},
           {"nouvelle deux fois a l identique", {nouvelle, nouvelle}, 1, 0, 1, {creee}, {}},
       }) {
    const solo::PlanImport plan = solo::PlanifierImport(existantes, c.entrees, "ana");
    EXPECT_EQ(plan.Bilan.Importees, c.importees) << c.nom;
    EXPECT_EQ(plan.Bilan.MisesAJour, c.misesAJour) << c.nom;
    EXPECT_EQ(plan.Bilan.Inchangees, c.inchangees) << c.nom;
    // Whole lists are compared, so an extra card or another order fails too.
    EXPECT_EQ(plan.Creations, c.creations) << c.nom;
    EXPECT_EQ(plan.MisesAJour, c.majs) << c.nom;
  }
}

// The two cards differ only in their ID, so their position decides: the later one in the list gets
// the merge and the earlier one is left out of the plan.
TEST(PlanImport, DeuxCartesConnuesDUnPassageLaPlusRecenteRecoitLaFusion) {
  const std::vector<Carte> existantes{
      {.ID = "ancienne", .VideoRef = "v", .T = 1, .Difficulte = 2, .Boite = 1, .Statut = "en_cours"},
      {.ID = "recente", .VideoRef = "v", .T = 1, .Difficulte = 2, .Boite = 1, .Statut = "en_cours"},
  };
  const solo::PlanImport plan = solo::PlanifierImport(
      existantes, {{.VideoRef = "v", .T = 1, .Difficulte = 2, .Boite = 3, .Statut = "en_cours"}}, "ana");
  // This check must stop the test, because the next lines read element 0.
  ASSERT_EQ(plan.MisesAJour.size(), 1u);
  EXPECT_EQ(plan.MisesAJour[0].ID, "recente");
  EXPECT_EQ(plan.MisesAJour[0].Boite, 3);
}

}  // namespace
