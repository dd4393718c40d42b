// The teachers notebook's store operations, the same tests on the memory root and PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/solo/profs.hpp"
#include "internal/solo/qualification.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::ErrNomPris;
using solo::LienProf;
using solo::Prof;
using soutien::Sorte;

// Tests here work through the store and context set up by the base class, on two accounts made
// afresh before each test, so that what one notebook holds can be checked against the other. The
// helpers unwrap the store's results into plain values and record a failed call as a test failure.
// Creations are then read back by identifier, by account or through a video's sheet. The last test
// brings its own accounts and threads to run creations against one another.
class ContratProfs : public soutien::RacineDepot {
 protected:
  // The base goes first because NouveauCompte needs its store. A fatal assertion leaves just the
  // function it stands in, so a failure in the base has to be looked for here before the accounts
  // are created.
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // A refused creation is recorded as a non-fatal failure and gives back an empty Prof, so the
  // test runs on and its later checks may fail as well. Calls that drop the result still report
  // the refusal.
  Prof creer(const std::string& compte, const std::string& nom) {
    auto p = depot->CreerProf(ctx, {.CompteID = compte, .Nom = nom});
    EXPECT_TRUE(p) << nom << " : " << (p ? "" : p.error().Message());
    return p ? *p : Prof{};
  }
  // The store's order is kept as it comes, so comparing the result with a list checks the sorting
  // as well as the content.
  std::vector<std::string> noms(const std::string& compte) {
    std::vector<std::string> n;
    const std::vector<Prof> profs = depot->ProfsDuCompte(ctx, compte).value();
    for (const Prof& p : profs) { n.push_back(p.Nom); }
    return n;
  }
  std::string video(const std::string& compte) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "Cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }

  std::string ana{}, bea{};
};

TEST_P(ContratProfs, UneCreationSeRelitEtLeCarnetNeMontreQueLesProfsDuCompteDansLOrdreDesNoms) {
  const Prof bruno = creer(ana, "bruno");
  EXPECT_FALSE(bruno.ID.empty());
  EXPECT_EQ(bruno.CompteID, ana);
  EXPECT_NE(bruno.CreeLe, std::chrono::system_clock::time_point{});
  creer(ana, "Alice");
  creer(ana, "chloé");
  // "Aaron" sorts before "Alice", so it would head Ana's list if the accounts were mixed.
  creer(bea, "Aaron");
  EXPECT_EQ(noms(ana), (std::vector<std::string>{"Alice", "bruno", "chloé"}));
  EXPECT_EQ(noms(bea), (std::vector<std::string>{"Aaron"}));

  auto lu = depot->ProfParID(ctx, bruno.ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->Nom, "bruno");
  EXPECT_EQ(lu->CompteID, ana);
  EXPECT_EQ(lu->CreeLe, bruno.CreeLe);
  // An unknown identifier is a successful read that holds nothing, not an error: value() opens the
  // result, and the check is on the optional inside.
  EXPECT_FALSE(depot->ProfParID(ctx, NouvelUUID()).value());
}

TEST_P(ContratProfs, UnNomQuiNeDiffereQueParLaCasseLesAccentsOuLesEspacesEstDejaPris) {
  creer(ana, "Élodie Martin");
  // Besides the exact repeat, the spellings vary case, accents, the number and kind of inner
  // spaces, and outer spaces. "ELODIE MARTIN" changes case and accent at once.
  for (std::string_view nom : {"Élodie Martin", "élodie martin", "ELODIE MARTIN", "Elodie   Martin", "elodie\tmartin",
                                 " Élodie Martin "}) {
    auto p = depot->CreerProf(ctx, {.CompteID = ana, .Nom = std::string(nom)});
    ASSERT_FALSE(p) << nom;
    EXPECT_TRUE(p.error().est(ErrNomPris)) << nom << " : " << p.error().Message();
  }
  // The six refusals left nothing behind, and the first spelling is still the one shown.
  EXPECT_EQ(noms(ana), (std::vector<std::string>{"Élodie Martin"}));
  // Another account's notebook is its own.
  creer(bea, "elodie martin");
  // A letter outside the accent table is another name.
  creer(ana, "Ełodie Martin");
  EXPECT_EQ(noms(ana).size(), 2u);
}

