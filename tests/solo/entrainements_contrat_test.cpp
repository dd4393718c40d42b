// Cards, trainings, training sessions and their lots on both stores: what each operation stores
// and reads back, the lot of each strategy on one set of cards, and the operations that must hold
// under concurrent calls on real threads (session numbers, results on one session, the list read
// beside the account's writes).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/solo/entrainements.hpp"
#include "tests/support/ensemble.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using solo::Carte;
using solo::Entrainement;
using solo::LotCarte;
using solo::SeanceEntrainement;
using soutien::Sorte;

// Checks that the memory and PostgreSQL stores behave alike for cards, trainings and sessions, by
// writing through the shared depot and reading back. The usual path is to create cards and a
// training, take a number with IncrementerSeances, open the session with it, fill its lot, then
// post results that move the card and the session together. The helpers cover the first steps, and
// each test starts with the accounts of Ana and Béa. The concurrent tests have each thread write
// to a slot of its own, and check the outcome after LancerEnsemble.
class ContratEntrainements : public soutien::RacineDepot {
 protected:
  // The base set-up comes first because the accounts are created in the store it prepares.
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal failure in the base only leaves the base's own function. Without this test the
    // accounts would be created on a store that is not ready.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // Called with its defaults, this gives several cards the same video and the same time. They
  // remain separate cards: creation does not merge them, unlike an import. On failure the check is
  // recorded and a blank card is returned.
  Carte carte(const std::string& compte, int difficulte = 2, std::string ref = "vid", double t = 1) {
    auto c = depot->CreerCarte(ctx, {.CompteID = compte, .VideoRef = std::move(ref), .T = t, .Difficulte = difficulte});
    EXPECT_TRUE(c) << (c ? "" : c.error().Message());
    return c ? *c : Carte{};
  }
  Entrainement entrainement(const std::string& compte, int taille = 5, std::string strategie = "mix", int ratio = 80) {
    auto e = depot->CreerEntrainement(
        ctx, {.CompteID = compte, .Nom = "tours", .TailleLot = taille, .Strategie = std::move(strategie),
              .RatioRevision = ratio});
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    return e ? *e : Entrainement{};
  }
  // The number must be taken before the session is created, since the session is stored with it.
  // If taking it fails, the failure is recorded and 0 is used.
  SeanceEntrainement seance(const Entrainement& e) {
    auto n = depot->IncrementerSeances(ctx, e.ID);
    EXPECT_TRUE(n);
    auto s = depot->CreerSeance(ctx, {.EntrainementID = e.ID, .Numero = n.value_or(0)});
    EXPECT_TRUE(s) << (s ? "" : s.error().Message());
    return s ? *s : SeanceEntrainement{};
  }
  // The first value() unwraps the outcome of the call, the second the card that may be absent.
  // Meant for cards known to exist.
  Carte relue(const std::string& id) { return depot->CarteParID(ctx, id).value().value(); }

  std::string ana{}, bea{};
};

TEST_P(ContratEntrainements, UneCarteNaitEnBoiteUnEtSeulsCinqChampsChangentEnsuite) {
  // The box, the status and the number of reviews given here are ignored: a new card starts at box
  // 1, "en_cours", with no review. A negative time is kept, and a difficulty left out is read as
  // 2.
  auto c = depot->CreerCarte(ctx, {.CompteID = ana, .T = -2.5, .Boite = 7, .Statut = "acquise", .NbRevisions = 9});
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->ID.empty());
  EXPECT_EQ(c->VideoRef, "");
  EXPECT_EQ(c->Label, "");
  EXPECT_EQ(c->T, -2.5);
  EXPECT_EQ(c->Difficulte, 2);
  EXPECT_EQ(c->Boite, 1);
  EXPECT_EQ(c->Statut, "en_cours");
  EXPECT_EQ(c->NbRevisions, 0);
  EXPECT_EQ(c->DerniereSeance, 0);
  EXPECT_EQ(relue(c->ID), *c);

  // Seven fields are changed on the copy, but two of them, the video and the difficulty, are not
  // the update's to write.
  Carte maj = *c;
  maj.Boite = solo::boiteMax;
  maj.Statut = "acquise";
  maj.NbRevisions = 4;
  maj.DerniereSeance = 3;
  maj.Label = "tour";
  maj.VideoRef = "ignoree";
  maj.Difficulte = 3;
  ASSERT_TRUE(depot->MettreAJourCarte(ctx, maj));
  // Expects the five written fields as sent, with the video and the difficulty put back to their
  // values at creation.
  Carte attendue = maj;
  attendue.VideoRef = "";
  attendue.Difficulte = 2;
  EXPECT_EQ(relue(c->ID), attendue);
  // Back to empty: NULL on PostgreSQL, read as empty text and 0.
  maj.Label = "";
  maj.DerniereSeance = 0;
  ASSERT_TRUE(depot->MettreAJourCarte(ctx, maj));
  EXPECT_EQ(relue(c->ID).Label, "");
  EXPECT_EQ(relue(c->ID).DerniereSeance, 0);

  // Updating an unknown card succeeds and creates nothing, so a caller can't detect a missing card
  // from this call.
  Carte fantome = maj;
  fantome.ID = "0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d";
  EXPECT_TRUE(depot->MettreAJourCarte(ctx, fantome));
  EXPECT_FALSE(depot->CarteParID(ctx, fantome.ID).value());
}

