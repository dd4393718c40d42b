// Composed sessions on both stores: what each operation stores and reads back, the list order, the
// cursor kept within the passages by every write, and two replacements racing on real threads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/socle/microseconde.hpp"
#include "internal/solo/seances.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::PassageCompose;
using solo::SeanceComposee;
using soutien::Sorte;
using namespace std::chrono_literals;

// Exercises creation, update, replacement of passages, listing and deletion of composed sessions
// through one depot, whose store is picked by the Sorte parameter. The tests write through depot
// and then read back with separate calls, so the checks bear on what was stored. Replacing
// passages and updating a session both touch the cursor, and much of the code is about the two
// staying in agreement. Two accounts exist before each test, so that ownership and the limits of a
// list can be checked.
class ContratSeances : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this test the
    // accounts would be created on a depot that may not be ready.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // A failed creation is recorded as a test failure and an empty session is returned, so the
  // caller goes on without reading an absent result.
  SeanceComposee seance(const std::string& compte, std::string nom = "lundi") {
    auto s = depot->CreerSeanceComposee(ctx, {.CompteID = compte, .Nom = std::move(nom)});
    EXPECT_TRUE(s) << (s ? "" : s.error().Message());
    return s ? *s : SeanceComposee{};
  }
  // Ordre follows the index and the reference is the prefix plus the index, so liste("b", 2) gives
  // "b0" and "b1" and the prefix tells which list was stored. With n at 0 the list is empty.
  static std::vector<PassageCompose> liste(std::string_view prefixe, int n) {
    std::vector<PassageCompose> passages;
    for (int i = 0; i < n; ++i) {
      passages.push_back({.VideoRef = std::string(prefixe) + std::to_string(i), .VideoTitre = "cours", .Ordre = i});
    }
    return passages;
  }
  std::vector<std::string> refs(const std::string& seance) {
    std::vector<std::string> r;
    // Held in a local because value() is taken from a temporary result; looping on it directly
    // could iterate over a vector already destroyed.
    const std::vector<PassageCompose> passages = depot->PassagesDeSeanceComposee(ctx, seance).value();
    for (const PassageCompose& p : passages) { r.push_back(p.VideoRef); }
    return r;
  }
  // The first value() unwraps the result of the call, the second the session itself. An absent
  // session therefore throws and fails the test instead of passing as an empty one.
  SeanceComposee relue(const std::string& id) { return depot->SeanceComposeeParID(ctx, id).value().value(); }

  std::string ana{}, bea{};
};

