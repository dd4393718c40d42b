// The sessions screen's store operations in both stores: the listing shows only live sessions,
// newest first; the deletions reach expired ones too and never another account's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/secrets.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using identite::Session;

// Holds the memory store and the PostgreSQL store to one set of expectations, so a difference
// between them fails here. Two accounts exist before each test: ana, whose sessions are mostly the
// ones listed and closed, and bea, whose sessions must survive it. ouvrir writes a session whose
// label and digest both come from one seed, and appareils and idDe read it back by that label
// through the live listing.
class ContratSessionsVisibles : public ContratRacine<Depot> {
 protected:
  void SetUp() override {
    ContratRacine<Depot>::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked before
    // depot is used.
    if (HasFatalFailure()) { return; }
    ana = creer("ana@exemple.fr");
    bea = creer("bea@exemple.fr");
  }
  std::string creer(std::string email) {
    Compte c;
    c.Prenom = c.InitialePublique = "X";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    return depot->CreerCompte(ctx, c).value().ID;
  }
  // A session opened now for `compte`, living `vie` more (negative: already expired).
  std::string ouvrir(const std::string& compte, const std::string& graine, std::chrono::seconds vie = 24h) {
    Session s;
    s.JetonHash = Sha256Hex(graine);
    s.CompteID = compte;
    s.ExpireLe = std::chrono::system_clock::now() + vie;
    s.Appareil = graine;
    // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(depot->CreerSession(ctx, s));
    // Openings at distinct instants, so "newest first" has one answer.
    std::this_thread::sleep_for(2ms);
    // The digest is what SessionParJeton and SupprimerAutresSessions take to name a session.
    return s.JetonHash;
  }
  std::vector<std::string> appareils(const std::string& compte) {
    std::vector<std::string> v;
    // Named before the loop: value() on a temporary yields a reference into it, which would dangle
    // in a range-for on compilers without C++23's longer temporary lifetimes.
    const std::vector<Session> liste = depot->SessionsDuCompte(ctx, compte).value();
    for (const Session& s : liste) { v.push_back(s.Appareil); }
    return v;
  }
  std::string idDe(const std::string& compte, const std::string& appareil) {
    const std::vector<Session> liste = depot->SessionsDuCompte(ctx, compte).value();
    for (const Session& s : liste) {
      if (s.Appareil == appareil) { return s.ID; }
    }
    // Empty when the label is unknown or its session has expired, since the listing omits both.
    return {};
  }

  std::string ana{}, bea{};
};

TEST_P(ContratSessionsVisibles, LaListeNeMontreQueLesVivantesDuCompteLaPlusRecenteDAbord) {
  ouvrir(ana, "premiere");
  ouvrir(ana, "echue", -1s);
  ouvrir(bea, "de bea");
  ouvrir(ana, "seconde");
  EXPECT_EQ(appareils(ana), (std::vector<std::string>{"seconde", "premiere"}));
  auto liste = depot->SessionsDuCompte(ctx, ana).value();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].ID.size(), 36u);
  EXPECT_EQ(liste[0].JetonHash, Sha256Hex("seconde"));
  EXPECT_EQ(liste[0].CompteID, ana);
  // Strict because ouvrir sleeps 2 ms after each creation.
  EXPECT_GT(liste[0].CreeLe, liste[1].CreeLe);
  EXPECT_TRUE(depot->SessionsDuCompte(ctx, creer("sans@exemple.fr")).value().empty());
}

TEST_P(ContratSessionsVisibles, FermerUneSessionNeTouchePasCelleDUnAutreCompte) {
  ouvrir(ana, "a");
  ouvrir(bea, "b");
  const std::string deBea = idDe(bea, "b");
  // A false inside a successful result means nothing was deleted; another account's session gets
  // the same answer as the unknown identifier below.
  EXPECT_FALSE(depot->SupprimerSessionDuCompte(ctx, ana, deBea).value());
  EXPECT_EQ(appareils(bea), std::vector<std::string>{"b"});
  EXPECT_FALSE(depot->SupprimerSessionDuCompte(ctx, ana, "00000000-0000-4000-8000-000000000000").value());
  const std::string deAna = idDe(ana, "a");
  EXPECT_FALSE(depot->SupprimerSessionDuCompte(ctx, bea, deAna).value());
  EXPECT_TRUE(depot->SupprimerSessionDuCompte(ctx, ana, deAna).value());
  EXPECT_TRUE(appareils(ana).empty());
}

TEST_P(ContratSessionsVisibles, UneSessionEchueSeFermeAussi) {
  // Once expired its identifier is no longer listed: read it while the session lives.
  ouvrir(ana, "bientot", 1s);
  const std::string id = idDe(ana, "bientot");
  ASSERT_FALSE(id.empty());
  // Sleeps 100 ms past the one-second life, so the session has expired before the listing is read
  // again.
  std::this_thread::sleep_for(1100ms);
  EXPECT_TRUE(appareils(ana).empty());
  EXPECT_TRUE(depot->SupprimerSessionDuCompte(ctx, ana, id).value());
  // Gone from the store, not only from the listing.
  EXPECT_FALSE(depot->SupprimerSessionDuCompte(ctx, ana, id).value());
}

TEST_P(ContratSessionsVisibles, FermerLesAutresGardeLaCouranteEtCompteLesEchues) {
  const std::string courante = ouvrir(ana, "ici");
  ouvrir(ana, "ailleurs");
  ouvrir(ana, "encore ailleurs");
  ouvrir(ana, "echue", -1h);
  ouvrir(bea, "de bea");
  // Counts "ailleurs", "encore ailleurs" and "echue"; the current session and bea's are left out.
  EXPECT_EQ(depot->SupprimerAutresSessions(ctx, ana, courante).value(), 3);
  EXPECT_EQ(appareils(ana), std::vector<std::string>{"ici"});
  EXPECT_EQ(appareils(bea), std::vector<std::string>{"de bea"});
  EXPECT_TRUE(depot->SessionParJeton(ctx, courante).value());
  EXPECT_EQ(depot->SupprimerAutresSessions(ctx, ana, courante).value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratSessionsVisibles,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
