// The account operations, the same tests against the memory store and PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/socle/microseconde.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;
using ContratComptes = ContratRacine<Depot>;

// PostgreSQL keeps microseconds: a time meant to round-trip exactly carries no finer digits.

Compte nouveau(std::string email, std::string prenom = "Ana") {
  // Only the fields an insertion needs here: no secret and no accepted terms. The same first name
  // fills both name fields. Tests creating several accounts must pass distinct e-mails, as a
  // repeated one is refused whatever its case.
  Compte c;
  c.Prenom = prenom;
  c.InitialePublique = prenom;
  c.EmailPrincipal = std::move(email);
  c.Statut = "cree";
  return c;
}

// Checks the account twice: as CreerCompte returns it, then as CompteParID reads it back. A store
// that merely echoed the request, or returned defaults it had not saved, would fail one of the
// two.
TEST_P(ContratComptes, LaCreationRendCeQuiEstStockeEtLesDefautsDesColonnes) {
  // Cut to microseconds because this value is later compared for exact equality after a round
  // trip, and the system clock may tick finer than that.
  const Instant accepte = AuMicroseconde(std::chrono::system_clock::now() - 1h);
  Compte demande = nouveau("ana@exemple.fr");
  demande.Attestation18 = true;
  demande.SecretLocal = "argon2id$v=19$m=65536,t=1,p=4$sel$cle";
  demande.ConditionsVersion = "2026-12";
  demande.ConditionsAccepteesLe = accepte;
  // Not inserted: the table's defaults win, in both stores.
  demande.TelephoneVerifie = true;
  // These values differ from the defaults on purpose of the check: "toujours" goes in and
  // "demander" must come back, so copying the whole request into the store would be caught.
  demande.LieuPriseChoix = "toujours";
  demande.LieuPriseChoixLe = accepte;
  demande.LieuPriseChoixVersion = "2026-12";

  // The store sets the creation time, possibly from another clock than the test's, so five seconds
  // of drift are allowed on either side.
  const Instant avant = std::chrono::system_clock::now() - 5s;
  auto cree = depot->CreerCompte(ctx, demande);
  ASSERT_TRUE(cree) << cree.error().Message();
  // The length of a UUID in text form, 32 hex digits and 4 hyphens. The store uses the bare id;
  // the "comp_" prefix belongs to the account view.
  EXPECT_EQ(cree->ID.size(), 36u);
  EXPECT_GE(cree->CreeLe, avant);
  EXPECT_LE(cree->CreeLe, std::chrono::system_clock::now() + 5s);
  EXPECT_FALSE(cree->TelephoneVerifie);
  EXPECT_EQ(cree->LieuPriseChoix, "demander");
  EXPECT_FALSE(cree->LieuPriseChoixLe);
  EXPECT_EQ(cree->LieuPriseChoixVersion, "");
  EXPECT_EQ(cree->ZoneID, "");

  auto lu = depot->CompteParID(ctx, cree->ID);
  // Two levels to check: the outer result says whether the read worked, the inner optional whether
  // the account exists. Both must hold before the double dereference below.
  ASSERT_TRUE(lu) << lu.error().Message();
  ASSERT_TRUE(*lu);
  const Compte& c = **lu;
  EXPECT_EQ(c.ID, cree->ID);
  EXPECT_EQ(c.Prenom, "Ana");
  EXPECT_EQ(c.InitialePublique, "Ana");
  EXPECT_EQ(c.EmailPrincipal, "ana@exemple.fr");
  EXPECT_FALSE(c.EmailVerifie);
  EXPECT_FALSE(c.TelephoneVerifie);
  EXPECT_TRUE(c.Attestation18);
  EXPECT_EQ(c.SecretLocal, demande.SecretLocal);
  EXPECT_EQ(c.Statut, "cree");
  // Both sides are cut, since the account returned at creation may carry finer digits than the one
  // read back.
  EXPECT_EQ(AuMicroseconde(c.CreeLe), AuMicroseconde(cree->CreeLe));
  EXPECT_EQ(c.ConditionsVersion, "2026-12");
  EXPECT_EQ(c.ConditionsAccepteesLe, accepte);
  EXPECT_EQ(c.LieuPriseChoix, "demander");
  EXPECT_FALSE(c.LieuPriseChoixLe);
}

