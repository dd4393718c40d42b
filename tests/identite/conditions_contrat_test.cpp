// The terms acceptance in both stores: stamped again on each acceptance, an attestation never
// withdrawn, an unknown account no error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/socle/microseconde.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;
using ContratConditions = ContratRacine<Depot>;

// The second acceptance passes false for the attestation, so one call shows two behaviours:
// version and time are overwritten by the newer values, while an attestation that is already true
// stays true.
TEST_P(ContratConditions, AccepterEstampilleEtNeRetireJamaisLAttestation) {
  Compte c;
  c.Prenom = c.InitialePublique = "Ana";
  c.EmailPrincipal = "ana@exemple.fr";
  c.Statut = "cree";
  const std::string id = depot->CreerCompte(ctx, c).value().ID;

  // Both instants are cut to whole microseconds before they are stored. The clock can be finer
  // than what PostgreSQL keeps, and the exact comparison with the time read back would then fail
  // on that store. Two hours back keeps the first stamp clearly apart from the second.
  const Instant premiere = AuMicroseconde(std::chrono::system_clock::now() - 2h);
  ASSERT_TRUE(depot->AccepterConditions(ctx, id, "2025-01", true, premiere));
  Compte lu = depot->CompteParID(ctx, id).value().value();
  EXPECT_EQ(lu.ConditionsVersion, "2025-01");
  EXPECT_EQ(lu.ConditionsAccepteesLe, premiere);
  EXPECT_TRUE(lu.Attestation18);

  const Instant seconde = AuMicroseconde(std::chrono::system_clock::now());
  ASSERT_TRUE(depot->AccepterConditions(ctx, id, "2026-12", false, seconde));
  lu = depot->CompteParID(ctx, id).value().value();
  EXPECT_EQ(lu.ConditionsVersion, "2026-12");
  EXPECT_EQ(lu.ConditionsAccepteesLe, seconde);
  EXPECT_TRUE(lu.Attestation18) << "une attestation donnée ne se retire pas";
}

TEST_P(ContratConditions, UnInconnuNeChangeRienEtNEstPasUneErreur) {
  // The result tells success from failure, not whether an account matched. The next check proves
  // that no account was created along the way, and it needs a store that starts empty.
  EXPECT_TRUE(depot->AccepterConditions(ctx, "00000000-0000-4000-8000-000000000000", "2026-12", true,
                                        std::chrono::system_clock::now()));
  EXPECT_TRUE(depot->TousLesComptes(ctx).value().empty());
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratConditions,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
