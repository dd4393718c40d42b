// The keys the server processes share, against the memory store and PostgreSQL: the first key
// offered under a name is the one every later caller reads, even when many offer at once.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "tests/support/racine.hpp"

namespace {

using ContratClesServeur = ContratRacine<Depot>;

// CleServeur works as a get-or-create: the value passed in is only a proposal, and the value
// returned is the one to use. Proposing "seconde" under "a" gives back "premiere", so a caller
// that kept its own proposal would hold a key no one else has.
TEST_P(ContratClesServeur, LaPremiereCleProposeeResteCelleQueToutLeMondeLit) {
  EXPECT_EQ(depot->CleServeur(ctx, "a", "premiere").value(), "premiere");
  EXPECT_EQ(depot->CleServeur(ctx, "a", "seconde").value(), "premiere");
  EXPECT_EQ(depot->CleServeur(ctx, "b", "autre").value(), "autre");  // one key per name

  // The flows' key: 32 bytes, drawn once.
  auto k1 = cleDesFlux(ctx, *depot), k2 = cleDesFlux(ctx, *depot);
  // Both results must hold a value before they are dereferenced below; ASSERT leaves the test
  // here, where EXPECT would go on and read them.
  ASSERT_TRUE(k1 && k2);
  EXPECT_EQ(k1->size(), 32u);
  EXPECT_EQ(*k1, *k2);
}

TEST_P(ContratClesServeur, DesProcessusQuiDemarrentEnsembleLisentLaMemeCle) {
  constexpr int kFils = 8;
  std::latch depart(kFils);
  std::vector<std::string> lues(kFils);
  std::vector<std::thread> fils;
  for (int i = 0; i < kFils; ++i) {
    // i is captured by value because the loop changes it while threads run. The rest goes by
    // reference, which holds only because every thread is joined before these locals end. Each
    // thread writes its own slot of lues, sized beforehand, so no lock is needed.
    fils.emplace_back([&, i] {
      Contexte c;
      // Holds each thread until all eight have arrived, so the calls overlap; otherwise the first
      // could store its key before the last thread exists.
      depart.arrive_and_wait();
      auto k = cleDesFlux(c, *depot);
      // A failure is kept as text, so one failing thread makes a second entry in the set. Eight
      // identical errors would still count as one entry, which is why the length is checked too.
      lues[i] = k ? *k : std::string("erreur : ") + k.error().Message();
    });
  }
  for (std::thread& f : fils) { f.join(); }
  EXPECT_EQ(std::set<std::string>(lues.begin(), lues.end()).size(), 1u) << lues[0];
  EXPECT_EQ(lues[0].size(), 32u) << lues[0];
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratClesServeur,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// A MAC binds its flow, its account and its text; an empty key verifies nothing.
TEST(FluxSignes, UnCookieNePasseQuePourSonParcoursSonCompteEtSaCle) {
  const std::string cle(32, 'k');
  const std::string v = signerFlux(cle, "helloasso", "compte-1", "dGV4dGU");
  EXPECT_EQ(verifierFlux(cle, "helloasso", "compte-1", v).value(), "dGV4dGU");
  struct Cas {
    std::string nom, cle, flux, compte, valeur;
    LectureFlux attendu;
  };
  // NonSigne is expected when the value can be read but its MAC does not match the key, flow,
  // account or text; Illisible when there is no MAC or it cannot be decoded. "texte changé" keeps
  // the MAC of v from the dot onwards, so only the text differs.
  const Cas cas[] = {
      {"autre compte", cle, "helloasso", "compte-2", v, LectureFlux::NonSigne},
      {"sans compte", cle, "helloasso", "", v, LectureFlux::NonSigne},
      {"autre parcours", cle, "google", "compte-1", v, LectureFlux::NonSigne},
      {"autre clé", std::string(32, 'x'), "helloasso", "compte-1", v, LectureFlux::NonSigne},
      {"clé vide", "", "helloasso", "compte-1", v, LectureFlux::NonSigne},
      {"texte changé", cle, "helloasso", "compte-1", "dGV4dGF" + v.substr(v.find('.')), LectureFlux::NonSigne},
      {"sans MAC", cle, "helloasso", "compte-1", "dGV4dGU", LectureFlux::Illisible},
      {"MAC illisible", cle, "helloasso", "compte-1", "dGV4dGU.***", LectureFlux::Illisible},
  };
  for (const Cas& c : cas) {
    auto r = verifierFlux(c.cle, c.flux, c.compte, c.valeur);
    // Stops before error() is read, which is valid only on a result without a value.
    ASSERT_FALSE(r) << c.nom;
    EXPECT_EQ(r.error(), c.attendu) << c.nom;
  }
}

}  // namespace
