// Pending e-mail verifications in both stores: one per account, found by digest whatever the
// expiry, consumed exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/microseconde.hpp"
#include "internal/socle/secrets.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;
using identite::VerificationEmail;

// Puts the two stores through the life of a verification request: creation, replacement, lookup by
// digest and consumption, then the hourly quota on sending. demande only builds a request for the
// fixture's account; the store fills in the identifier and the issue instant. Expiry and quota
// instants are passed in by the test, so windows of an hour are crossed without waiting. Two tests
// use threads, because consuming a request and counting a send must each be atomic in the store.
class ContratVerificationEmail : public ContratRacine<Depot> {
 protected:
  void SetUp() override {
    ContratRacine<Depot>::SetUp();
    if (HasFatalFailure()) { return; }
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = "ana@exemple.fr";
    c.Statut = "cree";
    compte = depot->CreerCompte(ctx, c).value().ID;
  }
  VerificationEmail demande(const std::string& graine, Instant expire) const {
    VerificationEmail v;
    v.CompteID = compte;
    // Jeton carries the digest of the token, so lookups take Sha256Hex of the same seed.
    v.Jeton = Sha256Hex(graine);
    v.Email = "ana@exemple.fr";
    v.ExpireLe = expire;
    return v;
  }
  std::string compte{};
};

TEST_P(ContratVerificationEmail, UneDemandeSeRelitParSonEmpreinteMemeEchue) {
  // Rounded to the microsecond, the finest step PostgreSQL keeps; a finer instant would not come
  // back equal in the checks on ExpireLe.
  const Instant echue = AuMicroseconde(std::chrono::system_clock::now() - 1h);
  const Instant avant = std::chrono::system_clock::now() - 5s;
  auto cree = depot->CreerVerificationEmail(ctx, demande("jeton", echue));
  ASSERT_TRUE(cree) << cree.error().Message();
  EXPECT_EQ(cree->ID.size(), 36u);
  EXPECT_GE(cree->EmiseLe, avant);
  EXPECT_EQ(cree->ExpireLe, echue);

  // Expired an hour ago and still found: the store does not filter on expiry, so whoever reads a
  // request must compare ExpireLe itself.
  auto lue = depot->VerificationEmailParJeton(ctx, Sha256Hex("jeton")).value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->ID, cree->ID);
  EXPECT_EQ(lue->CompteID, compte);
  EXPECT_EQ(lue->Jeton, Sha256Hex("jeton"));
  EXPECT_EQ(lue->Email, "ana@exemple.fr");
  EXPECT_EQ(lue->ExpireLe, echue);
  EXPECT_FALSE(depot->VerificationEmailParJeton(ctx, Sha256Hex("autre")).value());
}

TEST_P(ContratVerificationEmail, RedemanderRemplaceLaDemandePrecedente) {
  const Instant demain = AuMicroseconde(std::chrono::system_clock::now() + 24h);
  auto premiere = depot->CreerVerificationEmail(ctx, demande("premier", demain)).value();
  VerificationEmail autre = demande("second", demain + 1h);
  autre.Email = "ana.nouvelle@exemple.fr";
  auto seconde = depot->CreerVerificationEmail(ctx, autre).value();
  // Creating the second request removes the first digest even though its expiry is still a day
  // away.
  EXPECT_FALSE(depot->VerificationEmailParJeton(ctx, Sha256Hex("premier")).value());
  auto lue = depot->VerificationEmailParJeton(ctx, Sha256Hex("second")).value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->Email, "ana.nouvelle@exemple.fr");
  EXPECT_EQ(lue->ExpireLe, demain + 1h);
  // Not strict: two creations in quick succession may carry the same instant.
  EXPECT_GE(seconde.EmiseLe, premiere.EmiseLe);
  // The first request's identifier no longer consumes anything, unless the store kept it for the
  // replacement (PostgreSQL updates the row in place).
  if (premiere.ID != seconde.ID) { EXPECT_FALSE(depot->ConsommerVerificationEmail(ctx, premiere.ID).value()); }
  EXPECT_TRUE(depot->ConsommerVerificationEmail(ctx, seconde.ID).value());
}

