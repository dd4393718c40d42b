// The session operations, the same tests against the memory store and PostgreSQL. Time is stepped,
// never slept through: the memory store reads a test clock; on PostgreSQL, whose clock is now(),
// the session rows are moved back by the same amount, which is the same thing seen from the row.
#include <gtest/gtest.h>
#include <fmt/core.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "internal/identite/sessions.hpp"
#include "internal/socle/secrets.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/pg_test.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;
using identite::Session;

// What a root hands to the fixture. Members are destroyed in reverse order, so vie, declared
// first, goes last. The clock functions may share what vie holds, but they are let go before the
// store; moving vie below depot would lose that order.
struct RacineOuverte {
  std::shared_ptr<void> vie{};  // the test database, released after the store
  std::unique_ptr<Depot> depot{};
  std::function<Instant()> maintenant{};             // the store's present
  std::function<void(std::chrono::seconds)> avancer{};  // the store's present moves on
};

// Holds a function that opens a store, not an open store: the values are built when the tests are
// registered, while each test opens a fresh root in SetUp. A failed opening comes back as text.
struct Racine {
  std::string nom{};
  std::function<std::expected<RacineOuverte, std::string>()> ouvrir{};
};

// GoogleTest finds this through the type's namespace and uses it to print the parameter; otherwise
// it would dump the struct's bytes.
void PrintTo(const Racine& r, std::ostream* os) { *os << r.nom; }

// The store's clock, maintenant and avancer all share one Instant. It starts at the real time and
// then stands still until a test moves it.
Racine memoire() {
  return {"Memoire", []() -> std::expected<RacineOuverte, std::string> {
            auto t = std::make_shared<Instant>(std::chrono::system_clock::now());
            RacineOuverte o;
            o.vie = t;
            o.depot = NewDepotMemoire([t] { return *t; });
            o.maintenant = [t] { return *t; };
            // The store reads the same Instant, so its present moves at once, for existing
            // sessions as well as later ones.
            o.avancer = [t](std::chrono::seconds d) { *t += d; };
            return o;
          }};
}

// Each opening creates its own database. Moving time by 29 days takes 29 days off every stored
// time: a session opened for 30 days then has one day left, as it would after a real wait.
// Sessions created later are not affected.
Racine postgres() {
  return {"Pg", []() -> std::expected<RacineOuverte, std::string> {
            auto b = pgtest::NouvelleBase();
            if (!b) { return std::unexpected(b.error()); }
            std::shared_ptr<pgtest::BaseDeTest> base = std::move(*b);
            RacineOuverte o;
            o.depot = NewDepotPg(base->Pool());
            o.maintenant = [] { return std::chrono::system_clock::now(); };
            // The lambda keeps its own share of the database, since it is called long after this
            // function has returned.
            o.avancer = [base](std::chrono::seconds d) {
              auto r = base->Pool().Executer(Contexte{},
                                             "UPDATE session SET cree_le = cree_le - $1::interval, "
                                             "expire_le = expire_le - $1::interval, "
                                             "dernier_vu = dernier_vu - $1::interval",
                                             fmt::format("{} seconds", d.count()));
              // An ASSERT needs a function that returns void, and a failure here leaves only the
              // lambda: the test is marked as failed but its next lines still run.
              ASSERT_TRUE(r) << r.error().Message();
            };
            // Has to come after the lambda above, which copies base: moving it out first would
            // leave the lambda with a null pointer.
            o.vie = std::move(base);
            return o;
          }};
}

class ContratSessions : public ::testing::TestWithParam<Racine> {
 protected:
  // Opens the root, then creates the one account that the sessions belong to. When an ASSERT fails
  // here, GoogleTest does not run the test body, so the tests can use depot and compte without
  // checking them.
  void SetUp() override {
    auto r = GetParam().ouvrir();
    ASSERT_TRUE(r) << r.error();
    racine_ = std::move(*r);
    // A plain pointer for convenience: racine_ keeps the ownership and must not be replaced while
    // a test runs.
    depot = racine_.depot.get();
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = "ana@exemple.fr";
    c.Statut = "cree";
    auto cree = depot->CreerCompte(ctx, c);
    ASSERT_TRUE(cree) << cree.error().Message();
    compte = cree->ID;
  }

  Instant maintenant() const { return racine_.maintenant(); }
  void avancer(std::chrono::seconds d) { racine_.avancer(d); }

