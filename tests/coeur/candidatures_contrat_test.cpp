// Applications on both roots: the 48 hours to the microsecond, the replay of a pair under its
// identifier, the lists' orders, answers that land only on a waiting application even when released
// together, and what goes with a cancelled announcement or a deleted video.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/coeur/annonces.hpp"
#include "internal/coeur/candidatures.hpp"
#include "tests/coeur/coeur_contrat.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using Instant = std::chrono::system_clock::time_point;

// The calls on applications take their instant as an argument, so deadlines are tested by
// arithmetic on t0, without waiting and without a settable clock.
const Instant t0 = coeur_contrat::kT0;

// The base provides the accounts, a video, a zone and a published announcement. The two helpers
// apply to that announcement and read an application back from the store, so a test can compare
// what a call returned with what was really written.
class ContratCandidatures : public coeur_contrat::ContratAvecAnnonce {
 protected:
  coeur::Candidature candidater(const std::string& qui, Instant le, std::string role = "",
                                std::string message = "je danse depuis deux ans") {
    // On an error the test is marked failed with the message and an empty Candidature is returned,
    // because a function returning a value cannot use ASSERT.
    auto c = depot->CreerCandidature(
        ctx, {.AnnonceID = annonce, .CandidatID = qui, .Message = message, .RolePropose = role}, le);
    EXPECT_TRUE(c) << (c ? "" : c.error().Message());
    return c ? *c : coeur::Candidature{};
  }
  // The first value() is the success of the read, the second the presence of the row. Use it only
  // where the row must exist; absence is tested through CandidatureParID itself.
  coeur::Candidature lire(const std::string& id) { return depot->CandidatureParID(ctx, id).value().value(); }
};

TEST_P(ContratCandidatures, QuaranteHuitHeuresPilePuisUneMicrosecondeDePlusSansRienEcrire) {
  auto c = candidater(bea, t0, "les_deux");
  EXPECT_EQ(c.Statut, "envoyee");
  EXPECT_EQ(c.EnvoyeeLe, t0);
  EXPECT_EQ(c.EcheanceSLA, t0 + 48h);
  auto lue = lire(c.ID);
  // Read back from the store, so the deadline is checked after a round trip and not only in the
  // object the creation returned.
  EXPECT_EQ(lue.EcheanceSLA, t0 + 48h);
  EXPECT_EQ(lue.RolePropose, "les_deux");
  EXPECT_EQ(lue.FormuleReponse, "");
  EXPECT_FALSE(lue.RepondueLe);
  // The expired status is computed from the instant given: 48 h exactly is still waiting, one
  // microsecond more is not. The row itself is unchanged, as the late answer below confirms.
  EXPECT_EQ(lue.StatutEffectif(t0 + 48h), "envoyee");
  EXPECT_EQ(lue.StatutEffectif(t0 + 48h + 1us), "expiree");
  // Past the deadline no answer lands and the row keeps its stored status.
  EXPECT_FALSE(depot->RepondreCandidature(ctx, c.ID, "acceptee", "", t0 + 48h + 1us).value());
  // The late answer left the row waiting, which is what lets the same application be answered
  // below at the very deadline.
  EXPECT_EQ(lire(c.ID).Statut, "envoyee");
  // At the very deadline it still does.
  ASSERT_TRUE(depot->RepondreCandidature(ctx, c.ID, "refusee_douce", "session_complete", t0 + 48h).value());
  lue = lire(c.ID);
  EXPECT_EQ(lue.Statut, "refusee_douce");
  EXPECT_EQ(lue.FormuleReponse, "session_complete");
  ASSERT_TRUE(lue.RepondueLe);
  EXPECT_EQ(*lue.RepondueLe, t0 + 48h);
  // Answered once: a second answer writes nothing.
  EXPECT_FALSE(depot->RepondreCandidature(ctx, c.ID, "acceptee", "", t0 + 1h).value());
  // The second answer was dated t0 + 1h, well inside the 48 hours, so it is the status already
  // given that refuses it and not the deadline.
  EXPECT_EQ(lire(c.ID).Statut, "refusee_douce");
  // An unknown identifier gives false like any answer that does not land, not an error.
  EXPECT_FALSE(depot->RepondreCandidature(ctx, "00000000-0000-4000-8000-000000000000", "acceptee", "", t0).value());
}