TEST_P(ContratVerificationEmail, UneDemandeNeSeConsommeQuUneFois) {
  auto v = depot->CreerVerificationEmail(ctx, demande("jeton", std::chrono::system_clock::now() + 1h)).value();
  EXPECT_TRUE(depot->ConsommerVerificationEmail(ctx, v.ID).value());
  // A second consumption is a successful call answering false, which tells the caller that it did
  // not win.
  EXPECT_FALSE(depot->ConsommerVerificationEmail(ctx, v.ID).value());
  EXPECT_FALSE(depot->VerificationEmailParJeton(ctx, Sha256Hex("jeton")).value());
}

TEST_P(ContratVerificationEmail, DeuxConsommationsConcurrentesUneSeuleGagne) {
  for (int tour = 0; tour < 10; ++tour) {
    auto v = depot->CreerVerificationEmail(ctx, demande("jeton", std::chrono::system_clock::now() + 1h)).value();
    std::atomic<int> gagnees{0};
    std::vector<std::thread> fils;
    for (int i = 0; i < 4; ++i) {
      fils.emplace_back([&] {
        if (depot->ConsommerVerificationEmail(ctx, v.ID).value()) { ++gagnees; }
      });
    }
    for (std::thread& f : fils) { f.join(); }
    EXPECT_EQ(gagnees, 1) << "tour " << tour;
  }
}

// Three mails an hour per account and per address; the count of an address does not care which
// account asked, and outlives the account.
TEST_P(ContratVerificationEmail, TroisEnvoisParHeureParCompteEtParAdresse) {
  const Instant t0 = AuMicroseconde(std::chrono::system_clock::now());
  // No account is created with this identifier: the quota does not need the account to exist.
  const std::string autre = "00000000-0000-4000-8000-000000000001";
  struct Cas {
    const char* quoi;
    std::string compte, email;
    Instant quand;
    bool admis;
  };
  // The cases run in order on one growing count, and refusals do not add to it. At t0 + 1h the
  // account's admitted sends are those at 0, 1 and 2 minutes; the first is exactly an hour old and
  // drops out, so two remain and the send passes. One microsecond later the sends at 1 min, 2 min
  // and 1h make three again, and it is refused. Had the refusals at 3 and 59 minutes counted, the
  // send at one hour would have failed.
  for (const Cas& c : std::vector<Cas>{
           {"1er", compte, "ana@exemple.fr", t0, true},
           {"2e", compte, "ana@exemple.fr", t0 + 1min, true},
           {"3e", compte, "ana@exemple.fr", t0 + 2min, true},
           {"4e du compte", compte, "nouvelle@exemple.fr", t0 + 3min, false},
           {"4e de l'adresse, par un autre compte", autre, "ana@exemple.fr", t0 + 3min, false},
           {"un autre compte et une autre adresse", autre, "zoe@exemple.fr", t0 + 3min, true},
           {"59 minutes après le premier", compte, "ana@exemple.fr", t0 + 59min, false},
           {"une heure après, le premier ne compte plus", compte, "ana@exemple.fr", t0 + 1h, true},
           {"plus de place de nouveau", compte, "ana@exemple.fr", t0 + 1h + 1us, false},
       }) {
    auto r = depot->CompterEnvoiVerification(ctx, c.compte, c.email, c.quand);
    ASSERT_TRUE(r) << c.quoi << " : " << r.error().Message();
    EXPECT_EQ(*r, c.admis) << c.quoi;
  }
}

TEST_P(ContratVerificationEmail, DesDemandesSimultaneesSontCompteesLUneApresLAutre) {
  const Instant t0 = AuMicroseconde(std::chrono::system_clock::now());
  std::atomic<int> admises{0};
  std::atomic<bool> partez{false};
  std::vector<std::thread> fils;
  for (int i = 0; i < 8; ++i) {
    fils.emplace_back([&, i] {
      // The threads wait for the flag so that their calls overlap instead of following the order
      // of their creation.
      while (!partez) { std::this_thread::yield(); }
      auto r = depot->CompterEnvoiVerification(ctx, compte, "ana@exemple.fr", t0 + std::chrono::microseconds(i));
      if (r && *r) { ++admises; }
    });
  }
  partez = true;
  for (std::thread& f : fils) { f.join(); }
  // Of eight calls exactly the quota passes: more would mean that threads read the count before
  // another's send was added, fewer that a call failed or was refused with room left.
  EXPECT_EQ(admises, identite::EnvoisVerificationParHeure);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratVerificationEmail,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
