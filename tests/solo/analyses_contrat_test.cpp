// The analysis traces on both roots: what is stored and read back, the order, the quota count and
// its window, and what goes with a deleted video.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using soutien::Sorte;
using solo::Analyse;
using Instant = std::chrono::system_clock::time_point;

// Runs each contract test against the store of the root under test, memory or PostgreSQL, so that
// both must give the same answers. SetUp leaves two accounts and one video, v, owned by ana; tests
// add traces through tracer, which can date them in the past, then question the store directly
// through depot. Expected orders and counts therefore follow from the ages and owners passed to
// tracer, not from the order in which calls are made.
class ContratAnalyses : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal failure in the base SetUp only leaves that function; without this check the accounts
    // would be created on a root that never came up.
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    v = video(ana, "cours");
  }
  std::string video(const std::string& compte, std::string titre) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = std::move(titre), .Source = "fichier"}).value().ID;
  }
  // A trace made `age` ago: memory takes the given time, PostgreSQL its own clock, moved afterwards.
  Analyse tracer(const std::string& id, const std::string& compte, const std::string& videoID, std::string origine,
                 std::chrono::seconds age, std::vector<std::string> lanes = {"transcript"}) {
    // Computed once, so the memory store and the UPDATE below give the trace the same instant.
    const Instant quand = std::chrono::system_clock::now() - age;
    auto a = depot->CreerAnalyse(
        ctx, {.ID = id, .CompteID = compte, .VideoID = videoID, .Lanes = lanes, .CreeLe = quand, .Origine = origine});
    EXPECT_TRUE(a) << (a ? "" : a.error().Message());
    if (SurPg()) { Sql("UPDATE analyse_video SET cree_le = $2::timestamptz WHERE id = $1", id, quand); }
    // On PostgreSQL the returned copy still carries the date from before the UPDATE, so a test
    // that needs the moved date has to read the trace again.
    return a ? *a : Analyse{};
  }

  std::string ana{}, bea{}, v{};
};

TEST_P(ContratAnalyses, UneTraceSeRelitTelleQuEnregistree) {
  // No CreeLe is given, one lane is repeated and the origin is unknown: the store must fill the
  // date, keep the duplicate and normalise the origin.
  auto cree = depot->CreerAnalyse(ctx, {.ID = "job_00ff", .CompteID = ana, .VideoID = v,
                                        .Lanes = {"transcript", "transcript", "extrait"}, .Origine = "n'importe"});
  ASSERT_TRUE(cree) << cree.error().Message();
  EXPECT_EQ(cree->Origine, "personne");  // only "rattrapage" is kept as such
  EXPECT_LT(std::chrono::system_clock::now() - cree->CreeLe, 1min);
  auto lue = depot->AnalyseParID(ctx, "job_00ff").value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->ID, "job_00ff");
  EXPECT_EQ(lue->CompteID, ana);
  EXPECT_EQ(lue->VideoID, v);
  EXPECT_EQ(lue->Lanes, (std::vector<std::string>{"transcript", "transcript", "extrait"}));
  EXPECT_EQ(lue->Origine, "personne");
  // Creation must return the date exactly as stored, including any precision lost on the way to
  // the database.
  EXPECT_EQ(lue->CreeLe, cree->CreeLe);
  EXPECT_EQ(depot->CreerAnalyse(ctx, {.ID = "job_01", .CompteID = ana, .VideoID = v, .Lanes = {"beats"},
                                      .Origine = "rattrapage"})
                .value()
                .Origine,
            "rattrapage");
  // An absent trace is a successful call holding an empty optional, not an error; the next line
  // shows that identifiers are case-sensitive.
  EXPECT_FALSE(depot->AnalyseParID(ctx, "job_absent").value());
  EXPECT_FALSE(depot->AnalyseParID(ctx, "JOB_00FF").value());
}

TEST_P(ContratAnalyses, LesTracesDUneVideoViennentLesPlusRecentesDAbord) {
  const std::string w = video(ana, "autre");
  tracer("job_a", ana, v, "personne", 3h);
  tracer("job_b", ana, v, "rattrapage", 1h);
  tracer("job_c", ana, v, "personne", 2h);
  // The most recent trace of all sits on another video, so a missing filter on the video would put
  // it first.
  tracer("job_d", ana, w, "personne", 0s);
  std::vector<std::string> ids;
  const std::vector<Analyse> traces = depot->AnalysesDeVideo(ctx, v).value();
  for (const Analyse& a : traces) { ids.push_back(a.ID); }
  // Traces were inserted a, b, c with ages of 3 h, 1 h and 2 h, so neither insertion order nor
  // identifier order can produce this result.
  EXPECT_EQ(ids, (std::vector<std::string>{"job_b", "job_c", "job_a"}));
  EXPECT_TRUE(depot->AnalysesDeVideo(ctx, video(bea, "vide")).value().empty());
}