TEST_P(ContratCandidatures, UneSecondeCandidatureRejoueLaPaireSousSonIdentifiant) {
  auto c = candidater(bea, t0, "leader");
  // Withdrawn first, so that the row carries an answer date; the replay must clear it.
  ASSERT_TRUE(depot->RepondreCandidature(ctx, c.ID, "retiree", "", t0 + 1h).value());
  // Replaces everything but the identifier: the empty role overwrites "leader", and the deadline
  // restarts from the new sending, t0 + 2h + 48h = t0 + 50h.
  auto rejouee = candidater(bea, t0 + 2h, "", "une autre phrase");
  EXPECT_EQ(rejouee.ID, c.ID);
  EXPECT_EQ(rejouee.Statut, "envoyee");
  EXPECT_EQ(rejouee.Message, "une autre phrase");
  EXPECT_EQ(rejouee.RolePropose, "");
  EXPECT_EQ(rejouee.EnvoyeeLe, t0 + 2h);
  EXPECT_EQ(rejouee.EcheanceSLA, t0 + 50h);
  EXPECT_FALSE(rejouee.RepondueLe);
  auto de = depot->CandidatureDe(ctx, annonce, bea).value();
  ASSERT_TRUE(de);
  EXPECT_EQ(de->ID, c.ID);
  // A pair that never applied gives an empty result, not an error; the unknown identifier below
  // does the same.
  EXPECT_FALSE(depot->CandidatureDe(ctx, annonce, cleo).value());
  EXPECT_FALSE(depot->CandidatureParID(ctx, "00000000-0000-4000-8000-000000000000").value());
  // One row remains for the pair: the second application rewrote the first instead of adding to
  // it.
  EXPECT_EQ(depot->CandidaturesDeLAnnonce(ctx, annonce).value().size(), 1u);
}

TEST_P(ContratCandidatures, LesListesVontDeLaPlusAncienneOuDeLaPlusRecente) {
  // Béa is inserted first but dated an hour after Cléo, so the received list, oldest first, shows
  // that the order follows the sending time and not the insertion.
  auto deBea = candidater(bea, t0 + 1h);
  auto deCleo = candidater(cleo, t0);
  const std::string autre = publier(depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "b", .Source = "fichier"})
                                        .value()
                                        .ID);
  auto ailleurs = depot->CreerCandidature(ctx, {.AnnonceID = autre, .CandidatID = bea, .Message = "m"}, t0 + 2h);
  ASSERT_TRUE(ailleurs);
  auto recues = depot->CandidaturesDeLAnnonce(ctx, annonce).value();
  ASSERT_EQ(recues.size(), 2u);
  EXPECT_EQ(recues[0].ID, deCleo.ID);
  EXPECT_EQ(recues[1].ID, deBea.ID);
  // The list of sent applications runs the other way, newest first: t0 + 2h comes before t0 + 1h.
  auto emises = depot->CandidaturesEmises(ctx, bea).value();
  ASSERT_EQ(emises.size(), 2u);
  EXPECT_EQ(emises[0].ID, ailleurs->ID);
  EXPECT_EQ(emises[1].ID, deBea.ID);
  // Ana only receives applications; being the organiser puts nothing in her sent list.
  EXPECT_TRUE(depot->CandidaturesEmises(ctx, ana).value().empty());
}

