// The measurements' stores, memory and PostgreSQL: what a batch stores and what a purge removes,
// and, on PostgreSQL, the row each measurement becomes.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/mesures/depot_memoire.hpp"
#include "internal/mesures/depot_pg.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using mesures::Instant;
using mesures::Mesure;

class ContratMesures : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    magasin = SurPg() ? mesures::NewDepotPg(Pool()) : mesures::NewDepotMemoire();
    ana = NouveauCompte("ana@exemple.fr");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // How many measurements the store holds, emptying it.
  std::int64_t Vider() { return magasin->Purger(ctx, t0 + std::chrono::days(3650)).value(); }
  // The facts kept of the account's measurements, in order of reception, as JSON values: PostgreSQL
  // writes them back in its own spacing.
  std::vector<boost::json::value> FaitsGardes(const std::string& compte) {
    std::vector<boost::json::value> faits;
    if (SurPg()) {
      for (const auto& l : Sql("SELECT faits::text FROM mesures WHERE compte_id = $1::uuid ORDER BY id", compte)) {
        faits.push_back(boost::json::parse(l.Texte(0)));
      }
    } else {
      for (const Mesure& m : dynamic_cast<mesures::DepotMemoire&>(*magasin).MesuresDuCompte(compte)) {
        faits.push_back(boost::json::parse(m.Faits));
      }
    }
    return faits;
  }

  std::unique_ptr<mesures::Depot> magasin{};
  std::string ana{}, bea{};
  const Instant t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1};
};

TEST_P(ContratMesures, UnePurgeRetireCeQuiEstRecuStrictementAvantSaLimiteQuelQueSoitLInstantDeLAppareil) {
  // Dated by the device far in the future, far in the past: only the reception time counts.
  ASSERT_TRUE(magasin->Enregistrer(ctx, ana, {{.Nom = "a", .A = 253402300799999}, {.Nom = "b", .A = 0}}, t0));
  ASSERT_TRUE(magasin->Enregistrer(ctx, bea, {{.Nom = "c"}}, t0 + 1s));
  ASSERT_TRUE(magasin->Enregistrer(ctx, ana, {{.Nom = "d"}, {.Nom = "e"}, {.Nom = "f"}}, t0 + 2s));

  EXPECT_EQ(magasin->Purger(ctx, t0).value(), 0);  // received at the cutoff: kept
  EXPECT_EQ(magasin->Purger(ctx, t0 + 1s).value(), 2);
  EXPECT_EQ(magasin->Purger(ctx, t0 + 1s).value(), 0);
  EXPECT_EQ(magasin->Purger(ctx, t0 + 2s + 1us).value(), 4);
  EXPECT_EQ(Vider(), 0);
}

// Up to the bound the facts are kept as sent; past it, by the same marker in both stores.
TEST_P(ContratMesures, LesFaitsAuDelaDeLaBorneDeviennentLeMemeMarqueur) {
  const std::string f4096 = R"({"x":")" + std::string(4096 - 8, 'a') + R"("})";
  const std::string f4097 = R"({"x":")" + std::string(4097 - 8, 'a') + R"("})";
  const std::string megaoctet = R"({"x":")" + std::string(1 << 20, 'a') + R"("})";
  ASSERT_TRUE(magasin->Enregistrer(ctx, ana,
                                   {{.Nom = "a", .Faits = f4096},
                                    {.Nom = "b", .Faits = f4097},
                                    {.Nom = "c", .Faits = megaoctet},
                                    {.Nom = "d", .Faits = R"({"d":1.5})"},
                                    {.Nom = "e"}},
                                   t0));
  const boost::json::value marqueur = boost::json::parse(R"({"tronque":true})");
  EXPECT_EQ(FaitsGardes(ana), (std::vector<boost::json::value>{boost::json::parse(f4096), marqueur, marqueur,
                                                                boost::json::parse(R"({"d":1.5})"), nullptr}));
}