  // A session as Ouvrir leaves it: identifier and times for the store to fill.
  Session ouverte(const std::string& hash, std::chrono::seconds vie = DureeSecondes, std::string appareil = "") {
    Session s;
    s.JetonHash = hash;
    s.CompteID = compte;
    // Counted from the store's present, not the real time, so it stays right after avancer. A
    // duration of 0s gives a session that ends at this very instant, and -1s one that is already
    // over.
    s.ExpireLe = maintenant() + vie;
    s.Appareil = std::move(appareil);
    return s;
  }

  // Returns nothing both for an absent session and for a failed read, but a failed read also marks
  // the test as failed. Reading is not neutral: it may itself refresh DernierVu, so the number and
  // place of the calls matter.
  std::optional<Session> lire(const std::string& hash) {
    auto s = depot->SessionParJeton(ctx, hash);
    EXPECT_TRUE(s) << s.error().Message();
    return s ? *s : std::nullopt;
  }
  // The guards' read: the session through its account.
  std::optional<Session> lireAvecCompte(const std::string& hash) {
    auto s = depot->CompteDeSession(ctx, hash);
    EXPECT_TRUE(s) << s.error().Message();
    // Two layers again: the read may have failed, or have found no live session.
    if (!s || !*s) { return std::nullopt; }
    // Checks that the session came with its own account and not with another row's.
    EXPECT_EQ((*s)->Compte.ID, (*s)->Session.CompteID);
    return (*s)->Session;
  }

  // Declared after ouverte uses it as a default argument, which C++ allows because default
  // arguments are read once the class is complete.
  static constexpr std::chrono::seconds DureeSecondes = identite::DureeSession;
  Contexte ctx{};
  Depot* depot = nullptr;
  std::string compte{};

 private:
  RacineOuverte racine_{};
};

// Times the store set itself are compared with a margin: PostgreSQL's now() is not the test's clock.
void ProcheDe(Instant lu, Instant attendu, const char* quoi) {
  // Accepts a gap either way. Three seconds are small beside the intervals tested: a time that
  // should have been refreshed after 15 minutes and was not would be off by about 900 seconds.
  EXPECT_LT(std::chrono::abs(lu - attendu), 3s) << quoi;
}

TEST_P(ContratSessions, UneSessionOuverteSeRelitParSonEmpreinte) {
  const std::string hash = Sha256Hex("jeton");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(hash, DureeSecondes, "Firefox/130.0")));
  auto s = lire(hash);
  ASSERT_TRUE(s);
  // The length of a UUID in text form. The fixture leaves the ID empty, so the store must have
  // filled it.
  EXPECT_EQ(s->ID.size(), 36u);
  EXPECT_EQ(s->JetonHash, hash);
  EXPECT_EQ(s->CompteID, compte);
  EXPECT_EQ(s->Appareil, "Firefox/130.0");
  ProcheDe(s->CreeLe, maintenant(), "cree_le");
  ProcheDe(s->DernierVu, maintenant(), "dernier_vu");
  ProcheDe(s->ExpireLe, maintenant() + identite::DureeSession, "expire_le");

  // With a session present, another digest must still find nothing.
  EXPECT_FALSE(lire(Sha256Hex("autre jeton")));
}

TEST_P(ContratSessions, UnAppareilVideSeRelitVide) {
  const std::string hash = Sha256Hex("sans agent");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(hash)));  // NULL on PostgreSQL
  auto s = lire(hash);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Appareil, "");
}

TEST_P(ContratSessions, UneSessionNeVitQueJusquASonEcheanceQueLUsageNeRepoussePas) {
  const std::string hash = Sha256Hex("trente jours");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(hash)));

  // One day before the end. The read below refreshes the last visit, being far past the 15
  // minutes, and would show it if that also pushed the expiry back.
  avancer(std::chrono::days(29));
  auto vingtNeuf = lire(hash);
  ASSERT_TRUE(vingtNeuf);
  // Still the opening time plus 30 days, so one day from the new present.
  ProcheDe(vingtNeuf->ExpireLe, maintenant() + std::chrono::days(1), "expire_le après 29 jours");
  ProcheDe(vingtNeuf->DernierVu, maintenant(), "dernier_vu rafraîchi");

  avancer(std::chrono::days(1));
  // The 30 days are up, and the visit on day 29 has not bought any more time.
  EXPECT_FALSE(lire(hash));
}

TEST_P(ContratSessions, UneSessionEchueALInstantPresentNeSigneRien) {
  const std::string echue = Sha256Hex("échue"), passee = Sha256Hex("passée");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(echue, 0s)));
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(passee, -1s)));
  // In the memory store the clock has not moved, so the expiry equals the present exactly: a
  // session is live only while its expiry is strictly later.
  EXPECT_FALSE(lire(echue));
  EXPECT_FALSE(lire(passee));
}