// Both lists read a page at a time give the whole read's records in its order; one whose
// application goes with its account between two pages skips it, and one sent meanwhile is not in it.
TEST_P(ContratCandidatures, LesListesEnPagesSontCellesDeLaLectureEntiere) {
  // Shared by both makers, so that each call gets a new address and a sending time one hour later;
  // no two applications tie in the order.
  int n = 0;
  std::map<std::string, std::string> compteDe;  // application to the account whose erasure removes it
  // An application of a new account to the announcement, `n` hours after t0.
  const auto recue = [&] {
    const std::string qui = NouveauCompte("candidat" + std::to_string(++n) + "@exemple.fr", "Ivo");
    const std::string id = candidater(qui, t0 + std::chrono::hours(n)).ID;
    // Here the candidate's own account is the one to erase, since the announcement must stay for
    // the other applications.
    compteDe[id] = qui;
    return id;
  };
  // Béa's application to the announcement of a new organiser.
  const auto emise = [&] {
    // A new organiser for each application: erasing that account removes just one entry of Béa's
    // list, whereas erasing Béa would empty it.
    const std::string org = NouveauCompte("organisateur" + std::to_string(++n) + "@exemple.fr", "Olga");
    const std::string v = depot->CreerVideo(ctx, {.CompteID = org, .Titre = "son", .Source = "fichier"}).value().ID;
    auto a = depot->CreerAnnonce(ctx,
                                 coeur::Annonce{.OrganisateurID = org,
                                                .VideoID = v,
                                                .DeclarationContexte = "cours",
                                                .Danse = "salsa",
                                                .Ambiance = "on_decouvre_ensemble",
                                                .PlacesIndifferent = 1,
                                                .ZoneID = zone,
                                                .ZoneQuartier = "Centre"},
                                 {{.Debut = t0}}, std::chrono::system_clock::now());
    const std::string id = depot
                               ->CreerCandidature(ctx, {.AnnonceID = a.value().ID, .CandidatID = bea, .Message = "oui"},
                                                  t0 + std::chrono::hours(n))
                               .value()
                               .ID;
    compteDe[id] = org;
    return id;
  };
  // One list seen three ways: a maker that adds an application and returns its identifier, the
  // whole read that serves as reference, and the same list read in pages. The last two are
  // functions because they must be run again after each change.
  struct Cas {
    std::string nom;
    std::function<std::string()> creer;
    std::function<std::vector<coeur::Candidature>()> entiere;
    std::function<ListeEnPages<coeur::Candidature>()> enPages;
  };
  using coeur::DepotCandidatures;
  // Both lists fetch their records with the same read by identifiers and differ only in the method
  // that opens them and in the account or announcement they start from.
  const std::vector<Cas> cas = {
      {"reçues", recue, [&] { return depot->CandidaturesDeLAnnonce(ctx, annonce).value(); },
       [&] {
         return ListeDuDepot(*depot, annonce, &DepotCandidatures::DebutCandidaturesDeLAnnonce,
                             &DepotCandidatures::CandidaturesParIDs, &coeur::Candidature::ID, soutien::kPagesDeDeux);
       }},
      {"émises", emise, [&] { return depot->CandidaturesEmises(ctx, bea).value(); },
       [&] {
         return ListeDuDepot(*depot, bea, &DepotCandidatures::DebutCandidaturesEmises,
                             &DepotCandidatures::CandidaturesParIDs, &coeur::Candidature::ID, soutien::kPagesDeDeux);
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Five records at two a page make pages of 2, 2 and 1, so a full page, a middle one and a
    // short last one are all covered.
    for (int i = 0; i < 5; ++i) { c.creer(); }
    const std::vector<std::string> avant = soutien::IDsDe(c.entiere());
    ASSERT_EQ(avant.size(), 5u);
    EXPECT_EQ(soutien::IDsDesPages(c.enPages(), ctx), avant);
    // The records themselves, not only their order: the message is read back by identifier.
    auto page = depot->CandidaturesParIDs(ctx, {avant[4], avant[0]}, BornePage{});
    ASSERT_TRUE(page);
    // Asked for as fifth then first: the read must follow the order of the request, not that of
    // the dates.
    EXPECT_EQ(soutien::IDsDe(*page), (std::vector<std::string>{avant[4], avant[0]}));
    // Position 1 of this page is avant[0], hence the comparison with the first record of the whole
    // read.
    EXPECT_EQ(page->at(1).Message, c.entiere().at(0).Message);
    std::string cree;
    // Runs between two pages. avant[3] belongs to the second page, so it vanishes after the list
    // was opened but before its record is read.
    const auto entre = [&] {
      ASSERT_TRUE(depot->SupprimerCompte(ctx, compteDe.at(avant[3])));
      cree = c.creer();
    };
    // The erased record is skipped without disturbing the others, and the new one is absent
    // because the list covers only what existed when it was opened.
    EXPECT_EQ(soutien::IDsDesPages(c.enPages(), ctx, entre), soutien::Sans(avant, avant[3]));
    // A fresh whole read sees both changes: five, less the erased one, plus the new one.
    EXPECT_EQ(c.entiere().size(), 5u);
  }
}

// Eight threads answer the same application at once. The first two rounds start from a waiting one
// and must have exactly one winner; the third starts from a withdrawn one and must have none.
TEST_P(ContratCandidatures, DesReponsesLacheesEnsembleNeLaissentPasserQuUneSeule) {
  constexpr int kFils = 8;
  for (int tour = 0; tour < 3; ++tour) {
    // The third round reuses Cléo's pair: applying again puts the answered row back to waiting,
    // and the next line withdraws it before the threads start.
    auto c = candidater(tour == 0 ? bea : cleo, t0);
    if (tour == 2) { ASSERT_TRUE(depot->RepondreCandidature(ctx, c.ID, "retiree", "", t0).value()); }
    std::atomic<bool> go{false};
    std::atomic<int> gagnants{0};
    // Sized in advance, and each thread writes only its own slot, so no lock is needed; the joins
    // below make the slots readable here.
    std::vector<std::string> statuts(kFils);
    std::vector<std::thread> fils;
    for (int i = 0; i < kFils; ++i) {
      fils.emplace_back([&, i] {
        // Each thread waits on the flag so that the answers leave close together, rather than one
        // by one as the threads are created.
        while (!go.load()) { std::this_thread::yield(); }
        // With eight threads, 0, 3 and 6 accept, 1, 4 and 7 refuse, 2 and 5 withdraw, so the three
        // outcomes compete in each round.
        const std::string statut = i % 3 == 0 ? "acceptee" : i % 3 == 1 ? "refusee_douce" : "retiree";
        auto ecrit = depot->RepondreCandidature(ctx, c.ID, statut, statut == "refusee_douce" ? "session_complete" : "",
                                                t0 + 1h);
        // Two conditions: the call succeeded, and the answer landed. A loser gets false, and its
        // slot in statuts stays empty.
        if (ecrit && *ecrit) {
          ++gagnants;
          statuts[i] = statut;
        }
      });
    }
    go = true;
    for (auto& f : fils) { f.join(); }
    const auto lue = lire(c.ID);
    if (tour == 2) {  // withdrawn first: nothing lands, never an acceptance
      EXPECT_EQ(gagnants.load(), 0);
      EXPECT_EQ(lue.Statut, "retiree");
      continue;
    }
    EXPECT_EQ(gagnants.load(), 1);
    // Losers left empty strings, so the stored status must be the one the winner wrote. The
    // formula below must match it too, which rules out a row mixing two answers.
    EXPECT_NE(std::ranges::find(statuts, lue.Statut), statuts.end()) << lue.Statut;
    EXPECT_EQ(lue.FormuleReponse, lue.Statut == "refusee_douce" ? "session_complete" : "");
    EXPECT_FALSE(depot->RepondreCandidature(ctx, c.ID, "acceptee", "", t0 + 2h).value());
  }
}

TEST_P(ContratCandidatures, DeuxCandidaturesLacheesEnsembleFinissentEnUneLigne) {
  constexpr int kFils = 6;
  std::atomic<bool> go{false};
  std::vector<std::string> ids(kFils);
  std::vector<std::thread> fils;
  for (int i = 0; i < kFils; ++i) {
    fils.emplace_back([&, i] {
      while (!go.load()) { std::this_thread::yield(); }
      auto c = depot->CreerCandidature(ctx, {.AnnonceID = annonce, .CandidatID = bea, .Message = "m"}, t0);
      // A failed creation leaves its slot empty, and the final comparison then reports it.
      if (c) { ids[i] = c->ID; }
    });
  }
  go = true;
  for (auto& f : fils) { f.join(); }
  auto toutes = depot->CandidaturesDeLAnnonce(ctx, annonce).value();
  // Fatal, because the loop below reads the first element.
  ASSERT_EQ(toutes.size(), 1u);
  // Each thread must have been given the identifier of the surviving row, whether it inserted it
  // or found it already there.
  for (const auto& id : ids) { EXPECT_EQ(id, toutes[0].ID); }
}

TEST_P(ContratCandidatures, UneAnnulationFermeLesAttentesEtUneVideoSupprimeeEmporteLesCandidatures) {
  auto attend = candidater(bea, t0);
  // Answered before the cancellation, to show that closing touches only the applications still
  // waiting.
  auto acceptee = candidater(cleo, t0);
  ASSERT_TRUE(depot->RepondreCandidature(ctx, acceptee.ID, "acceptee", "", t0 + 1h).value());
  ASSERT_TRUE(depot->AnnulerAnnonce(ctx, annonce, t0 + 2h));
  auto lue = lire(attend.ID);
  // This is the stored status. At t0 + 2h the 48 hours are far from over, so the cancellation
  // wrote it, and the answer date stays empty because nobody answered.
  EXPECT_EQ(lue.Statut, "expiree");
  EXPECT_FALSE(lue.RepondueLe);
  EXPECT_EQ(lire(acceptee.ID).Statut, "acceptee");

  const std::string autreVideo =
      depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "b", .Source = "fichier"}).value().ID;
  // A second announcement on another video, so that the deletion below can be seen to stop at its
  // own video.
  const std::string autre = publier(autreVideo);
  auto reste = depot->CreerCandidature(ctx, {.AnnonceID = autre, .CandidatID = bea, .Message = "m"}, t0);
  ASSERT_TRUE(reste);
  // Unlike the cancellation, which kept the rows, deleting the video removes them, the accepted
  // one included.
  ASSERT_TRUE(depot->SupprimerVideo(ctx, video));
  EXPECT_FALSE(depot->CandidatureParID(ctx, attend.ID).value());
  EXPECT_FALSE(depot->CandidatureParID(ctx, acceptee.ID).value());
  ASSERT_EQ(depot->CandidaturesEmises(ctx, bea).value().size(), 1u);
  EXPECT_EQ(depot->CandidaturesEmises(ctx, bea).value()[0].ID, reste->ID);
}

// The same assertions run against the in-memory and the PostgreSQL depots, so a behaviour changed
// in one has to be changed in the other.
INSTANTIATE_TEST_SUITE_P(Racines, ContratCandidatures, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