TEST_P(ContratEntrainements, LesListesDuCompteVontDeLaPlusAncienne) {
  // The declarators are evaluated from left to right, so this also fixes the age of the cards that
  // the list order is checked against.
  const Carte a = carte(ana), b = carte(ana, 3), autre = carte(bea);
  // An empty video and a time of 0 are compared as a whole card further down, to show that both
  // come back as written.
  const Carte c = carte(ana, 1, "", 0);
  auto cartes = depot->CartesDuCompte(ctx, ana).value();
  ASSERT_EQ(cartes.size(), 3u);
  EXPECT_EQ(cartes[0].ID, a.ID);
  EXPECT_EQ(cartes[1].ID, b.ID);
  EXPECT_EQ(cartes[2], c);
  EXPECT_TRUE(depot->CartesDuCompte(ctx, NouveauCompte("cleo@exemple.fr")).value().empty());

  // The second training is left to the defaults, and Béa's is there to be absent from Ana's list.
  const Entrainement e1 = entrainement(ana, 50, "revision", 100), e2 = entrainement(ana);
  entrainement(bea);
  EXPECT_EQ(e1.NbSeances, 0);
  EXPECT_EQ(e1.Statut, "actif");
  EXPECT_EQ(e1.PlaylistID, "");
  EXPECT_EQ(e1.TailleLot, 50);
  EXPECT_EQ(e1.Strategie, "revision");
  EXPECT_EQ(e1.RatioRevision, 100);
  auto liste = depot->EntrainementsDuCompte(ctx, ana).value();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].ID, e1.ID);
  EXPECT_EQ(liste[1].ID, e2.ID);
  auto lu = depot->EntrainementParID(ctx, e2.ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->Nom, "tours");
  EXPECT_EQ(lu->CompteID, ana);
  // The id of a card is well formed but names no training: the call succeeds with nothing in it.
  EXPECT_FALSE(depot->EntrainementParID(ctx, autre.ID).value());
}