TEST_P(ContratMesures, LesEnvoisSimultanesSontTousGardes) {
  constexpr int kFils = 8, kLots = 20;
  std::vector<std::thread> fils;
  std::atomic<bool> partir{false};
  for (int i = 0; i < kFils; ++i) {
    fils.emplace_back([&, i] {
      while (!partir) { std::this_thread::yield(); }
      for (int k = 0; k < kLots; ++k) {
        EXPECT_TRUE(magasin->Enregistrer(ctx, i % 2 ? ana : bea, {{.Nom = "x"}, {.Nom = "y"}}, t0));
        if (k % 5 == 0) { EXPECT_TRUE(magasin->Purger(ctx, t0 - 1s)); }  // removes nothing, races the writes
      }
    });
  }
  partir = true;
  for (std::thread& f : fils) { f.join(); }
  EXPECT_EQ(Vider(), 2 * kFils * kLots);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratMesures, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

// The row a measurement becomes: the device's time to the millisecond at both ends of the range,
// facts whole up to their bound and replaced by a marker beyond it, a batch whole or not at all.
class MesuresPg : public ContratMesures {};

TEST_P(MesuresPg, ChaqueMesureDevientUneLigneFidele) {
  const std::string f4096 = R"({"x":")" + std::string(4096 - 8, 'a') + R"("})";
  const std::string f4097 = R"({"x":")" + std::string(4097 - 8, 'a') + R"("})";
  ASSERT_EQ(f4096.size(), 4096u);
  ASSERT_TRUE(magasin->Enregistrer(ctx, ana,
                                   {{.Nom = "fin", .A = 253402300799999, .Seance = "import 7", .Faits = f4096},
                                    {.Nom = "debut", .A = 0, .Faits = f4097},
                                    {.Nom = "milli", .A = 1765000000123, .Faits = R"({"d":1.5,"e":"<b>"})"},
                                    {.Nom = "sans"}},
                                   t0));
  auto lignes = Sql(
      "SELECT compte_id::text, nom, to_char(mesuree_le AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), "
      "recue_le = $1::timestamptz, seance, faits::text, jsonb_typeof(faits) FROM mesures ORDER BY id",
      t0);
  ASSERT_EQ(lignes.size(), 4u);
  EXPECT_EQ(lignes[0].Texte(0), ana);
  EXPECT_EQ(lignes[0].Texte(2), "9999-12-31T23:59:59.999");
  EXPECT_TRUE(lignes[0].Booleen(3));
  EXPECT_EQ(lignes[0].Texte(4), "import 7");
  EXPECT_EQ(lignes[0].Texte(5).size(), 4096u + 1);  // jsonb writes a space after the colon
  EXPECT_EQ(lignes[1].Texte(2), "1970-01-01T00:00:00.000");
  EXPECT_EQ(lignes[1].Texte(5), R"({"tronque": true})");
  EXPECT_EQ(lignes[1].Texte(4), "");
  EXPECT_EQ(lignes[2].Texte(2), "2025-12-06T05:46:40.123");
  EXPECT_EQ(lignes[2].Texte(5), R"({"d": 1.5, "e": "<b>"})");
  EXPECT_EQ(lignes[3].Texte(6), "null");  // facts never sent: the JSON null, not SQL's NULL
}

TEST_P(MesuresPg, UnLotQueLaBaseRefuseNeLaisseRien) {
  // The table's own bound on names: the third row fails, so the first two go too.
  auto r = magasin->Enregistrer(ctx, ana, {{.Nom = "a"}, {.Nom = "b"}, {.Nom = std::string(65, 'n')}}, t0);
  EXPECT_FALSE(r);
  EXPECT_EQ(Vider(), 0);
}

INSTANTIATE_TEST_SUITE_P(Racines, MesuresPg, ::testing::Values(soutien::Sorte::Pg), soutien::NomDeSorte);

}  // namespace