TEST_P(ContratSeances, CreeeEcriteEtSupprimeeAvecSesPassages) {
  const SeanceComposee s = seance(ana);
  EXPECT_FALSE(s.ID.empty());
  EXPECT_EQ(s.Statut, "brouillon");
  EXPECT_EQ(s.Curseur, 0);
  EXPECT_FALSE(s.DerniereSeanceLe);
  EXPECT_EQ(relue(s.ID).Nom, "lundi");
  // An account's identifier names no session: the call succeeds and holds nothing. Had it been an
  // error, value() would have thrown.
  EXPECT_FALSE(depot->SeanceComposeeParID(ctx, ana).value());
  EXPECT_TRUE(depot->PassagesDeSeanceComposee(ctx, s.ID).value().empty());

  // The first passage fills the fields a caller can set, with a leading space in its reference to
  // show that the store does not trim. The second leaves most at their defaults.
  const std::vector<PassageCompose> passages{
      {.VideoRef = " v1", .VideoTitre = "Cours 1", .TDebut = 1.5, .TFin = 9.25, .Label = "tour", .EnLigne = true,
       .Intention = "épaules", .Ordre = 0},
      {.VideoRef = "v2", .VideoTitre = "", .Ordre = 1}};
  ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s.ID, passages));
  auto lus = depot->PassagesDeSeanceComposee(ctx, s.ID).value();
  ASSERT_EQ(lus.size(), 2u);
  EXPECT_FALSE(lus[0].ID.empty());
  EXPECT_EQ(lus[0].SeanceID, s.ID);
  EXPECT_EQ(lus[0].VideoRef, " v1");
  EXPECT_EQ(lus[0].VideoTitre, "Cours 1");
  EXPECT_EQ(lus[0].TDebut, 1.5);
  EXPECT_EQ(lus[0].TFin, 9.25);
  EXPECT_EQ(lus[0].Label, "tour");
  EXPECT_TRUE(lus[0].EnLigne);
  EXPECT_EQ(lus[0].Intention, "épaules");
  EXPECT_EQ(lus[1].Label, "");  // NULL on PostgreSQL, empty text when read
  EXPECT_EQ(lus[1].Intention, "");
  EXPECT_FALSE(lus[1].EnLigne);
  EXPECT_EQ(lus[1].Ordre, 1);

  SeanceComposee maj = s;
  maj.Nom = "mardi";
  maj.Statut = "terminee";
  // Two passages are stored, so 1 is the last position the cursor may take and 2, tried further
  // down, is already outside.
  maj.Curseur = 1;
  maj.DerniereSeanceLe = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 8h;
  // The owner is changed on purpose: the update succeeds, yet the session read back still belongs
  // to ana.
  maj.CompteID = bea;
  ASSERT_TRUE(depot->MajSeanceComposee(ctx, maj));
  const SeanceComposee apres = relue(s.ID);
  EXPECT_EQ(apres.Nom, "mardi");
  EXPECT_EQ(apres.Statut, "terminee");
  EXPECT_EQ(apres.Curseur, 1);
  EXPECT_EQ(apres.DerniereSeanceLe, maj.DerniereSeanceLe);
  EXPECT_EQ(apres.CompteID, ana);
  EXPECT_EQ(apres.CreeLe, s.CreeLe);
  // A cursor outside the passages is refused by the write itself, and nothing is written.
  maj.Curseur = 2;
  // A new name travels with the bad cursor, so a write that applied some of the fields before
  // refusing would show.
  maj.Nom = "refusee";
  auto refus = depot->MajSeanceComposee(ctx, maj);
  ASSERT_FALSE(refus);
  EXPECT_TRUE(refus.error().est(solo::ErrCurseurHorsListe));
  EXPECT_EQ(relue(s.ID).Nom, "mardi");
  // The cursor is still 2 but the ID names no session: the update succeeds without effect, so the
  // cursor is judged against an existing session only.
  maj.ID = ana;
  EXPECT_TRUE(depot->MajSeanceComposee(ctx, maj));

  ASSERT_TRUE(depot->SupprimerSeanceComposee(ctx, s.ID));
  EXPECT_FALSE(depot->SeanceComposeeParID(ctx, s.ID).value());
  EXPECT_TRUE(depot->PassagesDeSeanceComposee(ctx, s.ID).value().empty());
}

TEST_P(ContratSeances, LesInstantsSeRelisentAuMicrosecondeSurLesDeuxRacines) {
  const SeanceComposee s = seance(ana);
  SeanceComposee maj = s;
  // 1234567 ns is 1234 µs and 567 ns, so the instant has digits finer than a microsecond for the
  // stores to drop.
  const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 8h + 1234567ns;
  // The clock's own duration can be coarser than nanoseconds, depending on the standard library,
  // and such a conversion has to be asked for explicitly.
  maj.DerniereSeanceLe = std::chrono::time_point_cast<std::chrono::system_clock::duration>(instant);
  ASSERT_TRUE(depot->MajSeanceComposee(ctx, maj));
  const SeanceComposee lue = depot->SeanceComposeeParID(ctx, s.ID).value().value();
  EXPECT_EQ(lue.DerniereSeanceLe, AuMicroseconde(*maj.DerniereSeanceLe));
  // An instant equal to its own reduction carries nothing finer than a microsecond; the creation
  // date is set by the store, so no expected value can be written here.
  EXPECT_EQ(lue.CreeLe, AuMicroseconde(lue.CreeLe));
}