TEST_P(ContratProfs, UnRenommageGardeSaCleOuRefuseCelleDUnAutreProf) {
  const Prof a = creer(ana, "Jose");
  const Prof b = creer(ana, "Maria");
  const Prof autre = creer(bea, "Lucia");
  // Its own key under another spelling.
  ASSERT_TRUE(depot->RenommerProf(ctx, a.ID, "JOSÉ"));
  // "Jose" and "JOSÉ" share one key, so the uniqueness check has to leave out the teacher being
  // renamed, while the displayed name does change.
  EXPECT_EQ(depot->ProfParID(ctx, a.ID).value()->Nom, "JOSÉ");
  auto pris = depot->RenommerProf(ctx, a.ID, "maría");
  ASSERT_FALSE(pris);
  EXPECT_TRUE(pris.error().est(ErrNomPris)) << pris.error().Message();
  EXPECT_EQ(depot->ProfParID(ctx, a.ID).value()->Nom, "JOSÉ");
  // Only the teacher's own account counts.
  ASSERT_TRUE(depot->RenommerProf(ctx, b.ID, "Lucia"));
  EXPECT_EQ(depot->ProfParID(ctx, autre.ID).value()->Nom, "Lucia");
  // No teacher: nothing changes, no error.
  EXPECT_TRUE(depot->RenommerProf(ctx, NouvelUUID(), "Maria"));
  // Maria had already become Lucia when the unknown teacher was renamed to "Maria", so that name
  // was free and the call could not meet a duplicate.
  EXPECT_EQ(noms(ana), (std::vector<std::string>{"JOSÉ", "Lucia"}));
}

TEST_P(ContratProfs, LesLiensSeRemplacentEnEntierDansLOrdreDonne) {
  const Prof a = creer(ana, "A");
  const Prof b = creer(ana, "B");
  const Prof c = creer(bea, "C");
  ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, a.ID,
                                        {{.Plateforme = "youtube", .URL = "https://youtube.com/@a"},
                                         {.Plateforme = "instagram", .URL = "https://instagram.com/a"}}));
  ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, b.ID, {{.Plateforme = "site", .URL = "https://b.fr"}}));
  ASSERT_TRUE(depot->RemplacerLiensProf(ctx, bea, c.ID, {{.Plateforme = "site", .URL = "https://c.fr"}}));
  // The result maps a teacher's identifier to its links. Ana's account gives two entries, for A
  // and B; C belongs to Béa and stays out.
  auto premier = depot->LiensDesProfsDuCompte(ctx, ana).value();
  ASSERT_EQ(premier.size(), 2u);
  // This reference points into premier, which lives until the end of the test, so the old
  // identifier can still be compared after the store has replaced the links.
  const std::vector<LienProf>& la = premier.at(a.ID);
  ASSERT_EQ(la.size(), 2u);
  EXPECT_EQ(la[0].Plateforme, "youtube");
  EXPECT_EQ(la[0].Rang, 0);
  EXPECT_EQ(la[0].ProfID, a.ID);
  EXPECT_EQ(la[1].URL, "https://instagram.com/a");
  EXPECT_EQ(la[1].Rang, 1);

  // A new list replaces the old one whole, with new identifiers; an empty one leaves no entry.
  ASSERT_TRUE(
      depot->RemplacerLiensProf(ctx, ana, a.ID, {{.Plateforme = "instagram", .URL = "https://instagram.com/a"}}));
  ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, b.ID, {}));
  auto second = depot->LiensDesProfsDuCompte(ctx, ana).value();
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(second.at(a.ID).size(), 1u);
  // The Instagram link had rank 1 in the first list; alone in the new one it takes rank 0, because
  // ranks follow the position in the list given.
  EXPECT_EQ(second.at(a.ID)[0].Rang, 0);
  EXPECT_NE(second.at(a.ID)[0].ID, la[1].ID);
  EXPECT_EQ(depot->LiensDesProfsDuCompte(ctx, bea).value().size(), 1u);
}