TEST_P(ContratAnalyses, LeQuotaNeCompteQueLesDemandesDeLaPersonneDansSaFenetre) {
  const std::string w = video(bea, "de béa");
  tracer("job_1", ana, v, "personne", 30min);
  tracer("job_2", ana, v, "personne", 5h);
  tracer("job_3", ana, v, "rattrapage", 10min);
  tracer("job_4", bea, w, "personne", 10min);
  // Read back rather than computed, because the bounds below need the exact date the store holds.
  const Instant limite = depot->AnalyseParID(ctx, "job_2").value()->CreeLe;
  struct Cas {
    Instant depuis;
    std::int64_t attendu;
  };
  // For ana only job_1 (30 min) and job_2 (5 h) count, job_3 being catch-up. A window opening
  // exactly at job_2's date still includes it, so the bound is inclusive; one second later only
  // job_1 remains.
  for (const Cas& c : std::vector<Cas>{{limite - 1s, 2}, {limite, 2}, {limite + 1s, 1},
                                       {std::chrono::system_clock::now(), 0}}) {
    EXPECT_EQ(depot->AnalysesDuCompteDepuis(ctx, ana, c.depuis).value(), c.attendu);
  }
  EXPECT_EQ(depot->AnalysesDuCompteDepuis(ctx, bea, limite).value(), 1);
}

// Deleting a video takes its traces away in both stores, and only its own.
TEST_P(ContratAnalyses, LaSuppressionDUneVideoEmporteSesTraces) {
  const std::string w = video(ana, "reste");
  tracer("job_v", ana, v, "personne", 0s);
  tracer("job_w", ana, w, "personne", 0s);
  ASSERT_TRUE(depot->SupprimerVideo(ctx, v));
  EXPECT_FALSE(depot->AnalyseParID(ctx, "job_v").value());
  EXPECT_TRUE(depot->AnalysesDeVideo(ctx, v).value().empty());
  EXPECT_TRUE(depot->AnalyseParID(ctx, "job_w").value());
  // Instant{} is the epoch, so the window covers everything: the deleted video's trace has also
  // left the quota count.
  EXPECT_EQ(depot->AnalysesDuCompteDepuis(ctx, ana, Instant{}).value(), 1);
}

// The two catch-up queues: arrived copies only, oldest arrival first, cut to the limit; a trace
// sharing a lane (analyses), a thumbnail record or a renunciation (thumbnails) takes a video out.
TEST_P(ContratAnalyses, LesFilesDeRattrapageNeGardentQueLeTravailAFaire) {
  auto deposer = [&](const std::string& id, std::chrono::seconds age, bool arrivee = true) {
    video::ObjetVideo o{.Cle = "u/" + id + "/travail.mp4", .TypeContenu = "video/mp4", .TailleOctets = 1};
    // Without DeposeLe the copy is only reserved, which must keep the video out of both queues.
    if (arrivee) { o.DeposeLe = std::chrono::system_clock::now() - age; }
    ASSERT_TRUE(depot->MajObjetVideo(ctx, id, o));
  };
  // One video belongs to bea and the rest to ana, since the queues span accounts.
  const std::string a = video(bea, "a"), b = video(ana, "b"), c = video(ana, "c"), reservee = video(ana, "r");
  deposer(v, 1h);
  deposer(a, 4h);
  deposer(b, 3h);
  deposer(c, 2h);
  deposer(reservee, 0s, false);
  auto ids = [](const std::vector<video::Video>& videos) {
    std::vector<std::string> lus;
    for (const video::Video& x : videos) { lus.push_back(x.ID); }
    return lus;
  };
  const std::vector<std::string> lanes{"transcript", "beats"};
  EXPECT_EQ(ids(depot->VideosSansAnalyse(ctx, lanes, 10).value()), (std::vector<std::string>{a, b, c, v}));
  EXPECT_EQ(ids(depot->VideosSansAnalyse(ctx, lanes, 2).value()), (std::vector<std::string>{a, b}));
  // A limit of zero means an empty list, not an unlimited one.
  EXPECT_TRUE(depot->VideosSansAnalyse(ctx, lanes, 0).value().empty());
  // One shared lane, "beats", is enough to take b out, although "transcript" was never run; c
  // stays because "extrait" is not among the lanes asked for.
  tracer("job_b", ana, b, "rattrapage", 0s, {"beats", "moments"});
  tracer("job_c", ana, c, "personne", 0s, {"extrait"});
  EXPECT_EQ(ids(depot->VideosSansAnalyse(ctx, lanes, 10).value()), (std::vector<std::string>{a, c, v}));
  // Asked about "extrait" alone, the result flips: c has its trace and leaves, b comes back.
  EXPECT_EQ(ids(depot->VideosSansAnalyse(ctx, {"extrait"}, 10).value()), (std::vector<std::string>{a, b, v}));

  EXPECT_EQ(ids(depot->VideosSansVignette(ctx, 10).value()), (std::vector<std::string>{a, b, c, v}));
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, a, video::ObjetVideo{.Cle = "u/a/vignette.jpg"}));  // only reserved
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, c, "vidéo noire"));
  EXPECT_EQ(ids(depot->VideosSansVignette(ctx, 10).value()), (std::vector<std::string>{b, v}));
  EXPECT_EQ(ids(depot->VideosSansVignette(ctx, 1).value()), (std::vector<std::string>{b}));
  EXPECT_TRUE(depot->VideosSansVignette(ctx, 0).value().empty());
  // Withdrawn, or the renunciation lifted: back in the queue.
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, a, std::nullopt));
  // An empty reason lifts the renunciation.
  ASSERT_TRUE(depot->PoserRenoncementVignette(ctx, c, ""));
  EXPECT_EQ(ids(depot->VideosSansVignette(ctx, 10).value()), (std::vector<std::string>{a, b, c, v}));
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratAnalyses, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