TEST_P(ContratSessions, LeDernierPassageNEstEcritQuAuDelaDeQuinzeMinutes) {
  struct Cas {
    std::chrono::seconds ecart;
    bool rafraichi;
  };
  using Lecture = std::function<std::optional<Session>(const std::string&)>;
  // Both reads must follow the same refresh rule, so each goes through the same three gaps.
  for (const auto& [nom, lecture] :
       {std::pair<const char*, Lecture>{"session", [this](const std::string& h) { return lire(h); }},
        std::pair<const char*, Lecture>{"avec compte", [this](const std::string& h) { return lireAvecCompte(h); }}}) {
    for (Cas cas : {Cas{14min + 59s, false}, Cas{15min + 1s, true}, Cas{3h, true}}) {
      // The digest includes the read's name and the gap, which gives each of the six rounds a
      // session of its own, opened just before time moves.
      const std::string hash = Sha256Hex(fmt::format("jeton {} {}", nom, cas.ecart.count()));
      ASSERT_TRUE(depot->CreerSession(ctx, ouverte(hash)));
      avancer(cas.ecart);
      auto s = lecture(hash);
      ASSERT_TRUE(s) << nom << " " << cas.ecart.count();
      // If refreshed, the last visit is the present. If not, it is the present less the gap, which
      // is the moment the session was opened: after 899 seconds it has not changed, after 901 it
      // has.
      ProcheDe(s->DernierVu, cas.rafraichi ? maintenant() : maintenant() - cas.ecart,
               fmt::format("dernier_vu {} après {} s", nom, cas.ecart.count()).c_str());
      // The refresh was written, not only answered: a second read sees it.
      ProcheDe(lire(hash).value().DernierVu, s->DernierVu, "dernier_vu relu");
    }
  }
}

TEST_P(ContratSessions, LaSessionSeLitAvecSonCompteLuAFrais) {
  const std::string hash = Sha256Hex("avec compte");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(hash, DureeSecondes, "Firefox/130.0")));
  auto lue = depot->CompteDeSession(ctx, hash);
  ASSERT_TRUE(lue && *lue);
  // Both reads must find the same row for one digest.
  EXPECT_EQ((*lue)->Session.ID, lire(hash).value().ID);
  EXPECT_EQ((*lue)->Session.Appareil, "Firefox/130.0");
  EXPECT_EQ((*lue)->Compte.ID, compte);
  EXPECT_EQ((*lue)->Compte.Prenom, "Ana");
  EXPECT_EQ((*lue)->Compte.Statut, "cree");

  // The session is left alone and only the account changes, so the new status below can only come
  // from reading the account again.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, compte));
  // The session is still found and carries the new status: this read does not filter suspended
  // accounts, so its caller has to look at Statut.
  EXPECT_EQ(depot->CompteDeSession(ctx, hash).value().value().Compte.Statut, "suspendu");

  // The read through the account applies the same expiry rule as the plain one.
  const std::string echue = Sha256Hex("avec compte échue");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(echue, 0s)));
  EXPECT_FALSE(lireAvecCompte(echue));
  EXPECT_FALSE(lireAvecCompte(Sha256Hex("jamais ouverte")));
}

TEST_P(ContratSessions, OublierUneSessionLaRetireEtOublierLInconnuReussit) {
  const std::string garde = Sha256Hex("gardée"), oubliee = Sha256Hex("oubliée");
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(garde)));
  ASSERT_TRUE(depot->CreerSession(ctx, ouverte(oubliee)));
  ASSERT_TRUE(depot->SupprimerSession(ctx, oubliee));
  EXPECT_FALSE(lire(oubliee));
  // Only the named session is gone, although both belong to the same account.
  EXPECT_TRUE(lire(garde));
  // Removing it again succeeds, as does removing one that never existed, so a caller need not
  // check first.
  EXPECT_TRUE(depot->SupprimerSession(ctx, oubliee));
  EXPECT_TRUE(depot->SupprimerSession(ctx, Sha256Hex("jamais ouverte")));
}

// The roots are built here but open nothing yet; each test calls ouvrir for itself.
INSTANTIATE_TEST_SUITE_P(Racines, ContratSessions, ::testing::Values(memoire(), postgres()),
                         [](const auto& i) { return i.param.nom; });