TEST_P(ContratComptes, SansMotDePasseNiConditionsLesChampsRestentVides) {
  auto cree = depot->CreerCompte(ctx, nouveau("google@exemple.fr"));
  ASSERT_TRUE(cree) << cree.error().Message();
  auto lu = depot->CompteParID(ctx, cree->ID).value();
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->SecretLocal, "");  // NULL on PostgreSQL
  EXPECT_EQ(lu->ConditionsVersion, "");
  EXPECT_FALSE(lu->ConditionsAccepteesLe);
  // An empty version never counts as the current one, so an account that has accepted nothing is
  // not up to date.
  EXPECT_FALSE(identite::AJour(*lu));
}

// Covers the exact duplicate and the one differing by case. Both stores must report the same
// ErrEmailPris, so callers need not know which store refused.
TEST_P(ContratComptes, UnEmailQuiNeDiffereQueParLaCasseEstPris) {
  ASSERT_TRUE(depot->CreerCompte(ctx, nouveau("ana@exemple.fr")));
  for (const char* email : {"ana@exemple.fr", "ANA@Exemple.FR"}) {
    auto double_ = depot->CreerCompte(ctx, nouveau(email, "Autre"));
    ASSERT_FALSE(double_) << email;
    EXPECT_TRUE(double_.error().est(identite::ErrEmailPris)) << email << ": " << double_.error().Message();
  }
  // The refused attempts must leave nothing behind. The exact count also relies on each test
  // starting from an empty store.
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
}

// Finding no one is a successful read with an empty optional, not an error; that is why absent
// itself must be true while *absent is false. Callers have to test both.
TEST_P(ContratComptes, LaRechercheParEmailIgnoreLaCasseEtNeTrouvePasLInconnu) {
  auto cree = depot->CreerCompte(ctx, nouveau("ana@exemple.fr")).value();
  for (const char* email : {"ana@exemple.fr", "Ana@Exemple.fr"}) {
    auto lu = depot->CompteParEmail(ctx, email);
    ASSERT_TRUE(lu) << lu.error().Message();
    ASSERT_TRUE(*lu) << email;
    EXPECT_EQ((*lu)->ID, cree.ID);
  }
  auto absent = depot->CompteParEmail(ctx, "personne@exemple.fr");
  ASSERT_TRUE(absent) << absent.error().Message();
  EXPECT_FALSE(*absent);
  auto parID = depot->CompteParID(ctx, "00000000-0000-4000-8000-000000000000");
  ASSERT_TRUE(parID) << parID.error().Message();
  EXPECT_FALSE(*parID);
}

// The result is keyed by id and may be smaller than the request: three ids asked, two accounts
// returned. Callers must look an id up before using it. An empty request gives an empty map, not
// an error.
TEST_P(ContratComptes, ComptesParIDLaisseDeCoteLesIdentifiantsSansCompte) {
  auto vide = depot->ComptesParID(ctx, {});
  ASSERT_TRUE(vide) << vide.error().Message();
  EXPECT_TRUE(vide->empty());

  auto a = depot->CreerCompte(ctx, nouveau("a@exemple.fr", "A")).value();
  auto b = depot->CreerCompte(ctx, nouveau("b@exemple.fr", "B")).value();
  const std::string inconnu = "00000000-0000-4000-8000-000000000000";
  auto trouves = depot->ComptesParID(ctx, {a.ID, inconnu, b.ID});
  ASSERT_TRUE(trouves) << trouves.error().Message();
  ASSERT_EQ(trouves->size(), 2u);
  EXPECT_EQ(trouves->at(a.ID).Prenom, "A");
  EXPECT_EQ(trouves->at(b.ID).Prenom, "B");
  EXPECT_FALSE(trouves->contains(inconnu));
}