TEST_P(ContratProfs, SupprimerUnProfLeRetireDesFichesEtEmporteSesLiens) {
  const Prof a = creer(ana, "A");
  const Prof b = creer(ana, "B");
  const std::string v = video(ana);
  ASSERT_TRUE(depot->RemplacerQualification(ctx, {.VideoID = v, .CompteID = ana, .Niveau = "avance",
                                                  .ProfIDs = {a.ID, b.ID}}));
  ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, a.ID, {{.Plateforme = "site", .URL = "https://a.fr"}}));
  // The sheet's time is read before the deletion, to show below that removing a teacher does not
  // count as an edit of the sheet.
  const auto avant = depot->QualificationDeVideo(ctx, v).value()->MajLe;

  ASSERT_TRUE(depot->SupprimerProf(ctx, a.ID));
  EXPECT_FALSE(depot->ProfParID(ctx, a.ID).value());
  EXPECT_TRUE(depot->LiensDesProfsDuCompte(ctx, ana).value().empty());
  auto fiche = depot->QualificationDeVideo(ctx, v).value();
  ASSERT_TRUE(fiche);  // the sheet stays, unchanged but for the teacher
  EXPECT_EQ(fiche->ProfIDs, std::vector<std::string>{b.ID});
  EXPECT_EQ(fiche->Niveau, "avance");
  EXPECT_EQ(fiche->MajLe, avant);
  auto profs = depot->ProfsDeVideo(ctx, v).value();
  ASSERT_EQ(profs.size(), 1u);
  EXPECT_EQ(profs[0].ID, b.ID);
  // A name freed by a deletion can be taken again; an unknown teacher is no error.
  creer(ana, "a");
  EXPECT_TRUE(depot->SupprimerProf(ctx, NouvelUUID()));
}

// Real threads on one store: the check and the insertion of a creation are one step.
TEST_P(ContratProfs, DesCreationsConcurrentesDUnMemeNomDonnentUnSeulProf) {
  const std::vector<std::string> graphies{"Élodie", "elodie", "ELODIE", " Elodie ", "élodie", "Elodie",
                                          "ÉLODIE", "elodie "};
  for (int tour = 0; tour < 3; ++tour) {
    const std::string compte = NouveauCompte("c" + std::to_string(tour) + "@exemple.fr");
    // The count must equal the number of threads: with one fewer arrival they would all wait
    // forever. Releasing them together makes the creations overlap.
    std::latch depart(static_cast<std::ptrdiff_t>(graphies.size()));
    std::atomic<int> crees{0}, pris{0}, autres{0};
    std::vector<std::thread> fils;
    for (const std::string& nom : graphies) {
      // The name is copied into the thread, while the counters, latch and account are taken by
      // reference. That holds because the threads are joined before the round ends and destroys
      // them.
      fils.emplace_back([&, nom] {
        Contexte c;
        depart.arrive_and_wait();
        auto p = depot->CreerProf(c, {.CompteID = compte, .Nom = std::string(nom)});
        if (p) {
          ++crees;
        } else if (p.error().est(ErrNomPris)) {
          ++pris;
        } else {
          ++autres;
        }
      });
    }
    for (std::thread& f : fils) { f.join(); }
    EXPECT_EQ(crees.load(), 1) << "tour " << tour;
    // Eight spellings share one key, so one creation wins and the other seven must get ErrNomPris.
    // An error of another kind, such as a raw database conflict, would land in autres.
    EXPECT_EQ(pris.load(), static_cast<int>(graphies.size()) - 1) << "tour " << tour;
    EXPECT_EQ(autres.load(), 0) << "tour " << tour;
    EXPECT_EQ(noms(compte).size(), 1u) << "tour " << tour;
  }
}

// Every test above runs once for each of the two values, and NomDeSorte supplies the part of the
// test name that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Racines, ContratProfs, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