// The exact boundary needs a clock that stands still: only the memory store has one.
TEST(SessionsMemoire, UnPassageVieuxDeQuinzeMinutesPilesResteInchange) {
  // The test keeps its own handle on the store's clock and sets it directly, to the exact instant
  // it needs.
  auto t = std::make_shared<Instant>(std::chrono::system_clock::now());
  auto depot = NewDepotMemoire([t] { return *t; });
  Contexte ctx;
  Compte c;
  c.EmailPrincipal = "ana@exemple.fr";
  auto compte = depot->CreerCompte(ctx, c).value();
  const Instant ouverture = *t;
  Session s;
  s.JetonHash = Sha256Hex("pile");
  s.CompteID = compte.ID;
  s.ExpireLe = ouverture + identite::DureeSession;
  ASSERT_TRUE(depot->CreerSession(ctx, s));

  *t = ouverture + 15min;
  // The refresh needs strictly more than 15 minutes: at exactly 900 seconds the opening time is
  // still there, and one second later it becomes the present.
  EXPECT_EQ(depot->SessionParJeton(ctx, s.JetonHash).value().value().DernierVu, ouverture);
  *t = ouverture + 15min + 1s;
  EXPECT_EQ(depot->SessionParJeton(ctx, s.JetonHash).value().value().DernierVu, *t);
  // At the expiry instant itself the session is over.
  *t = s.ExpireLe;
  // The read itself succeeds; value() yields an empty optional.
  EXPECT_FALSE(depot->SessionParJeton(ctx, s.JetonHash).value());
}

// Within the window a read writes nothing: the row keeps its version (xmin), so a busy session costs
// no row version and no WAL per request. Once due, it is written.
TEST(SessionsPg, UneLectureDansLaFenetreNEcritPasLaLigne) {
  auto b = pgtest::NouvelleBase();
  ASSERT_TRUE(b) << b.error();
  // The store uses the pool of b, which is declared first and so outlives it.
  auto depot = NewDepotPg((*b)->Pool());
  Contexte ctx;
  Compte c;
  c.Prenom = c.InitialePublique = "Ana";
  c.EmailPrincipal = "ana@exemple.fr";
  auto compte = depot->CreerCompte(ctx, c);
  ASSERT_TRUE(compte) << compte.error().Message();
  Session s;
  s.JetonHash = Sha256Hex("fenêtre");
  s.CompteID = compte->ID;
  s.ExpireLe = std::chrono::system_clock::now() + identite::DureeSession;
  ASSERT_TRUE(depot->CreerSession(ctx, s));
  // Asks the database directly, because a read through the store could itself write the row.
  // PostgreSQL sets xmin to the transaction that wrote the row's current version, so any update
  // changes it.
  auto version = [&] {
    auto l = (*b)->Pool().UneLigne(ctx, "SELECT xmin::text FROM session WHERE jeton_hash = $1", s.JetonHash);
    EXPECT_TRUE(l && *l);
    return l && *l ? (**l).Texte(0) : std::string();
  };
  // Being an update, this changes xmin too, so the version has to be taken again after each call
  // before it can be compared. It leaves the expiry alone.
  auto reculer = [&](std::string_view ecart) {
    ASSERT_TRUE((*b)->Pool().Executer(ctx, "UPDATE session SET dernier_vu = dernier_vu - $1::interval", ecart));
  };

  const std::string ouverte = version();
  // Six reads, by both operations, within moments of the opening: none may write.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(depot->CompteDeSession(ctx, s.JetonHash).value());
    ASSERT_TRUE(depot->SessionParJeton(ctx, s.JetonHash).value());
  }
  EXPECT_EQ(version(), ouverte);

  reculer("14 minutes 59 seconds");
  const std::string reculee = version();
  ASSERT_TRUE(depot->CompteDeSession(ctx, s.JetonHash).value());
  EXPECT_EQ(version(), reculee);

  // Adds to the earlier step: 14 min 59 s and 2 s make 15 min 1 s, just past the limit. This works
  // only because the read in between wrote nothing; a refresh would have brought the age back to
  // about zero.
  reculer("2 seconds");
  const std::string due = version();
  ASSERT_TRUE(depot->CompteDeSession(ctx, s.JetonHash).value());
  const std::string ecrite = version();
  EXPECT_NE(ecrite, due);
  // The write set the last visit to the present, so the row is inside the window again and this
  // read must leave it alone.
  ASSERT_TRUE(depot->CompteDeSession(ctx, s.JetonHash).value());
  EXPECT_EQ(version(), ecrite);
}

}  // namespace