TEST_P(ContratEntrainements, SeancesLotsEtResultatsEcritsEtRelus) {
  const Entrainement e = entrainement(ana);
  const Carte c1 = carte(ana), c2 = carte(ana), horsLot = carte(ana);
  // Number 2 is created before number 1, so the list below can only be right if it goes by number.
  // The status and the position given are ignored, as a session starts "en_cours" at 0.
  auto s = depot->CreerSeance(ctx, {.EntrainementID = e.ID, .Numero = 2, .Statut = "terminee", .Position = 7});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Numero, 2);
  EXPECT_EQ(s->Statut, "en_cours");
  EXPECT_EQ(s->Position, 0);
  const SeanceEntrainement s1 = depot->CreerSeance(ctx, {.EntrainementID = e.ID, .Numero = 1}).value();
  auto seances = depot->SeancesDeLEntrainement(ctx, e.ID).value();
  ASSERT_EQ(seances.size(), 2u);
  EXPECT_EQ(seances[0].ID, s1.ID);
  EXPECT_EQ(seances[1].ID, s->ID);
  EXPECT_EQ(depot->SeanceParID(ctx, s->ID).value()->EntrainementID, e.ID);
  EXPECT_FALSE(depot->SeanceParID(ctx, c1.ID).value());

  EXPECT_TRUE(depot->LotDeSeance(ctx, s->ID).value().empty());
  // The rank is the place in the list given, so c2 gets 0 and c1 gets 1 although c1 is the older
  // card.
  ASSERT_TRUE(depot->RemplirLot(ctx, s->ID, {c2.ID, c1.ID}));
  EXPECT_EQ(depot->LotDeSeance(ctx, s->ID).value(),
            (std::vector<LotCarte>{{.CarteID = c2.ID, .Rang = 0}, {.CarteID = c1.ID, .Rang = 1}}));
  ASSERT_TRUE(depot->EnregistrerResultat(ctx, s->ID, c1.ID, "presque"));
  // Succeeds for a card outside the lot without adding it: the lot read next still has two
  // entries.
  ASSERT_TRUE(depot->EnregistrerResultat(ctx, s->ID, horsLot.ID, "je_lai"));
  EXPECT_EQ(
      depot->LotDeSeance(ctx, s->ID).value(),
      (std::vector<LotCarte>{{.CarteID = c2.ID, .Rang = 0}, {.CarteID = c1.ID, .Rang = 1, .Resultat = "presque"}}));

  // Sets the position outright, giving the later results a start of 4 to count from.
  ASSERT_TRUE(depot->MettreAJourSeance(ctx, s->ID, "en_pause", 4, false));
  EXPECT_EQ(depot->SeanceParID(ctx, s->ID).value()->Position, 4);
  // No session has this id, and the update still succeeds. MarquerSeance tells the difference
  // below, by returning nothing.
  ASSERT_TRUE(depot->MettreAJourSeance(ctx, c1.ID, "terminee", 1, true));
  // The status alone: the position a result raised stays.
  auto marquee = depot->MarquerSeance(ctx, s->ID, "terminee", true).value();
  ASSERT_TRUE(marquee);
  EXPECT_EQ(marquee->Statut, "terminee");
  EXPECT_EQ(marquee->Position, 4);
  EXPECT_EQ(depot->SeanceParID(ctx, s->ID).value()->Statut, "terminee");
  EXPECT_FALSE(depot->MarquerSeance(ctx, c1.ID, "en_pause", false).value());

  // Finished: the result changes nothing.
  auto refus = depot->PoserResultatSeance(ctx, s->ID, c1.ID, "je_lai");
  // A finished session refuses the result as a whole: the card read back is still the one first
  // created.
  ASSERT_FALSE(refus);
  EXPECT_TRUE(refus.error().est(solo::ErrSeanceTerminee));
  EXPECT_EQ(relue(c1.ID), c1);
  // Once it is no longer marked finished, the session takes results again, and the first one turns
  // its status back to "en_cours".
  ASSERT_TRUE(depot->MarquerSeance(ctx, s->ID, "en_pause", false));
  // One result moves everything at once: position 4 to 5, box 1 to 2, reviews 0 to 1. The card's
  // last session becomes 2, which is the session's number and not its position.
  auto pose = depot->PoserResultatSeance(ctx, s->ID, c2.ID, "je_lai");
  ASSERT_TRUE(pose) << pose.error().Message();
  EXPECT_EQ(pose->Position, 5);
  EXPECT_EQ(pose->CarteMaj.Boite, 2);
  EXPECT_EQ(pose->CarteMaj.NbRevisions, 1);
  EXPECT_EQ(pose->CarteMaj.DerniereSeance, 2);
  EXPECT_EQ(relue(c2.ID), pose->CarteMaj);
  EXPECT_EQ(depot->SeanceParID(ctx, s->ID).value()->Statut, "en_cours");
  EXPECT_EQ(depot->LotDeSeance(ctx, s->ID).value()[0].Resultat, "je_lai");
  // A card outside the lot moves; the lot does not.
  ASSERT_TRUE(depot->PoserResultatSeance(ctx, s->ID, horsLot.ID, "pas_encore"));
  // The position still goes from 5 to 6 for a card outside the lot, because it counts results and
  // not entries of the lot.
  EXPECT_EQ(relue(horsLot.ID).NbRevisions, 1);
  EXPECT_EQ(depot->LotDeSeance(ctx, s->ID).value().size(), 2u);
  EXPECT_EQ(depot->SeanceParID(ctx, s->ID).value()->Position, 6);
}