TEST_P(ContratComptes, TousLesComptesCommenceParLePlusAncien) {
  std::vector<std::string> ordre;
  // Created in the order c, a, b, so a listing sorted by e-mail would give a, b, c and fail.
  for (const char* email : {"c@exemple.fr", "a@exemple.fr", "b@exemple.fr"}) {
    ordre.push_back(depot->CreerCompte(ctx, nouveau(email)).value().ID);
    std::this_thread::sleep_for(2ms);  // distinct creation times: equal ones come in no fixed order
  }
  auto tous = depot->TousLesComptes(ctx);
  ASSERT_TRUE(tous) << tous.error().Message();
  // The size must be right before the loop indexes tous by the positions of ordre.
  ASSERT_EQ(tous->size(), 3u);
  for (std::size_t i = 0; i < ordre.size(); ++i) { EXPECT_EQ((*tous)[i].ID, ordre[i]) << i; }
}

// Two accounts are created and only one is updated, so an update that forgot to filter by id would
// show on the other.
TEST_P(ContratComptes, SuspensionEtVerificationsNeTouchentQueLeCompteVise) {
  auto cible = depot->CreerCompte(ctx, nouveau("cible@exemple.fr")).value();
  auto autre = depot->CreerCompte(ctx, nouveau("autre@exemple.fr")).value();

  ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, cible.ID));
  // The first value() unwraps the result, the second the optional; either throws when empty, which
  // fails the test.
  auto mi = depot->CompteParID(ctx, cible.ID).value().value();
  EXPECT_TRUE(mi.EmailVerifie);
  EXPECT_FALSE(MembreVerifie(mi));  // one verification of two is not enough

  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, cible.ID));
  ASSERT_TRUE(depot->SuspendreCompte(ctx, cible.ID));
  auto fin = depot->CompteParID(ctx, cible.ID).value().value();
  // Suspension changes the status only: both verifications made before it are still there.
  EXPECT_TRUE(MembreVerifie(fin));
  EXPECT_EQ(fin.Statut, "suspendu");

  auto intact = depot->CompteParID(ctx, autre.ID).value().value();
  EXPECT_FALSE(intact.EmailVerifie);
  EXPECT_FALSE(intact.TelephoneVerifie);
  EXPECT_EQ(intact.Statut, "cree");
}

// An update that matches no account still succeeds, so its result cannot tell a caller whether the
// account exists. The final listing checks that none of the four calls created one.
TEST_P(ContratComptes, UnIdentifiantSansCompteNEstPasUneErreur) {
  const std::string inconnu = "00000000-0000-4000-8000-000000000000";
  EXPECT_TRUE(depot->SuspendreCompte(ctx, inconnu));
  EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, inconnu));
  EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, inconnu));
  EXPECT_TRUE(depot->MajZoneDuCompte(ctx, inconnu, ""));
  EXPECT_TRUE(depot->TousLesComptes(ctx).value().empty());
}

// An empty string means "no zone" both ways: it is accepted as the new value and read back as "".
// A new account already has no zone, so clearing must also succeed when there is nothing to clear.
TEST_P(ContratComptes, UneZoneVideEfface) {
  auto c = depot->CreerCompte(ctx, nouveau("zone@exemple.fr")).value();
  ASSERT_TRUE(depot->MajZoneDuCompte(ctx, c.ID, ""));
  EXPECT_EQ(depot->CompteParID(ctx, c.ID).value().value().ZoneID, "");
}

// Each test above runs once per entry in Values, so another store is covered by adding it here.
// nom becomes the end of the test name, and must therefore be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Racines, ContratComptes,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
