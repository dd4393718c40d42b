// The measurements purge: its 30-day rule on both stores with a clock of the test's own, its log
// lines, and the daily task, which purges at each period with that period's cutoff and stops, its
// thread joined, when the server lets it go.
#include "racine/transverse/mesures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/mesures/depot_memoire.hpp"
#include "internal/mesures/depot_pg.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using mesures::Instant;

const Instant kMaintenant = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 8h;

class PurgeDesMesures : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    magasin = SurPg() ? mesures::NewDepotPg(Pool()) : mesures::NewDepotMemoire();
    ana = NouveauCompte("ana@exemple.fr");
  }
  void recue(Instant quand, int n = 1) {
    std::vector<mesures::Mesure> lot(static_cast<std::size_t>(n), mesures::Mesure{.Nom = "m"});
    ASSERT_TRUE(magasin->Enregistrer(ctx, ana, lot, quand));
  }

  std::unique_ptr<mesures::Depot> magasin{};
  std::string ana{};
};

TEST_P(PurgeDesMesures, CeQuiEstRecuPlusDeTrenteJoursAvantPartLeResteDemeure) {
  recue(kMaintenant - std::chrono::days(30) - 1s, 2);
  recue(kMaintenant - std::chrono::days(30));  // exactly at the cutoff: kept
  recue(kMaintenant - std::chrono::days(29));
  recue(kMaintenant + std::chrono::days(2));  // a server clock set back meanwhile
  {
    CaptureJournal capture;
    purgerMesuresReculees(ctx, *magasin, kMaintenant);
    EXPECT_EQ(capture.Lignes(), std::vector<std::string>{"mesures: 2 ligne(s) au-delà de 30 jours retirée(s)"});
  }
  {
    CaptureJournal capture;
    purgerMesuresReculees(ctx, *magasin, kMaintenant);  // nothing left to remove: nothing logged
    EXPECT_TRUE(capture.Lignes().empty());
  }
  // A day later the row of the cutoff and the one of 29 days are gone too.
  purgerMesuresReculees(ctx, *magasin, kMaintenant + std::chrono::days(1) + 1s);
  EXPECT_EQ(magasin->Purger(ctx, kMaintenant + std::chrono::days(365)).value(), 1);
}

INSTANTIATE_TEST_SUITE_P(Racines, PurgeDesMesures, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

// Notes every purge (its cutoff and its thread); fails when asked to.
class MagasinQuiNote final : public mesures::Depot {
 public:
  std::expected<void, Erreur> Enregistrer(const Contexte&, const std::string&, const std::vector<mesures::Mesure>&,
                                          Instant) override {
    return {};
  }
  std::expected<std::int64_t, Erreur> Purger(const Contexte&, Instant limite) override {
    std::lock_guard verrou(mu);
    limites.push_back(limite);
    fils.push_back(std::this_thread::get_id());
    change.notify_all();
    if (echoue) { return std::unexpected(Erreur("base injoignable")); }
    return 0;
  }
  std::expected<std::int64_t, Erreur> OublierCompte(const Contexte&, const std::string&) override { return 0; }
  // Waits, bounded, until `n` purges have run.
  bool Attendre(std::size_t n) {
    std::unique_lock verrou(mu);
    return change.wait_for(verrou, 10s, [&] { return limites.size() >= n; });
  }
  std::size_t Nombre() {
    std::lock_guard verrou(mu);
    return limites.size();
  }

  std::mutex mu;
  std::condition_variable change;
  std::vector<Instant> limites{};
  std::vector<std::thread::id> fils{};
  bool echoue = false;
};

TEST(PurgeQuotidienne, UnePurgeEchoueeNeFaitQueSeJournaliser) {
  MagasinQuiNote magasin;
  magasin.echoue = true;
  CaptureJournal capture;
  purgerMesuresReculees(Contexte{}, magasin, kMaintenant);
  EXPECT_EQ(capture.Lignes(), std::vector<std::string>{"mesures: purge impossible: base injoignable"});
}

TEST(PurgeQuotidienne, PurgeAussitotPuisAChaquePeriodeAvecLaLimiteDuMomentJusquALArret) {
  MagasinQuiNote magasin;
  std::mutex mu;
  Instant horloge = kMaintenant;
  // Each reading of the clock is one day later than the one before.
  auto lire = [&] {
    std::lock_guard verrou(mu);
    return std::exchange(horloge, horloge + std::chrono::days(1));
  };
  auto tache = purgerLesMesures(Contexte{}, magasin, lire, 1ms);
  {
    std::lock_guard verrou(magasin.mu);
    ASSERT_GE(magasin.fils.size(), 1u);
    EXPECT_EQ(magasin.fils[0], std::this_thread::get_id());  // the first one ran before start-up went on
  }
  ASSERT_TRUE(magasin.Attendre(4));
  tache.reset();  // stops and joins
  const std::size_t apres = magasin.Nombre();
  std::lock_guard verrou(magasin.mu);
  for (std::size_t i = 0; i < apres; ++i) {
    EXPECT_EQ(magasin.limites[i], kMaintenant + std::chrono::days(i) - std::chrono::days(30)) << i;
    if (i > 0) { EXPECT_NE(magasin.fils[i], std::this_thread::get_id()) << i; }
  }
}

TEST(PurgeQuotidienne, LArretNAttendPasLaPeriode) {
  MagasinQuiNote magasin;
  // A day's period: the stop must wake the task, or this test would hang until ctest's time-out.
  auto tache = purgerLesMesures(Contexte{}, magasin, [] { return kMaintenant; });
  tache->Arreter();
  tache->Arreter();  // twice is harmless
  tache.reset();
  EXPECT_EQ(magasin.Nombre(), 1u);
}

}  // namespace