TEST_P(ContratSeances, LaListeVaDuDernierJoueOuCreeAuPlusAncien) {
  const SeanceComposee a = seance(ana, "a"), b = seance(ana, "b"), c = seance(ana, "c");
  seance(bea);
  SeanceComposee jouee = a;
  jouee.DerniereSeanceLe = std::chrono::system_clock::now() + 1h;
  ASSERT_TRUE(depot->MajSeanceComposee(ctx, jouee));
  // c is the last created but was last played in 2020, which puts it at the end: a play date
  // replaces the creation date, even when it is older. b, not played, is placed by its creation.
  SeanceComposee ancienne = c;
  ancienne.DerniereSeanceLe = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
  ASSERT_TRUE(depot->MajSeanceComposee(ctx, ancienne));
  std::vector<std::string> noms;
  const std::vector<SeanceComposee> seances = depot->SeancesComposeesDuCompte(ctx, ana).value();
  for (const SeanceComposee& s : seances) { noms.push_back(s.Nom); }
  EXPECT_EQ(noms, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(depot->SeancesComposeesDuCompte(ctx, NouveauCompte("cleo@exemple.fr")).value().empty());
}

TEST_P(ContratSeances, UnRemplacementRameneLeCurseurQuiSortDeLaListe) {
  struct Cas {
    int curseur, n, apres;
  };
  // Cursor 4 with 4 new passages (positions 0 to 3) goes back to 0, not to the last position,
  // while with 5 it stays. An empty list gives 0.
  for (const Cas& c : std::vector<Cas>{{4, 4, 0}, {4, 5, 4}, {3, 0, 0}, {0, 0, 0}, {1, 2, 1}}) {
    const SeanceComposee s = seance(ana);
    // Six passages make each starting cursor of the table, 4 at most, acceptable to the update
    // that follows.
    ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s.ID, liste("v", 6)));
    SeanceComposee maj = s;
    maj.Curseur = c.curseur;
    ASSERT_TRUE(depot->MajSeanceComposee(ctx, maj));
    ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s.ID, liste("w", c.n)));
    EXPECT_EQ(relue(s.ID).Curseur, c.apres) << c.curseur << " " << c.n;
    EXPECT_EQ(refs(s.ID).size(), static_cast<std::size_t>(c.n));
  }
}

// Released together, round after round: one of the two lists stays whole, and the cursor within it.
TEST_P(ContratSeances, DeuxRemplacementsSimultanesLaissentUneListeEtUnCurseurDedans) {
  const SeanceComposee s = seance(ana);
  const std::vector<PassageCompose> a = liste("a", 6), b = liste("b", 2);
  for (int tour = 0; tour < 20; ++tour) {
    ASSERT_TRUE(depot->RemplacerPassagesComposes(ctx, s.ID, liste("avant", 5)));
    SeanceComposee maj = relue(s.ID);
    // Cursor 4 fits the five passages in place and the six of a, but not the two of b. A
    // replacement that judged it against an outdated count could leave 4 beside two passages.
    maj.Curseur = 4;
    ASSERT_TRUE(depot->MajSeanceComposee(ctx, maj));
    // Each thread writes its own flag, and the lambdas refer to variables of this round, so both
    // threads must have finished when LancerEnsemble returns.
    bool ok1 = false, ok2 = false;
    soutien::LancerEnsemble(
        {[&](const Contexte& c) { ok1 = depot->RemplacerPassagesComposes(c, s.ID, a).has_value(); },
         [&](const Contexte& c) { ok2 = depot->RemplacerPassagesComposes(c, s.ID, b).has_value(); }});
    ASSERT_TRUE(ok1 && ok2);
    const std::vector<std::string> lus = refs(s.ID);
    // A mix such as "a0", "b1", or the eight references together, matches neither list and fails.
    ASSERT_TRUE(lus == (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a5"}) ||
                lus == (std::vector<std::string>{"b0", "b1"}))
        << "tour " << tour << " : " << lus.size() << " passages";
    EXPECT_TRUE(solo::CurseurDansLaListe(relue(s.ID).Curseur, lus.size())) << "tour " << tour;
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratSeances, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