TEST_P(ContratEntrainements, LaBoiteSArreteALaLimiteDeSaColonne) {
  const Entrainement e = entrainement(ana);
  const SeanceEntrainement s = seance(e);
  Carte c = carte(ana);
  // One step below the limit, so the first success reaches boiteMax and the next two must stay
  // there rather than go past it or fail.
  c.Boite = solo::boiteMax - 1;
  ASSERT_TRUE(depot->MettreAJourCarte(ctx, c));
  for (int i = 0; i < 3; ++i) {
    auto pose = depot->PoserResultatSeance(ctx, s.ID, c.ID, "je_lai");
    ASSERT_TRUE(pose) << pose.error().Message();
    EXPECT_EQ(pose->CarteMaj.Boite, solo::boiteMax);
  }
  EXPECT_EQ(relue(c.ID).Boite, solo::boiteMax);
  EXPECT_EQ(relue(c.ID).Statut, "acquise");
}

// One set of cards; each strategy's lot, in its order, stored and read back.
TEST_P(ContratEntrainements, ChaqueStrategieTireSonLotDansSonOrdre) {
  // The fields of a card that decide whether and when it is drawn.
  struct Etat {
    int difficulte, revisions, derniere;
    std::string statut;
  };
  // The cards are created in this order, so an index is also an age: c2 and c6 are alike, and c2
  // comes first as the older. Cards already reviewed go by earliest last session, then hardest
  // first. New ones go hardest first. Any status other than "en_cours" keeps a card out.
  const std::vector<Etat> etats{
      {1, 0, 0, "en_cours"},  // c0 new, easy
      {1, 2, 3, "en_cours"},  // c1 review, session 3
      {3, 0, 0, "en_cours"},  // c2 new, hard
      {2, 1, 1, "en_cours"},  // c3 review, session 1, medium
      {3, 5, 0, "acquise"},   // c4 never drawn
      {3, 1, 1, "en_cours"},  // c5 review, session 1, hard
      {3, 0, 0, "en_cours"},  // c6 new, hard, after c2
      {3, 0, 0, "en_pause"},  // c7 never drawn
      {1, 1, 0, "en_cours"},  // c8 imported with reviews: no session number, first
      {2, 0, 0, "en_cours"},  // c9 new, medium
      {2, 0, 0, "archivee"},  // c10 never drawn
  };
  std::vector<std::string> ids;
  for (const Etat& etat : etats) {
    // Creation forces a fresh state, so the reviews, the session and the status need this second
    // write.
    Carte c = carte(ana, etat.difficulte);
    c.NbRevisions = etat.revisions;
    c.DerniereSeance = etat.derniere;
    c.Statut = etat.statut;
    ASSERT_TRUE(depot->MettreAJourCarte(ctx, c));
    ids.push_back(c.ID);
  }
  // The lot is given as indexes into etats, turned into card ids once these are known.
  struct Cas {
    int taille;
    std::string strategie;
    int ratio;
    std::vector<int> lot;
  };
  // For "mix" the quota of reviews is the size times the ratio over 100, rounded: 5 at 80 gives 4,
  // so c8, c5, c3, c1 and then one new card, c2. 6 at 1 gives 0.06, so 0: the four new cards come
  // first, and two reviews fill the places left. A lot is shorter than asked only when the eight
  // cards that can be drawn run out, or those of the one kind asked for.
  for (const Cas& c : std::vector<Cas>{
           {3, "revision", 80, {8, 5, 3}},
           {10, "revision", 80, {8, 5, 3, 1}},
           {3, "nouvelles", 80, {2, 6, 9}},
           {10, "nouvelles", 80, {2, 6, 9, 0}},
           {5, "mix", 80, {8, 5, 3, 1, 2}},   // quota 4
           {5, "mix", 50, {8, 5, 3, 2, 6}},   // quota 3 (2.5 rounded up)
           {8, "mix", 50, {8, 5, 3, 1, 2, 6, 9, 0}},
           {10, "mix", 10, {8, 2, 6, 9, 0, 5, 3, 1}},  // quota 1, topped up with the reviews after it
           {6, "mix", 1, {2, 6, 9, 0, 8, 5}},          // quota 0
           {1, "mix", 100, {8}},
       }) {
    // Each row has its own training and session over the same cards. Drawing a lot changes no
    // card, so the rows don't affect one another.
    const Entrainement e = entrainement(ana, c.taille, c.strategie, c.ratio);
    const SeanceEntrainement s = seance(e);
    const std::vector<std::string> lot = solo::RemplirLotSelon(depot->CartesDuCompte(ctx, ana).value(), e);
    ASSERT_TRUE(depot->RemplirLot(ctx, s.ID, lot));
    std::vector<LotCarte> attendu;
    // The expected rank is the place in the row, so the order is checked along with the choice of
    // cards.
    for (std::size_t i = 0; i < c.lot.size(); ++i) {
      attendu.push_back({.CarteID = ids[static_cast<std::size_t>(c.lot[i])], .Rang = static_cast<int>(i)});
    }
    EXPECT_EQ(depot->LotDeSeance(ctx, s.ID).value(), attendu) << c.strategie << " " << c.taille << " " << c.ratio;
  }
  // Another account's cards are never drawn.
  EXPECT_TRUE(solo::RemplirLotSelon(depot->CartesDuCompte(ctx, bea).value(), entrainement(bea)).empty());
}

TEST_P(ContratEntrainements, DesDemarragesSimultanesPrennentDesNumerosDistincts) {
  const Entrainement e = entrainement(ana);
  constexpr int n = 8;
  // One slot per thread, written by that thread alone. A slot left at 0 marks a thread whose
  // number or session failed.
  std::vector<int> numeros(n, 0);
  std::vector<std::function<void(const Contexte&)>> taches;
  for (int i = 0; i < n; ++i) {
    taches.push_back([&, i](const Contexte& c) {
      auto numero = depot->IncrementerSeances(c, e.ID);
      if (!numero) { return; }
      // The number is kept only once a session was stored with it.
      if (depot->CreerSeance(c, {.EntrainementID = e.ID, .Numero = *numero})) { numeros[i] = *numero; }
    });
  }
  soutien::LancerEnsemble(taches);
  // Eight distinct values from 1 to 8 leave no room for a duplicate, a gap or a failed thread,
  // whose 0 would show in the set.
  EXPECT_EQ(std::set<int>(numeros.begin(), numeros.end()), (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The counter on the training and the sessions stored must agree: a lost increment would show
  // here.
  EXPECT_EQ(depot->EntrainementParID(ctx, e.ID).value()->NbSeances, n);
  EXPECT_EQ(depot->SeancesDeLEntrainement(ctx, e.ID).value().size(), static_cast<std::size_t>(n));
}

TEST_P(ContratEntrainements, DesResultatsSimultanesSurUneSeanceComptentTous) {
  const Entrainement e = entrainement(ana);
  const SeanceEntrainement s = seance(e);
  const Carte meme = carte(ana);
  std::vector<Carte> autres;
  constexpr int n = 8;
  for (int i = 0; i < n; ++i) { autres.push_back(carte(ana)); }
  // Half the threads on one card, half on cards of their own.
  std::vector<int> reussis(n, 0);
  std::vector<std::function<void(const Contexte&)>> taches;
  for (int i = 0; i < n; ++i) {
    taches.push_back([&, i](const Contexte& c) {
      // Even threads share one card, which gets four results; odd ones use their own. This sets
      // updates to one card against each other, and all eight against the one session.
      const std::string& carteID = i % 2 == 0 ? meme.ID : autres[static_cast<std::size_t>(i)].ID;
      // The slots are int and not bool: vector<bool> packs its elements into shared words, and
      // threads writing neighbouring ones would race.
      reussis[i] = depot->PoserResultatSeance(c, s.ID, carteID, "je_lai").has_value();
    });
  }
  soutien::LancerEnsemble(taches);
  EXPECT_EQ(std::vector<int>(n, 1), reussis);
  // Every result moves the session by one, so eight threads give 8. A read and write not held
  // together would lose some.
  EXPECT_EQ(depot->SeanceParID(ctx, s.ID).value()->Position, n);
  const Carte lue = relue(meme.ID);
  // Four results on the shared card: four reviews, and box 1 + 4 = 5.
  EXPECT_EQ(lue.NbRevisions, n / 2);
  EXPECT_EQ(lue.Boite, 1 + n / 2);
  EXPECT_EQ(lue.Statut, "acquise");
}

TEST_P(ContratEntrainements, UnImportEcritSonPlanEntier) {
  // Ana's known card, further on in reviews than the line that will match it, and with a
  // difficulty of its own.
  Carte connue = carte(ana, 3, "vid", 7);
  connue.Boite = 2;
  connue.NbRevisions = 3;
  connue.DerniereSeance = 4;
  ASSERT_TRUE(depot->MettreAJourCarte(ctx, connue));
  // Same video and time in Béa's account: the import must match cards within Ana's alone and leave
  // this one as it is.
  const Carte etrangere = carte(bea, 2, "vid", 7);
  // The first line finds the known card although 7.0001 is not exactly 7. The second creates a
  // card, and the third must find that new card within the same import, adding only its label. The
  // fourth is behind the known card by then, box 2 against 4, and changes nothing.
  auto bilan = depot->ImporterCartes(
      ctx, ana,
      {{.VideoRef = "vid",
        .T = 7.0001,
        .Label = "tour",
        .Difficulte = 1,
        .Boite = 4,
        .Statut = "acquise",
        .NbRevisions = 1},
       {.VideoRef = "neuve", .T = 3, .Difficulte = 2, .Boite = 3, .Statut = "archivee", .NbRevisions = 2},
       {.VideoRef = "neuve", .T = 3, .Label = "b", .Difficulte = 3, .Boite = 1, .Statut = "en_cours"},
       {.VideoRef = "vid", .T = 7, .Difficulte = 2, .Boite = 2, .Statut = "en_cours"}});
  ASSERT_TRUE(bilan) << bilan.error().Message();
  // The counts are per line and not per card: one created, two updates and one unchanged make the
  // four lines, for two cards in the end.
  EXPECT_EQ(bilan->Importees, 1);
  EXPECT_EQ(bilan->MisesAJour, 2);
  EXPECT_EQ(bilan->Inchangees, 1);
  auto cartes = depot->CartesDuCompte(ctx, ana).value();
  ASSERT_EQ(cartes.size(), 2u);
  // The import raises progress and fills in the label. It keeps the difficulty of 3, the three
  // reviews, which exceed the line's one, and the last session.
  Carte attendue = connue;
  attendue.Boite = 4;
  attendue.Statut = "acquise";
  attendue.Label = "tour";
  EXPECT_EQ(cartes[0], attendue);
  EXPECT_EQ(cartes[1].VideoRef, "neuve");
  EXPECT_EQ(cartes[1].T, 3);
  EXPECT_EQ(cartes[1].Label, "b");
  // The difficulty, box, status and reviews are those of the line that created the card. The third
  // line, with box 1 and "en_cours", did not set them back.
  EXPECT_EQ(cartes[1].Difficulte, 2);
  EXPECT_EQ(cartes[1].Boite, 3);
  EXPECT_EQ(cartes[1].Statut, "archivee");
  EXPECT_EQ(cartes[1].NbRevisions, 2);
  EXPECT_EQ(cartes[1].DerniereSeance, 0);
  EXPECT_EQ(relue(etrangere.ID), etrangere);
  // The same progress again changes nothing.
  bilan = depot->ImporterCartes(ctx, ana, {{.VideoRef = "neuve", .T = 3, .Difficulte = 2, .Boite = 3,
                                            .Statut = "archivee", .NbRevisions = 2}});
  // The line carries no label, and the "b" already stored is not erased by it.
  ASSERT_TRUE(bilan);
  EXPECT_EQ(bilan->Inchangees, 1);
  EXPECT_EQ(depot->CartesDuCompte(ctx, ana).value(), cartes);
}

// Reads of the whole list beside the account's writes: each read is one state of the list, an
// import in it whole or not at all, oldest first; the card rewritten meanwhile ends as its last
// write left it.
TEST_P(ContratEntrainements, UneLectureDeLaListePendantDesEcrituresVoitUnEtatEntier) {
  const Entrainement e = entrainement(ana);
  const SeanceEntrainement s = seance(e);
  const Carte meme = carte(ana);
  // Two imports of 50 cards run beside four readers of 15 reads each, so that many reads can fall
  // in the middle of a write.
  constexpr int importeurs = 2, parImport = 50, lecteurs = 4, lectures = 15;
  // Each reader notes its faults in a list of its own, so no lock is needed, and they are checked
  // once the threads are done.
  std::vector<std::vector<std::string>> fautes(lecteurs);
  std::vector<std::function<void(const Contexte&)>> taches;
  for (int i = 0; i < importeurs; ++i) {
    taches.push_back([&, i](const Contexte& c) {
      std::vector<solo::CarteImportee> lot;
      for (int k = 0; k < parImport; ++k) {
        // Each import has its own video name, which lets a reader count its cards, and the times
        // differ so that no two lines fall on one card.
        lot.push_back({.VideoRef = "import" + std::to_string(i),
                       .T = static_cast<double>(k),
                       .Difficulte = 2,
                       .Boite = 1,
                       .Statut = "en_cours"});
      }
      EXPECT_TRUE(depot->ImporterCartes(c, ana, lot));
    });
  }
  // The one card rewritten meanwhile, by results and by a whole write of its fields.
  taches.push_back([&](const Contexte& c) {
    for (int k = 0; k < 4; ++k) { EXPECT_TRUE(depot->PoserResultatSeance(c, s.ID, meme.ID, "je_lai")); }
  });
  taches.push_back([&](const Contexte& c) {
    for (int k = 0; k < 4; ++k) {
      // Copied each time from the card as first read, so this write puts back old values for the
      // fields that results move. The final box and reviews depend on how the threads interleave,
      // and are not checked.
      Carte m = meme;
      m.Label = "label" + std::to_string(k);
      m.Boite = 3;
      m.Statut = "en_cours";
      EXPECT_TRUE(depot->MettreAJourCarte(c, m));
    }
  });
  for (int i = 0; i < lecteurs; ++i) {
    taches.push_back([&, i](const Contexte& c) {
      for (int k = 0; k < lectures; ++k) {
        auto lues = depot->CartesDuCompte(c, ana);
        // Leaves the whole task at the first failed read, not just this turn of the loop.
        if (!lues) { return fautes[i].push_back(lues.error().Message()); }
        std::map<std::string, int> parImportLu;
        for (const Carte& l : *lues) {
          if (l.CompteID != ana) { fautes[i].push_back("carte d'un autre compte"); }
          // The rewritten card belongs to no import. An import not yet written has no entry in the
          // map, so only one seen in part, from 1 to 49 cards, counts as a fault below.
          if (l.ID != meme.ID) { ++parImportLu[l.VideoRef]; }
        }
        for (const auto& [ref, n] : parImportLu) {
          if (n != parImport) { fautes[i].push_back(ref + " lu en partie : " + std::to_string(n)); }
        }
        // The id settles the order of cards created at the same instant.
        const bool ordonnee = std::is_sorted(lues->begin(), lues->end(), [](const Carte& a, const Carte& b) {
          return a.CreeLe != b.CreeLe ? a.CreeLe < b.CreeLe : a.ID < b.ID;
        });
        if (!ordonnee) { fautes[i].push_back("liste hors de son ordre"); }
      }
    });
  }
  soutien::LancerEnsemble(taches);
  for (const auto& f : fautes) { EXPECT_EQ(f, std::vector<std::string>{}); }
  // The first card and two whole imports: 1 + 2 * 50 = 101.
  EXPECT_EQ(depot->CartesDuCompte(ctx, ana).value().size(), std::size_t{1 + importeurs * parImport});
  // Labels are set by a single thread, so its last one must remain. A result that wrote back a
  // label it had read earlier would break this.
  EXPECT_EQ(relue(meme.ID).Label, "label3");
}

// The same expectations apply to both stores, which is what holds the memory one to the behaviour
// of PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Racines, ContratEntrainements, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
