// The PostgreSQL layer against the test cluster: parameters, rows, errors, transactions, the pool.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "plateforme/pg/conninfo.hpp"
#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

Contexte ctxCourt(std::chrono::milliseconds d = 30s) { return Contexte{}.AvecDelai(d); }

class PoolPg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto b = pgtest::NouvelleBase(pgtest::Contenu::VideSansPostGIS);
    if (b) {
      base_ = std::move(*b).release();
    } else {
      erreur_ = new std::string(b.error());
    }
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
    delete erreur_;
    erreur_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(base_, nullptr) << *erreur_; }

  pg::Pool& pool() { return base_->Pool(); }
  // A pool of the test's own on the suite's database.
  std::unique_ptr<pg::Pool> nouveauPool(pg::Reglages r = {}) {
    r.Conninfo = base_->Conninfo();
    return pg::Pool::Ouvrir(std::move(r)).value();
  }
  std::int64_t pidDe(pg::Pool& p) { return p.UneLigne(ctxCourt(), "SELECT pg_backend_pid()").value()->Entier(0); }

  static pgtest::BaseDeTest* base_;
  static std::string* erreur_;
};
pgtest::BaseDeTest* PoolPg::base_ = nullptr;
std::string* PoolPg::erreur_ = nullptr;

TEST_F(PoolPg, LesParametresScalairesFontLAllerRetour) {
  auto ctx = ctxCourt();
  auto l = pool().UneLigne(ctx,
                           "SELECT $1::text, $2::text, $3::bool, $4::bool, $5::int8, $6::int8, $7::int4, $8::float8, "
                           "$9::float8, $10::float8, $11::text IS NULL, $12::text, $13::text",
                           std::string("é\"'\\ ,{}"), std::string_view(""), true, false,
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), -7,
                           0.1, -1e300, std::numeric_limits<double>::infinity(), std::optional<std::string>(),
                           std::optional<std::string>("présent"), "littéral");
  ASSERT_TRUE(l) << l.error().Message();
  ASSERT_TRUE(*l);
  const pg::Ligne& r = **l;
  EXPECT_EQ(r.Texte(0), "é\"'\\ ,{}");
  EXPECT_EQ(r.Texte(1), "");
  EXPECT_FALSE(r.EstNul(1));  // an empty text is not NULL
  EXPECT_TRUE(r.Booleen(2));
  EXPECT_FALSE(r.Booleen(3));
  EXPECT_EQ(r.Entier(4), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r.Entier(5), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.Entier(6), -7);
  EXPECT_EQ(r.Reel(7), 0.1);  // exact: the shortest text of a double reads back to the same double
  EXPECT_EQ(r.Reel(8), -1e300);
  EXPECT_TRUE(std::isinf(r.Reel(9)));
  EXPECT_TRUE(r.Booleen(10));
  EXPECT_EQ(r.TexteOpt(11), "présent");
  EXPECT_EQ(r.Texte(12), "littéral");
}

TEST_F(PoolPg, UnInstantGardeSesMicrosecondesQuelsQueSoientLesReglagesDeLaBase) {
  // A database whose defaults would print instants another way: each connection sets its own.
  ASSERT_TRUE(pool().Executer(ctxCourt(), fmt::format("ALTER DATABASE {} SET DateStyle = 'SQL, DMY'", base_->Nom())));
  ASSERT_TRUE(pool().Executer(ctxCourt(), fmt::format("ALTER DATABASE {} SET TimeZone = 'Asia/Tokyo'", base_->Nom())));
  auto p = nouveauPool();
  using namespace std::chrono;
  auto t = floor<microseconds>(system_clock::now());
  auto avant1970 = sys_days{year{1969} / July / 20} + 20h + 17min + 40s + 123456us;
  auto l = p->UneLigne(ctxCourt(),
                       "SELECT $1::timestamptz, $2::timestamptz, '2024-03-05 10:02:03.5+09'::timestamptz, "
                       "$3::timestamptz, NULL::timestamptz, current_setting('DateStyle')",
                       t, avant1970, std::optional<system_clock::time_point>());
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ((*l)->Instant(0), t);
  EXPECT_EQ((*l)->Instant(1), avant1970);
  EXPECT_EQ((*l)->Instant(2), sys_days{year{2024} / March / 5} + 1h + 2min + 3s + 500ms);
  EXPECT_FALSE((*l)->InstantOpt(3));
  EXPECT_FALSE((*l)->InstantOpt(4));
  EXPECT_EQ((*l)->Texte(5), "ISO, DMY");
}

TEST_F(PoolPg, LesLecteursDeLignesRendentUneAuPlusUneOuToutes) {
  auto nombre = [](const pg::Ligne& l) { return l.Entier(0); };
  constexpr std::string_view kSerie = "SELECT g FROM generate_series(1, $1::int) AS g";
  EXPECT_EQ(pg::Toutes(pool().Requete(ctxCourt(), kSerie, 3), nombre).value(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(pg::Toutes(pool().Requete(ctxCourt(), kSerie, 0), nombre).value().empty());
  EXPECT_EQ(pg::AuPlusUne(pool().UneLigne(ctxCourt(), kSerie, 2), nombre).value(), std::optional<std::int64_t>(1));
  EXPECT_EQ(pg::AuPlusUne(pool().UneLigne(ctxCourt(), kSerie, 0), nombre).value(), std::nullopt);
  EXPECT_EQ(pg::Une(pool().UneLigne(ctxCourt(), kSerie, 1), nombre).value(), 1);
  // A row that was due and did not come is an error, with what was asked for in front.
  auto absente = pg::Une(pool().UneLigne(ctxCourt(), kSerie, 0), nombre, "carte");
  ASSERT_FALSE(absente);
  EXPECT_EQ(absente.error().Message(), "carte : aucune ligne rendue");
  EXPECT_EQ(pg::Une(pool().UneLigne(ctxCourt(), kSerie, 0), nombre).error().Message(), "aucune ligne rendue");
  // A failed statement passes through each reader unchanged, with its SQLSTATE.
  constexpr std::string_view kFaute = "SELECT 1 / $1::int";
  EXPECT_EQ(pg::Toutes(pool().Requete(ctxCourt(), kFaute, 0), nombre).error().Code(), "22012");
  EXPECT_EQ(pg::AuPlusUne(pool().UneLigne(ctxCourt(), kFaute, 0), nombre).error().Code(), "22012");
  EXPECT_EQ(pg::Une(pool().UneLigne(ctxCourt(), kFaute, 0), nombre).error().Code(), "22012");
}

TEST_F(PoolPg, LesTableauxArriventElementParElement) {
  // Read back through unnest, so the server's view of each element is checked, not our parser's.
  const std::vector<std::string> textes{"", "a b", "NULL", "\"", "\\", "{x,y}", " espace ", "é", "a,b", "'"};
  auto l = pool().Requete(ctxCourt(), "SELECT x FROM unnest($1::text[]) WITH ORDINALITY AS t(x, n) ORDER BY n", textes);
  ASSERT_TRUE(l) << l.error().Message();
  ASSERT_EQ(l->size(), textes.size());
  for (std::size_t i = 0; i < textes.size(); ++i) {
    EXPECT_FALSE((*l)[i].EstNul(0)) << i;  // "NULL" quoted stays a text
    EXPECT_EQ((*l)[i].Texte(0), textes[i]) << i;
  }
  // And back again through our parser of the server's array output.
  auto t =
      pool().UneLigne(ctxCourt(), "SELECT $1::text[], $2::text[], NULL::text[]", textes, std::vector<std::string>{});
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ((*t)->TableauTexte(0), textes);
  EXPECT_TRUE((*t)->TableauTexte(1).empty());
  EXPECT_TRUE((*t)->TableauTexte(2).empty());

  std::vector<std::optional<std::string>> avecNul{"a", std::nullopt, ""};
  auto n = pool().Requete(ctxCourt(),
                          "SELECT x IS NULL, x FROM unnest($1::text[]) WITH ORDINALITY AS t(x, n) ORDER BY n", avecNul);
  ASSERT_TRUE(n) << n.error().Message();
  ASSERT_EQ(n->size(), 3u);
  EXPECT_FALSE((*n)[0].Booleen(0));
  EXPECT_TRUE((*n)[1].Booleen(0));
  EXPECT_FALSE((*n)[2].Booleen(0));
  EXPECT_EQ((*n)[2].Texte(1), "");
}

TEST_F(PoolPg, LesTableauxDeNombresEtDeBooleens) {
  auto l = pool().UneLigne(ctxCourt(),
                           "SELECT $1::int8[] = ARRAY[9223372036854775807, -1, 0]::int8[], "
                           "$2::float8[] = ARRAY[0.1, -2.5]::float8[], $3::bool[] = ARRAY[true, false, true], "
                           "$4::smallint[] = ARRAY[1, 2]::smallint[], cardinality($5::int8[])",
                           std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max(), -1, 0},
                           std::vector<double>{0.1, -2.5}, std::vector<bool>{true, false, true}, std::vector<int>{1, 2},
                           std::vector<std::int64_t>{});
  ASSERT_TRUE(l) << l.error().Message();
  for (int i = 0; i < 4; ++i) { EXPECT_TRUE((*l)->Booleen(i)) << i; }
  EXPECT_EQ((*l)->Entier(4), 0);
}

TEST_F(PoolPg, ColonnesDonneUnTableauParMembrePourUnnest) {
  struct Piste {
    std::string Titre{}, Reference{};
    int Ordre = 0;
  };
  std::vector<Piste> pistes{{.Titre = "a\"b", .Reference = "", .Ordre = 2},
                            {.Titre = "c", .Reference = "r", .Ordre = 1}};
  auto [titres, refs, ordres] = pg::Colonnes(pistes, &Piste::Titre, &Piste::Reference, &Piste::Ordre);
  auto l = pool().Requete(ctxCourt(),
                          "SELECT t, NULLIF(r, '') AS r, o FROM unnest($1::text[], $2::text[], $3::smallint[]) "
                          "AS x(t, r, o) ORDER BY o",
                          titres, refs, ordres);
  ASSERT_TRUE(l) << l.error().Message();
  ASSERT_EQ(l->size(), 2u);
  EXPECT_EQ((*l)[0].Texte("t"), "c");
  EXPECT_EQ((*l)[1].Texte("t"), "a\"b");
  EXPECT_TRUE((*l)[1].EstNul("r"));
  EXPECT_EQ((*l)[1].Entier("o"), 2);
}

TEST_F(PoolPg, LireUneColonneQuiNExistePasOuDunAutreTypeEstUneFaute) {
  auto l = pool().UneLigne(ctxCourt(), "SELECT 'x' AS texte, NULL::int AS nul, 'Mixte' AS \"Mixte\"");
  ASSERT_TRUE(l) << l.error().Message();
  const pg::Ligne& r = **l;
  EXPECT_THROW(r.Texte("absente"), std::out_of_range);
  EXPECT_THROW(r.Texte(3), std::out_of_range);
  EXPECT_THROW(r.Entier("texte"), std::invalid_argument);
  EXPECT_THROW(r.Booleen("texte"), std::invalid_argument);
  EXPECT_EQ(r.Texte("Mixte"), "Mixte");  // names match exactly, case included
  EXPECT_THROW(r.Texte("mixte"), std::out_of_range);
  EXPECT_EQ(r.Entier("nul"), 0);
  EXPECT_EQ(r.EntierOpt("nul"), std::nullopt);
}

TEST_F(PoolPg, LesErreursPortentLeMessageEtLeCodeDuServeur) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE unique_k (k int8 PRIMARY KEY, v text)"));
  ASSERT_EQ(pool().Executer(ctx, "INSERT INTO unique_k VALUES ($1::int8, $2), ($3::int8, $2)", 1, "x", 2).value(), 2);
  auto doublon = pool().Executer(ctx, "INSERT INTO unique_k VALUES ($1::int8, 'y')", 1);
  ASSERT_FALSE(doublon);
  EXPECT_EQ(pg::CodeSQL(doublon.error()), "23505");
  EXPECT_NE(doublon.error().Message().find("duplicate key value violates unique constraint"), std::string::npos);
  EXPECT_NE(doublon.error().Message().find("Key (k)=(1) already exists."), std::string::npos);  // the detail

  auto syntaxe = pool().Requete(ctx, "SELEC 1");
  ASSERT_FALSE(syntaxe);
  EXPECT_EQ(pg::CodeSQL(syntaxe.error()), "42601");

  // A parameter is data, never SQL; and one call never runs two statements.
  std::string malin = "x'); DROP TABLE unique_k; --";
  ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO unique_k VALUES (3, $1)", malin));
  EXPECT_EQ(pool().UneLigne(ctx, "SELECT v FROM unique_k WHERE k = 3").value()->Texte(0), malin);
  EXPECT_FALSE(pool().Executer(ctx, "DELETE FROM unique_k; DROP TABLE unique_k"));
  EXPECT_EQ(pool().UneLigne(ctx, "SELECT count(*) FROM unique_k").value()->Entier(0), 3);

  EXPECT_EQ(pool().Executer(ctx, "UPDATE unique_k SET v = 'z' WHERE k > $1::int8", 1).value(), 2);
  EXPECT_FALSE(pool().UneLigne(ctx, "SELECT v FROM unique_k WHERE k = $1::int8", 42).value());
}

TEST_F(PoolPg, UneTransactionNonValideeEstAnnulee) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE tx_t (v text)"));
  {
    auto tx = pool().Commencer(ctx);
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_TRUE(tx->Executer("INSERT INTO tx_t VALUES ($1)", "abandonnée"));
  }
  {
    auto tx = pool().Commencer(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Executer("INSERT INTO tx_t VALUES ($1)", "validée"));
    ASSERT_TRUE(tx->Valider());
    EXPECT_FALSE(tx->Valider());  // once only
  }
  {
    // After a failed statement COMMIT becomes ROLLBACK on the server: that is no success.
    auto tx = pool().Commencer(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Executer("INSERT INTO tx_t VALUES ($1)", "perdue"));
    EXPECT_FALSE(tx->Executer("INSERT INTO absente VALUES (1)"));
    EXPECT_FALSE(tx->Valider());
  }
  auto l = pool().Requete(ctx, "SELECT v FROM tx_t");
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ((*l)[0].Texte(0), "validée");
}

TEST_F(PoolPg, UneConnexionRompueNEstPasPreteDeNouveau) {
  auto p = nouveauPool({.Taille = 1});
  auto ctx = ctxCourt();
  // Ended by the server while it sat idle in the pool: found at the next loan, replaced.
  auto pid1 = pidDe(*p);
  ASSERT_TRUE(pool().UneLigne(ctx, "SELECT pg_terminate_backend($1::int, 5000)", pid1).value()->Booleen(0));
  auto pid2 = pidDe(*p);
  EXPECT_NE(pid1, pid2);
  EXPECT_EQ(p->Ouvertes(), 1);
  // Ended while lent: the statement fails, the connection is closed on return, not lent again.
  {
    auto e = p->Emprunter(ctx);
    ASSERT_TRUE(e);
    ASSERT_TRUE(pool().UneLigne(ctx, "SELECT pg_terminate_backend($1::int, 5000)", pid2).value()->Booleen(0));
    EXPECT_FALSE((*e)->Requete("SELECT 1"));
  }
  EXPECT_EQ(p->Ouvertes(), 0);
  auto pid3 = pidDe(*p);
  EXPECT_NE(pid3, pid2);
  // A transaction left in error is not lent again either.
  {
    auto tx = p->Commencer(ctx);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(tx->Executer("SELECT 1/0"));
  }
  EXPECT_EQ(pidDe(*p), pid3);  // its destructor rolled back: the connection is sound again
}

TEST_F(PoolPg, AttendreUneConnexionRespecteLEcheance) {
  auto p = nouveauPool({.Taille = 1});
  auto tenue = p->Emprunter(ctxCourt());
  ASSERT_TRUE(tenue);
  auto debut = Horloge::now();
  auto e = p->Emprunter(ctxCourt(200ms));
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().est(pg::ErrPoolPlein)) << e.error().Message();
  EXPECT_LT(Horloge::now() - debut, 1s);
  // A borrower that waits gets the connection as soon as it is given back.
  std::thread rendre([&] {
    std::this_thread::sleep_for(100ms);
    tenue = std::unexpected(Erreur("rendue"));
  });
  auto suivant = p->Emprunter(ctxCourt(5s));
  rendre.join();
  ASSERT_TRUE(suivant) << suivant.error().Message();
  EXPECT_EQ(p->Ouvertes(), 1);
}

// At the process's stop: the idle sessions end on the server now, the lent one when it is given
// back, and nothing is lent afterwards, not even to a borrower already waiting.
TEST_F(PoolPg, FermerTermineLesSessionsEtNePreteePlusRien) {
  auto ctx = ctxCourt();
  auto pid = [](pg::Emprunt& e) { return e->UneLigne("SELECT pg_backend_pid()").value()->Entier(0); };
  auto vivant = [&](std::int64_t n) {
    return pool().UneLigne(ctx, "SELECT count(*) FROM pg_stat_activity WHERE pid = $1", n).value()->Entier(0) == 1;
  };
  auto finie = [&](std::int64_t n) {
    for (auto fin = Horloge::now() + 5s; vivant(n) && Horloge::now() < fin;) { std::this_thread::sleep_for(20ms); }
    return !vivant(n);
  };
  auto p = nouveauPool({.Taille = 2});
  auto libre = p->Emprunter(ctx);
  auto tenue = p->Emprunter(ctx);
  ASSERT_TRUE(libre && tenue);
  const std::int64_t pidLibre = pid(*libre), pidTenu = pid(*tenue);
  libre = std::unexpected(Erreur("rendue"));
  EXPECT_EQ(p->Fermer(), 1);
  EXPECT_TRUE(finie(pidLibre));
  EXPECT_TRUE(vivant(pidTenu));
  EXPECT_FALSE(p->Emprunter(ctx));
  tenue = std::unexpected(Erreur("rendue"));
  EXPECT_EQ(p->Ouvertes(), 0);
  EXPECT_TRUE(finie(pidTenu));

  auto plein = nouveauPool({.Taille = 1});
  auto seule = plein->Emprunter(ctx);
  ASSERT_TRUE(seule);
  std::promise<Horloge::duration> attente;
  std::thread attendre([&] {
    const auto debut = Horloge::now();
    EXPECT_FALSE(plein->Emprunter(ctxCourt(5s)));
    attente.set_value(Horloge::now() - debut);
  });
  std::this_thread::sleep_for(100ms);  // the pool is full: the borrower waits
  EXPECT_EQ(plein->Fermer(), 0);
  EXPECT_LT(attente.get_future().get(), 2s);
  attendre.join();
}

TEST_F(PoolPg, UneInstructionTropLongueEstAnnuleeAEcheance) {
  auto p = nouveauPool({.Taille = 1});
  auto pid = pidDe(*p);
  auto debut = Horloge::now();
  auto r = p->Executer(ctxCourt(300ms), "SELECT pg_sleep(30)");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().est(pg::ErrEcheance)) << r.error().Message();
  EXPECT_LT(Horloge::now() - debut, 2s);
  // The server ended the statement on the cancel: the same connection serves again.
  EXPECT_EQ(pidDe(*p), pid);
}

TEST_F(PoolPg, LeCrochetPasseSurChaqueNouvelleConnexion) {
  std::atomic<int> appels{0};
  auto p = nouveauPool({.Taille = 2, .ApresConnexion = [&](pg::Connexion& c) -> std::expected<void, Erreur> {
                          ++appels;
                          auto r = c.Executer("SET application_name = 'crochet'");
                          if (!r) { return std::unexpected(r.error()); }
                          return {};
                        }});
  EXPECT_EQ(appels, 0);  // nothing is opened before the first use
  auto a = p->Emprunter(ctxCourt());
  auto b = p->Emprunter(ctxCourt());
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->UneLigne("SELECT current_setting('application_name')").value()->Texte(0), "crochet");
  a = std::unexpected(Erreur("rendue"));
  auto c = p->Emprunter(ctxCourt());  // the idle one again
  ASSERT_TRUE(c);
  EXPECT_EQ(appels, 2);

  auto refuse = nouveauPool({.ApresConnexion = [](pg::Connexion&) -> std::expected<void, Erreur> {
    return std::unexpected(Erreur("refusée par le crochet"));
  }});
  auto e = refuse->Emprunter(ctxCourt());
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "refusée par le crochet");
  EXPECT_EQ(refuse->Ouvertes(), 0);
}

TEST_F(PoolPg, UnScriptPasseToutOuRienDansSaTransaction) {
  auto ctx = ctxCourt();
  auto e = pool().Emprunter(ctx);
  ASSERT_TRUE(e);
  ASSERT_TRUE((*e)->ExecuterScript("CREATE TABLE script_a (x int); INSERT INTO script_a VALUES (1); "
                                   "CREATE TABLE script_b (y int);"));
  auto tx = e->Commencer();
  ASSERT_TRUE(tx);
  auto r =
      tx->ExecuterScript("INSERT INTO script_a VALUES (2); SELECT * FROM nulle_part; INSERT INTO script_a VALUES (3)");
  ASSERT_FALSE(r);
  EXPECT_EQ(pg::CodeSQL(r.error()), "42P01");
  tx = std::unexpected(Erreur("fin"));
  EXPECT_EQ((*e)->UneLigne("SELECT count(*) FROM script_a").value()->Entier(0), 1);
}

TEST_F(PoolPg, UnInstantaneLitUnSeulEtatSurSaConnexion) {
  auto p = nouveauPool({.Taille = 1});
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE inst_lu (v text)"));
  ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO inst_lu VALUES ('avant')"));
  const auto compter = [](pg::Pool& sur, const Contexte& c) {
    auto l = sur.UneLigne(c, "SELECT count(*) FROM inst_lu");
    return l ? (*l)->Entier(0) : -1;
  };
  const auto pid = pidDe(*p);
  {
    auto inst = p->OuvrirInstantane(ctx);
    ASSERT_TRUE(inst) << inst.error().Message();
    const Contexte& lu = inst->Ctx();
    EXPECT_EQ(compter(*p, lu), 1);
    // Committed by another connection after the first read: invisible to every call made within.
    ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO inst_lu VALUES ('pendant')"));
    EXPECT_EQ(compter(pool(), lu), 2);  // another pool does not take this one's snapshot
    EXPECT_EQ(compter(*p, lu), 1);
    EXPECT_EQ(compter(*p, lu.AvecDelai(5s)), 1);
    {
      auto tx = p->Commencer(lu, pg::Isolation::InstantaneEnLecture);
      ASSERT_TRUE(tx) << tx.error().Message();
      EXPECT_EQ(tx->UneLigne("SELECT count(*) FROM inst_lu").value()->Entier(0), 1);
      EXPECT_TRUE(tx->Valider());
    }
    {
      auto dedans = p->OuvrirInstantane(lu);
      ASSERT_TRUE(dedans);
      EXPECT_EQ(compter(*p, dedans->Ctx()), 1);
      EXPECT_TRUE(dedans->Terminer());
    }
    // A nested transaction that fails is undone, validated or dropped; the snapshot reads on.
    for (bool valider : {true, false}) {
      auto tx = p->Commencer(lu);
      ASSERT_TRUE(tx);
      EXPECT_FALSE(tx->Executer("SELECT 1/0"));
      if (valider) { EXPECT_FALSE(tx->Valider()); }
    }
    EXPECT_EQ(compter(*p, lu), 1);
    EXPECT_EQ(p->UneLigne(lu, "SELECT pg_backend_pid()").value()->Entier(0), pid);
    // The connection serves one thread at a time: another one is refused.
    bool ailleurs = true;
    std::thread([&] { ailleurs = p->UneLigne(lu, "SELECT 1").has_value(); }).join();
    EXPECT_FALSE(ailleurs);
    EXPECT_TRUE(inst->Terminer());
  }
  // Back in the pool outside any transaction: the same connection, which sees the present.
  EXPECT_EQ(p->Ouvertes(), 1);
  EXPECT_EQ(pidDe(*p), pid);
  EXPECT_EQ(p->UneLigne(ctx, "SELECT current_setting('transaction_read_only')").value()->Texte(0), "off");
  EXPECT_EQ(compter(*p, ctx), 2);
}

TEST_F(PoolPg, UnInstantaneNEcritRienEtRendSaConnexionSaineMemeEnEchec) {
  auto p = nouveauPool({.Taille = 1});
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE inst_ecrit (v text)"));
  const auto pid = pidDe(*p);
  Contexte perime;
  {
    auto inst = p->OuvrirInstantane(ctx);
    ASSERT_TRUE(inst);
    perime = inst->Ctx();
    auto w = p->Executer(inst->Ctx(), "INSERT INTO inst_ecrit VALUES ('refusee')");
    ASSERT_FALSE(w);
    EXPECT_EQ(pg::CodeSQL(w.error()), "25006");
    EXPECT_FALSE(p->UneLigne(inst->Ctx(), "SELECT 1"));  // a failed read fails the snapshot
    EXPECT_FALSE(inst->Terminer());
  }
  EXPECT_EQ(p->Ouvertes(), 1);
  EXPECT_EQ(pidDe(*p), pid);
  // A copy of the context that outlives its snapshot no longer reaches the connection.
  EXPECT_FALSE(p->UneLigne(perime, "SELECT 1"));
  // Left without Terminer, the snapshot is rolled back and its connection lent again.
  {
    auto inst = p->OuvrirInstantane(ctx);
    ASSERT_TRUE(inst);
    EXPECT_TRUE(p->UneLigne(inst->Ctx(), "SELECT 1"));
  }
  EXPECT_EQ(pidDe(*p), pid);
  EXPECT_EQ(p->UneLigne(ctx, "SELECT count(*) FROM inst_ecrit").value()->Entier(0), 0);
}

constexpr std::string_view kDouble = "SELECT $1::int8 * 2";
constexpr std::string_view kListePreparees =
    "SELECT statement, generic_plans + custom_plans FROM pg_prepared_statements";

// The statements the server holds prepared for this connection, with how often each ran.
std::map<std::string, std::int64_t> preparees(pg::Connexion& c) {
  std::map<std::string, std::int64_t> m;
  const pg::Lignes lignes = c.Requete(kListePreparees).value();
  for (const pg::Ligne& l : lignes) { m[l.Texte(0)] = l.Entier(1); }
  return m;
}

TEST_F(PoolPg, UneRequeteEstPrepareeUneFoisParConnexionPuisReprise) {
  auto p = nouveauPool({.Taille = 2});
  auto ctx = ctxCourt();
  auto e = p->Emprunter(ctx);
  ASSERT_TRUE(e);
  for (int i = 1; i <= 3; ++i) { EXPECT_EQ((*e)->UneLigne(kDouble, i).value()->Entier(0), 2 * i); }
  // Transaction control, SET and DDL run unnamed; the queries and data changes within are prepared.
  ASSERT_TRUE((*e)->Executer("CREATE TEMP TABLE prep_t (x int)"));
  {
    auto tx = e->Commencer();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Executer("SET LOCAL work_mem = '8MB'"));
    ASSERT_TRUE(tx->Executer("INSERT INTO prep_t VALUES ($1::int)", 7));
    ASSERT_TRUE(tx->Valider());
  }
  EXPECT_EQ(preparees(**e), (std::map<std::string, std::int64_t>{
                                {std::string(kDouble), 3},
                                {"INSERT INTO prep_t VALUES ($1::int)", 1},
                                {std::string(kListePreparees), 1},
                            }));
  // Another connection of the pool prepares its own.
  auto autre = p->Emprunter(ctx);
  ASSERT_TRUE(autre);
  EXPECT_EQ(preparees(**autre), (std::map<std::string, std::int64_t>{{std::string(kListePreparees), 1}}));
  EXPECT_EQ((*autre)->UneLigne(kDouble, 21).value()->Entier(0), 42);
  EXPECT_EQ(preparees(**autre).at(std::string(kDouble)), 1);
}

TEST_F(PoolPg, UneConnexionRenoueePrepareDeNouveau) {
  auto p = nouveauPool({.Taille = 1});
  auto ctx = ctxCourt();
  ASSERT_EQ(p->UneLigne(ctx, kDouble, 1).value()->Entier(0), 2);
  // Ended while lent: the error surfaces as it did, and the next loan opens a new session.
  {
    auto e = p->Emprunter(ctx);
    ASSERT_TRUE(e);
    const auto pid = (*e)->UneLigne("SELECT pg_backend_pid()").value()->Entier(0);
    ASSERT_TRUE(pool().UneLigne(ctx, "SELECT pg_terminate_backend($1::int, 5000)", pid).value()->Booleen(0));
    auto r = (*e)->UneLigne(kDouble, 2);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find("terminating connection due to administrator command"), std::string::npos)
        << r.error().Message();
  }
  // Ended while idle: found at the loan, replaced. Either way the new session knows no name yet.
  auto pid = pidDe(*p);
  ASSERT_TRUE(pool().UneLigne(ctx, "SELECT pg_terminate_backend($1::int, 5000)", pid).value()->Booleen(0));
  auto e = p->Emprunter(ctx);
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->UneLigne(kDouble, 3).value()->Entier(0), 6);
  EXPECT_EQ(preparees(**e).at(std::string(kDouble)), 1);
}

TEST_F(PoolPg, UneRequeteRefuseeNEstPasRetenue) {
  auto ctx = ctxCourt();
  auto e = pool().Emprunter(ctx);
  ASSERT_TRUE(e);
  constexpr std::string_view kLire = "SELECT x FROM prep_plus_tard WHERE x > $1::int";
  // Refused outside and inside a transaction: the error is the server's; nothing is kept under a name.
  auto hors = (*e)->Requete(kLire, 0);
  ASSERT_FALSE(hors);
  EXPECT_EQ(pg::CodeSQL(hors.error()), "42P01");
  EXPECT_NE(hors.error().Message().find("relation \"prep_plus_tard\" does not exist"), std::string::npos);
  {
    auto tx = e->Commencer();
    ASSERT_TRUE(tx);
    auto dans = tx->Requete(kLire, 0);
    ASSERT_FALSE(dans);
    EXPECT_EQ(pg::CodeSQL(dans.error()), "42P01");
    // After the failure the transaction refuses everything, a new statement included.
    auto apres = tx->Requete("SELECT $1::int + 40", 2);
    ASSERT_FALSE(apres);
    EXPECT_EQ(pg::CodeSQL(apres.error()), "25P02");
  }
  ASSERT_TRUE((*e)->Executer("CREATE TABLE prep_plus_tard (x int)"));
  ASSERT_TRUE((*e)->Executer("INSERT INTO prep_plus_tard VALUES ($1::int)", 5));
  EXPECT_EQ((*e)->Requete(kLire, 0).value().size(), 1u);
  EXPECT_EQ((*e)->UneLigne("SELECT $1::int + 40", 2).value()->Entier(0), 42);
  // A statement first prepared within a transaction rolled back stays prepared.
  {
    auto tx = e->Commencer();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Executer("DELETE FROM prep_plus_tard WHERE x = $1::int", 5));
  }
  EXPECT_EQ((*e)->Executer("DELETE FROM prep_plus_tard WHERE x = $1::int", 5).value(), 1);
}

TEST_F(PoolPg, UneTableChangeeSousUneRequetePrepareeEstRelue) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE prep_cols (a int)"));
  ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO prep_cols VALUES (1)"));
  auto p = nouveauPool({.Taille = 1});
  auto e = p->Emprunter(ctx);
  ASSERT_TRUE(e);
  constexpr std::string_view kTout = "SELECT * FROM prep_cols WHERE a = $1::int";
  ASSERT_EQ((*e)->UneLigne(kTout, 1).value()->Entier(0), 1);
  // A column added by another session (another server's migration): the next run reads it.
  ASSERT_TRUE(pool().Executer(ctx, "ALTER TABLE prep_cols ADD b text DEFAULT 'b'"));
  auto l = (*e)->UneLigne(kTout, 1);
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ((*l)->Texte("b"), "b");
  // Within a transaction the refusal ends it; the statement is prepared afresh after.
  ASSERT_TRUE(pool().Executer(ctx, "ALTER TABLE prep_cols ADD c text DEFAULT 'c'"));
  {
    auto tx = e->Commencer();
    ASSERT_TRUE(tx);
    auto r = tx->UneLigne(kTout, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(pg::CodeSQL(r.error()), "0A000");
  }
  l = (*e)->UneLigne(kTout, 1);
  ASSERT_TRUE(l) << l.error().Message();
  EXPECT_EQ((*l)->Texte("c"), "c");
}

TEST_F(PoolPg, AuDelaDeDeuxCentCinquanteSixRequetesLesAutresPassentSansNom) {
  auto e = pool().Emprunter(ctxCourt());
  ASSERT_TRUE(e);
  for (int i = 0; i < 300; ++i) {
    auto r = (*e)->UneLigne(fmt::format("SELECT $1::int + {}", i), 1);
    ASSERT_TRUE(r) << i << " : " << r.error().Message();
    EXPECT_EQ((*r)->Entier(0), i + 1);
  }
  EXPECT_EQ((*e)->UneLigne("SELECT count(*) FROM pg_prepared_statements").value()->Entier(0), 256);
}

TEST_F(PoolPg, UnLotRendLesLignesDeSesInstructionsDansLOrdre) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE lot_cols (a int)"));
  ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO lot_cols VALUES (7)"));
  auto p = nouveauPool({.Taille = 1});
  constexpr std::string_view kConcat = "SELECT $1::text || $2::text";
  constexpr std::string_view kSerie = "SELECT x FROM generate_series(1, $1::int) x ORDER BY x";
  constexpr std::string_view kColonnes = "SELECT * FROM lot_cols WHERE a = $1::int";
  const std::vector<pg::Parametre> vingtEtUn{pg::EnParametre(21)}, ab{pg::EnParametre("a"), pg::EnParametre("b")},
      trois{pg::EnParametre(3)}, sept{pg::EnParametre(7)};
  const std::vector<pg::Instruction> lot{{kDouble, vingtEtUn}, {kConcat, ab}, {kSerie, trois}, {kColonnes, sept}};
  {
    auto e = p->Emprunter(ctx);
    ASSERT_TRUE(e);
    for (int tour = 0; tour < 2; ++tour) {
      auto r = (*e)->EnvoyerEnLot(lot);
      ASSERT_TRUE(r) << r.error().Message();
      ASSERT_EQ(r->size(), 4u);
      EXPECT_EQ((*r)[0][0].Entier(0), 42);
      EXPECT_EQ((*r)[1][0].Texte(0), "ab");
      ASSERT_EQ((*r)[2].size(), 3u);
      EXPECT_EQ((*r)[2][2].Entier(0), 3);
      EXPECT_EQ((*r)[3][0].Entier(0), 7);
    }
    // Prepared before the first run, by name afterwards: each ran twice under one name.
    auto m = preparees(**e);
    for (std::string_view sql : {kDouble, kConcat, kSerie, kColonnes}) { EXPECT_EQ(m[std::string(sql)], 2) << sql; }
    EXPECT_TRUE((*e)->Reutilisable());
    // A column added under a prepared statement of the batch: the batch runs once more and reads it.
    ASSERT_TRUE(pool().Executer(ctx, "ALTER TABLE lot_cols ADD b text DEFAULT 'b'"));
    auto r = (*e)->EnvoyerEnLot(lot);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ((*r)[3][0].Texte("b"), "b");
    // Within a transaction the batch sees its writes, and its Sync ends nothing.
    {
      auto tx = e->Commencer();
      ASSERT_TRUE(tx);
      ASSERT_TRUE(tx->Executer("INSERT INTO lot_cols VALUES (8)"));
      const std::vector<pg::Parametre> huit{pg::EnParametre(8)};
      auto dans = tx->EnvoyerEnLot(std::vector<pg::Instruction>{{kColonnes, huit}});
      ASSERT_TRUE(dans) << dans.error().Message();
      EXPECT_EQ((*dans)[0].size(), 1u);
      EXPECT_TRUE(tx->Executer("INSERT INTO lot_cols VALUES (9)"));
    }  // rolled back
    EXPECT_EQ((*e)->UneLigne("SELECT count(*) FROM lot_cols").value()->Entier(0), 1);
    // A read batch of its own runs in one read-only transaction, which ends with it.
    auto lu = (*e)->EnvoyerEnLot(
        std::vector<pg::Instruction>{
            {"SELECT current_setting('transaction_isolation'), current_setting('transaction_read_only')", {}}},
        pg::Isolation::InstantaneEnLecture);
    ASSERT_TRUE(lu) << lu.error().Message();
    EXPECT_EQ((*lu)[0][0].Texte(0), "repeatable read");
    EXPECT_EQ((*lu)[0][0].Texte(1), "on");
    EXPECT_TRUE((*e)->Reutilisable());
    EXPECT_EQ((*e)->UneLigne("SELECT current_setting('transaction_read_only')").value()->Texte(0), "off");
  }
  // On a snapshot's connection the batch reads the snapshot's state and leaves it open.
  auto inst = p->OuvrirInstantane(ctx);
  ASSERT_TRUE(inst);
  EXPECT_EQ(p->UneLigne(inst->Ctx(), "SELECT count(*) FROM lot_cols").value()->Entier(0), 1);
  ASSERT_TRUE(pool().Executer(ctx, "INSERT INTO lot_cols VALUES (10)"));
  {
    auto lie = p->Emprunter(inst->Ctx());
    ASSERT_TRUE(lie);
    auto r = (*lie)->EnvoyerEnLot(std::vector<pg::Instruction>{{"SELECT count(*) FROM lot_cols", {}}},
                                  pg::Isolation::InstantaneEnLecture);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ((*r)[0][0].Entier(0), 1);
  }
  EXPECT_TRUE(inst->Terminer());
}

// A statement whose rows come in binary format reads, accessor by accessor, to what its rows read
// as text: at the ends of each type's range, with the infinities, NULLs and texts that need quoting.
TEST_F(PoolPg, UneLigneBinaireSeLitCommeSonTexte) {
  enum class Sorte { Texte, Entier, Reel, Booleen, Instant, Tableau, Instants };
  struct Cas {
    std::string_view expression;
    Sorte sorte;
  };
  const std::vector<Cas> cas{
      {"'é\"''\\ ,{}'::text", Sorte::Texte},
      {"''::text", Sorte::Texte},
      {"NULL::text", Sorte::Texte},
      {"'x'::varchar(4)", Sorte::Texte},
      {"'0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9'::uuid", Sorte::Texte},
      {"NULL::uuid", Sorte::Texte},
      {"true", Sorte::Booleen},
      {"false", Sorte::Booleen},
      {"(-32768)::int2", Sorte::Entier},
      {"(-2147483648)::int4", Sorte::Entier},
      {"9223372036854775807::int8", Sorte::Entier},
      {"(-9223372036854775808)::int8", Sorte::Entier},
      {"0.1::float8", Sorte::Reel},
      {"(-1e300)::float8", Sorte::Reel},
      {"'Infinity'::float8", Sorte::Reel},
      {"45.758::numeric(5,3)::float8", Sorte::Reel},
      {"0.1::float4", Sorte::Reel},
      {"7::int4", Sorte::Reel},
      {"'2026-06-01 12:34:56.789012+00'::timestamptz", Sorte::Instant},
      {"'1969-07-20 20:17:40.123456+00'::timestamptz", Sorte::Instant},
      {"'1700-02-03 04:05:06.000007+00'::timestamptz", Sorte::Instant},
      {"'infinity'::timestamptz", Sorte::Instant},
      {"'-infinity'::timestamptz", Sorte::Instant},
      {"'2024-03-05 10:02:03.5'::timestamp", Sorte::Instant},
      {"NULL::timestamptz", Sorte::Instant},
      {"ARRAY['a b', '', NULL, 'NULL', '\"', '\\', '{x,y}', 'é']::text[]", Sorte::Tableau},
      {"ARRAY['0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9', NULL]::uuid[]", Sorte::Tableau},
      {"'{}'::text[]", Sorte::Tableau},
      {"NULL::text[]", Sorte::Tableau},
      {"ARRAY['2026-06-01 12:34:56.789012+00', 'infinity', '-infinity', NULL]::timestamptz[]", Sorte::Instants},
      {"'{}'::timestamptz[]", Sorte::Instants},
  };
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < cas.size(); ++i) { sql += (i ? ", " : "") + std::string(cas[i].expression); }
  auto lu = [](const pg::Ligne& l, int c, Sorte s) -> std::string {
    auto instant = [](std::chrono::system_clock::time_point t) { return std::to_string(t.time_since_epoch().count()); };
    std::string v = l.EstNul(c) ? "NULL " : "";
    switch (s) {
      case Sorte::Texte: return v + l.Texte(c);
      case Sorte::Entier: return v + std::to_string(l.Entier(c));
      case Sorte::Reel: return v + fmt::format("{:a}", l.Reel(c));
      case Sorte::Booleen: return v + (l.Booleen(c) ? "t" : "f");
      case Sorte::Instant: return v + (l.InstantOpt(c) ? instant(*l.InstantOpt(c)) : "-");
      case Sorte::Tableau:
        for (const std::string& e : l.TableauTexte(c)) { v += "[" + e + "]"; }
        return v;
      case Sorte::Instants:
        for (auto t : l.TableauInstants(c)) { v += instant(t) + ","; }
        return v;
    }
    return v;
  };
  auto ctx = ctxCourt();
  auto e = pool().Emprunter(ctx);
  ASSERT_TRUE(e);
  const pg::Instruction lot[] = {{sql, {}}, {sql, {}, true}};
  auto r = (*e)->EnvoyerEnLot(lot);
  ASSERT_TRUE(r) << r.error().Message();
  const pg::Ligne texte = (*r)[0][0], binaire = (*r)[1][0];
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const int c = static_cast<int>(i);
    EXPECT_EQ(lu(binaire, c, cas[i].sorte), lu(texte, c, cas[i].sorte)) << cas[i].expression;
  }
  EXPECT_EQ(binaire.Texte(4), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
  EXPECT_EQ(binaire.Instant(21), std::chrono::system_clock::time_point::max());
  // A numeric in binary has a form of its own: the statement casts it, reading it is a fault; and
  // an instant beyond the clock's range is refused as its text is.
  const pg::Instruction autres[] = {
      {"SELECT 45.758::numeric(5,3), 1::int4, '0001-01-01 00:00:00+00 BC'::timestamptz", {}, true}};
  auto n = (*e)->EnvoyerEnLot(autres);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_THROW((void)(*n)[0][0].Reel(0), std::logic_error);
  EXPECT_THROW((void)(*n)[0][0].Texte(1), std::logic_error);
  EXPECT_THROW((void)(*n)[0][0].Instant(1), std::logic_error);
  EXPECT_THROW((void)(*n)[0][0].Instant(2), std::invalid_argument);
  EXPECT_FALSE(pg::LireInstant("0001-01-01 00:00:00+00 BC"));
}

TEST_F(PoolPg, UnLotEnLectureLitUnSeulEtat) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE lot_etat (v int)"));
  auto p = nouveauPool({.Taille = 1});
  auto tenu = pool().Emprunter(ctx);  // holds the lock the batch waits for between its two reads
  ASSERT_TRUE(tenu);
  constexpr std::string_view kCompter = "SELECT count(*) FROM lot_etat";
  const std::vector<pg::Instruction> lot{
      {kCompter, {}}, {"SELECT pg_advisory_xact_lock_shared(4242)", {}}, {kCompter, {}}};
  const auto enAttente = [&] {
    auto l =
        pool().UneLigne(ctx,
                        "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = 4242 AND NOT granted"
                        " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())");
    return l && (*l)->Entier(0) > 0;
  };
  for (auto [isolation, unSeulEtat] : {std::pair{pg::Isolation::ParDefaut, false},
                                       std::pair{pg::Isolation::InstantaneEnLecture, true}}) {
    ASSERT_TRUE((*tenu)->Requete("SELECT pg_advisory_lock(4242)"));
    std::expected<std::vector<pg::Lignes>, Erreur> r = std::unexpected(Erreur("non lu"));
    std::thread lecteur([&] {
      if (auto e = p->Emprunter(ctx)) { r = (*e)->EnvoyerEnLot(lot, isolation); }
    });
    // Once the batch waits between its reads, a row is committed, then the lock released.
    for (int i = 0; i < 2000 && !enAttente(); ++i) { std::this_thread::sleep_for(5ms); }
    const bool ecrit = pool().Executer(ctx, "INSERT INTO lot_etat VALUES (1)").has_value();
    const bool libere = (*tenu)->Requete("SELECT pg_advisory_unlock(4242)").has_value();
    lecteur.join();
    ASSERT_TRUE(ecrit && libere);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ((*r)[0][0].Entier(0) == (*r)[2][0].Entier(0), unSeulEtat);
  }
}

TEST_F(PoolPg, UnLotEchoueSurSaPremiereInstructionFautiveEtNeLaisseRienAMoitieFait) {
  auto ctx = ctxCourt();
  ASSERT_TRUE(pool().Executer(ctx, "CREATE TABLE lot_k (k int PRIMARY KEY)"));
  auto p = nouveauPool({.Taille = 1});
  const auto pid = pidDe(*p);
  constexpr std::string_view kAjouter = "INSERT INTO lot_k VALUES ($1::int)";
  constexpr std::string_view kDiviser = "SELECT 1 / ($1::int - 1)";
  const std::vector<pg::Parametre> un{pg::EnParametre(1)}, deux{pg::EnParametre(2)};
  struct Cas {
    std::string nom{};
    std::vector<pg::Instruction> lot{};
    pg::Isolation isolation = pg::Isolation::ParDefaut;
    std::string_view code{};
  };
  const std::vector<Cas> cas{
      {"échoue à l'exécution", {{kAjouter, un}, {kDiviser, un}, {kAjouter, deux}}, pg::Isolation::ParDefaut, "22012"},
      {"refusée à la préparation", {{kAjouter, un}, {"SELECT k FROM lot_absente", {}}, {kAjouter, deux}},
       pg::Isolation::ParDefaut, "42P01"},
      {"heurte la ligne du lot", {{kAjouter, un}, {kAjouter, un}, {kAjouter, deux}}, pg::Isolation::ParDefaut, "23505"},
      {"dans la transaction du lot", {{"SELECT count(*) FROM lot_k", {}}, {kDiviser, un}, {"SELECT 2", {}}},
       pg::Isolation::InstantaneEnLecture, "22012"},
  };
  for (const Cas& c : cas) {
    {
      auto e = p->Emprunter(ctx);
      ASSERT_TRUE(e);
      pg::EchecDuLot echec;
      auto r = (*e)->EnvoyerEnLot(c.lot, c.isolation, echec);
      ASSERT_FALSE(r) << c.nom;
      EXPECT_EQ(pg::CodeSQL(r.error()), c.code) << c.nom << " : " << r.error().Message();
      // The failed statement is named, with the rows of those before it when the batch went out.
      EXPECT_EQ(echec.Place, 1u) << c.nom;
      if (c.code == "42P01") {
        EXPECT_TRUE(echec.Avant.empty()) << c.nom;
      } else {
        ASSERT_EQ(echec.Avant.size(), 1u) << c.nom;
        EXPECT_EQ(echec.Avant[0].Affectees(), 1) << c.nom;
      }
      EXPECT_TRUE((*e)->Reutilisable()) << c.nom;
      // The same batch, fixed, on the same connection.
      auto ok = (*e)->EnvoyerEnLot(std::vector<pg::Instruction>{{kDiviser, deux}});
      ASSERT_TRUE(ok) << c.nom << " : " << ok.error().Message();
      EXPECT_EQ((*ok)[0][0].Entier(0), 1);
    }
    EXPECT_EQ(p->UneLigne(ctx, "SELECT count(*) FROM lot_k").value()->Entier(0), 0) << c.nom;
    EXPECT_EQ(pidDe(*p), pid) << c.nom;
  }
  // Within a transaction the failure fails it, as a failed statement would.
  {
    auto tx = p->Commencer(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->Executer(kAjouter, 3));
    auto r = tx->EnvoyerEnLot(cas[0].lot);
    ASSERT_FALSE(r);
    EXPECT_EQ(pg::CodeSQL(r.error()), "22012");
    auto apres = tx->Requete("SELECT 1");
    ASSERT_FALSE(apres);
    EXPECT_EQ(pg::CodeSQL(apres.error()), "25P02");
    EXPECT_FALSE(tx->Valider());
  }
  EXPECT_EQ(p->UneLigne(ctx, "SELECT count(*) FROM lot_k").value()->Entier(0), 0);
  EXPECT_EQ(pidDe(*p), pid);
}

TEST_F(PoolPg, UnLotTropLongEstAnnuleAEcheance) {
  auto p = nouveauPool({.Taille = 1});
  const auto pid = pidDe(*p);
  const std::vector<pg::Instruction> lot{{"SELECT 1", {}}, {"SELECT pg_sleep(10)", {}}, {"SELECT 2", {}}};
  for (auto isolation : {pg::Isolation::ParDefaut, pg::Isolation::InstantaneEnLecture}) {
    auto debut = Horloge::now();
    {
      auto e = p->Emprunter(ctxCourt(300ms));
      ASSERT_TRUE(e);
      pg::EchecDuLot echec;
      auto r = (*e)->EnvoyerEnLot(lot, isolation, echec);
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().est(pg::ErrEcheance)) << r.error().Message();
      // The cancelled statement is named, and what came before it is at hand.
      EXPECT_EQ(echec.Place, 1u);
      ASSERT_EQ(echec.Avant.size(), 1u);
      EXPECT_EQ(echec.Avant[0][0].Entier(0), 1);
      EXPECT_TRUE((*e)->Reutilisable());
    }
    EXPECT_LT(Horloge::now() - debut, 2s);
    // The server ended the batch on the cancel: the same connection serves again.
    EXPECT_EQ(pidDe(*p), pid);
  }
}

// A local TCP listener that accepts connections and never says a word.
class Muet {
 public:
  Muet() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~Muet() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port where nothing listens: bound, then released.
int portLibre() {
  Muet m;
  return m.Port();
}

TEST(PoolSansServeur, PingRespecteLEcheance) {
  struct Cas {
    std::string nom{};
    std::string conninfo{};
  };
  Muet muet;
  std::vector<Cas> cas{
      {"personne n'écoute", fmt::format("host=127.0.0.1 port={} user=x dbname=x", portLibre())},
      {"un serveur muet", fmt::format("host=127.0.0.1 port={} user=x dbname=x", muet.Port())},
      {"un serveur muet malgré connect_timeout", fmt::format("host=127.0.0.1 port={} connect_timeout=60", muet.Port())},
  };
  for (const Cas& c : cas) {
    auto p = pg::Pool::Ouvrir({.Conninfo = c.conninfo});
    ASSERT_TRUE(p) << c.nom;  // nothing is attempted at opening
    EXPECT_EQ((*p)->Ouvertes(), 0) << c.nom;
    auto debut = Horloge::now();
    auto r = (*p)->Ping(Contexte{}.AvecDelai(500ms));
    ASSERT_FALSE(r) << c.nom;
    // libpq's refusal spans two lines; a log line must not.
    EXPECT_EQ(r.error().Message().find_first_of("\n\r\t"), std::string::npos) << r.error().Message();
    EXPECT_LT(Horloge::now() - debut, 1500ms) << c.nom;
    EXPECT_EQ((*p)->Ouvertes(), 0) << c.nom;
  }
  // Without a deadline in the context, the connection attempt still has its own bound.
  auto p = pg::Pool::Ouvrir({.Conninfo = fmt::format("host=127.0.0.1 port={}", muet.Port()),
                             .DelaiConnexion = 300ms});
  ASSERT_TRUE(p);
  auto debut = Horloge::now();
  EXPECT_FALSE((*p)->Ping(Contexte{}));
  EXPECT_LT(Horloge::now() - debut, 1500ms);
}

TEST(Conninfo, LeMotDePasseNeSortJamais) {
  struct Cas {
    std::string entree{}, attendu{};
  };
  const std::vector<Cas> cas{
      {"postgresql://velkor:s3cret@db.local:5432/velkor?sslmode=require",
       "postgresql://velkor@db.local:5432/velkor?sslmode=require"},
      {"postgres://velkor:s3cret@db.local/velkor", "postgres://velkor@db.local/velkor"},
      {"postgresql://velkor@h/db?password=s3cret&sslmode=disable", "postgresql://velkor@h/db?sslmode=disable"},
      {"postgresql://u:p@ss/w@rd@h/db", "postgresql://u@h/db"},  // a raw '@' or '/' in the password
      {"postgres://u:pa?SECRET1@host/db", "postgres://u@host/db"},  // libpq reads a '?' into the password
      {"postgres://u:pa?x=1&y@h/db?sslmode=disable", "postgres://u@h/db?sslmode=disable"},
      // A password holding a raw '@', '/' or '?' beside each other: every reading of it goes.
      {"postgres://u:p@ss?w@rd@h/db", "postgres://u@h/db"},
      {"postgres://u:pa/s?s@h/db", "postgres://u@h/db"},
      {"postgres://u:a?b@c@h/db", "postgres://u@h/db"},
      {"postgres://u:pa/ss@h/db?sslmode=disable", "postgres://u@h/db?sslmode=disable"},
      {"postgres://u:pa@ss@h:5432/db?sslmode=disable", "postgres://u@h:5432/db?sslmode=disable"},
      {"postgres://u:pa?x=1@h/db", "postgres://u@h/db"},  // libpq reads "pa?x=1" as the password
      {"postgres://u:a/b?c@h?sslmode=disable", "postgres://u@h?sslmode=disable"},
      // An '@' of a well-formed query belongs to its value, not to the user part.
      {"postgresql://u:p@h/db?application_name=a@b", "postgresql://u@h/db?application_name=a@b"},
      {"postgresql://h/db", "postgresql://h/db"},
      {"host=h password=s3cret user=u", "host=h user=u"},
      {"password = 's3 cr\\'et' host=h", "host=h"},
      {"host=h dbname=x", "host=h dbname=x"},
      {"host=h password", "host=h"},
      {"host=h junk password=s3cret", "host=h junk"},  // libpq stops at "junk": so does the description
      {"password='s3cret host=h", ""},                 // an unterminated quote runs to the end
      {"", ""},
  };
  for (const Cas& c : cas) { EXPECT_EQ(pg::SansMotDePasse(c.entree), c.attendu) << c.entree; }

  // libpq quotes what it cannot read, sometimes the whole text.
  for (std::string mal : {"postgresql://velkor:s3cret@[::1/db", "host=h password=s3cret   junk",
                          "postgresql://velkor:s3cret@h/db?sslmode=disable&nimportequoi=1",
                          "postgres://u:pa?s3cret@h/db?nimportequoi=1", "postgres://u:pa?s3cret@[::1/db"}) {
    auto r = pg::AnalyserConninfo(mal);
    ASSERT_FALSE(r) << mal;
    EXPECT_FALSE(r.error().Message().empty());
    EXPECT_EQ(r.error().Message().find("s3cret"), std::string::npos) << r.error().Message();
  }
  EXPECT_TRUE(pg::AnalyserConninfo(""));
  EXPECT_TRUE(pg::AnalyserConninfo("postgresql://u:p@h:5432/db"));
}

// libpq ends the user part at the first '@' met before any '/', and sees none when a '/' comes
// first: the rest of a password holding them raw would become its host, port or database, which it
// quotes in its errors. Such a URL is refused before libpq reads it, and its message holds no piece.
TEST(Conninfo, UnMotDePasseQueLibpqLiraitEnMorceauxEstRefuseSansEnMontrerUn) {
  struct Cas {
    std::string entree{};
    std::vector<std::string> morceaux{};  // the password's pieces, none of which may show
  };
  const std::vector<Cas> cas{
      {"postgresql://velkor:Pa55@Sec/W0rd@db.local:5432/velkor", {"Pa55", "Sec", "W0rd"}},  // host "Sec"
      {"postgres://u:Pa55/Sec@h/db", {"Pa55", "Sec"}},                                     // port "Pa55"
      {"postgres://u:Pa55@Sec@h/db?sslmode=disable", {"Pa55", "Sec"}},                    // host "Sec@h"
      {"postgres://u:Pa55@Sec?W0rd@h/db", {"Pa55", "Sec", "W0rd"}},                       // a query "W0rd@h/db"
      {"postgres://u:Pa55/Sec?W0rd@h/db", {"Pa55", "Sec", "W0rd"}},
  };
  for (const Cas& c : cas) {
    auto r = pg::AnalyserConninfo(c.entree);
    ASSERT_FALSE(r) << c.entree;
    const std::string& m = r.error().Message();
    EXPECT_TRUE(m.starts_with("URL de connexion ambiguë : un « @ », « / » ou « ? » du mot de passe doit y être "
                              "encodé (%40, %2F, %3F) — "))
        << m;
    for (const std::string& morceau : c.morceaux) { EXPECT_EQ(m.find(morceau), std::string::npos) << m; }
    EXPECT_FALSE(pg::Pool::Ouvrir({.Conninfo = c.entree})) << c.entree;
  }
  // Encoded, the same passwords read whole; libpq's own readings of '?' and of a query's '@' stand.
  for (std::string bon : {"postgresql://velkor:Pa55%40Sec%2FW0rd@db.local:5432/velkor",
                          "postgres://u:Pa55%2FSec%3FW0rd@h/db", "postgres://u:pa?SECRET1@host/db",
                          "postgres://u:pa?x=1@h/db", "postgresql://u:p@h/db?application_name=a@b"}) {
    EXPECT_TRUE(pg::AnalyserConninfo(bon)) << bon;
  }
}

// libpq itself reads the port only when it connects; here it is read with the rest of the settings.
TEST(Conninfo, UnPortIllisibleRendLesReglagesIllisibles) {
  struct Cas {
    std::string entree{}, message{};
  };
  const std::vector<Cas> cas{
      {"postgres://u:s3cret@h:notaport/db", "invalid integer value \"notaport\" for connection option \"port\""},
      {"host=h port=5432x", "invalid integer value \"5432x\" for connection option \"port\""},
      {"host=a,b port=5432,-1", "invalid port number: \"-1\""},
      {"postgresql://h:99999/db", "invalid port number: \"99999\""},
      {"host=h port=99999999999999999999", "invalid port number: \"99999999999999999999\""},
  };
  for (const Cas& c : cas) {
    auto r = pg::AnalyserConninfo(c.entree);
    ASSERT_FALSE(r) << c.entree;
    EXPECT_EQ(r.error().Message(), c.message);
  }
  for (std::string bon : {"host=a,b port=5432,5433", "host=a,b port=,5433", "postgresql://h:1/db", "port=65535"}) {
    EXPECT_TRUE(pg::AnalyserConninfo(bon)) << bon;
  }
}

TEST(Conninfo, AvecBaseNeChangeQueLaBase) {
  auto r = pg::AvecBase("postgresql://u:p'q@h:5433/ancienne?sslmode=disable", "nouvelle");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_NE(r->find("dbname='nouvelle'"), std::string::npos) << *r;
  EXPECT_EQ(r->find("ancienne"), std::string::npos) << *r;
  EXPECT_NE(r->find("port='5433'"), std::string::npos) << *r;
  EXPECT_NE(r->find("password='p\\'q'"), std::string::npos) << *r;
  EXPECT_TRUE(pg::AnalyserConninfo(*r));
}

TEST(TexteDuServeur, Instants) {
  using namespace std::chrono;
  const auto base = sys_days{year{2024} / March / 5} + 1h + 2min + 3s;
  struct Cas {
    std::string texte{};
    std::optional<system_clock::time_point> attendu{};
  };
  const std::vector<Cas> cas{
      {"2024-03-05 01:02:03+00", base},
      {"2024-03-05 01:02:03.5+00", base + 500ms},
      {"2024-03-05 01:02:03.000001+00", base + 1us},
      {"2024-03-05 01:02:03.1234567+00", base + 123456us},
      {"2024-03-05 06:32:03+05:30", base},
      {"2024-03-04 23:02:03-02", base},
      {"2024-03-05 01:02:33+00:00:30", base},
      {"2024-03-05T01:02:03Z", base},
      {"2024-03-05", sys_days{year{2024} / March / 5}},
      {"infinity", system_clock::time_point::max()},
      {"-infinity", system_clock::time_point::min()},
      {"2024-02-30 00:00:00+00", std::nullopt},
      {"2024-03-05 01:02+00", std::nullopt},
      {"05/03/2024 01:02:03", std::nullopt},  // another DateStyle: refused, not misread
      {"9999-01-01 00:00:00+00", std::nullopt},  // beyond the clock's range
      {"", std::nullopt},
  };
  for (const Cas& c : cas) { EXPECT_EQ(pg::LireInstant(c.texte), c.attendu) << c.texte; }
  // And the parameter side writes what the reader reads.
  auto t = floor<microseconds>(system_clock::now());
  EXPECT_EQ(pg::LireInstant(*pg::EnParametre(t)), t);
  EXPECT_EQ(*pg::EnParametre(base + 7us), "2024-03-05T01:02:03.000007Z");
}

TEST(TexteDuServeur, Tableaux) {
  using V = std::vector<std::optional<std::string>>;
  struct Cas {
    std::string texte{};
    std::optional<V> attendu{};
  };
  const std::vector<Cas> cas{
      {"{}", V{}},
      {"{a,b}", V{"a", "b"}},
      {R"({"a b","",NULL,"NULL",null})", V{"a b", "", std::nullopt, "NULL", std::nullopt}},
      {R"({"\"","\\",x\,y})", V{"\"", "\\", "x,y"}},
      {"{ a , b }", V{"a", "b"}},
      {"[0:1]={a,b}", V{"a", "b"}},
      {"{{a},{b}}", std::nullopt},
      {"{a", std::nullopt},
      {"a,b", std::nullopt},
      {R"({"a})", std::nullopt},
  };
  for (const Cas& c : cas) { EXPECT_EQ(pg::LireTableau(c.texte), c.attendu) << c.texte; }
  EXPECT_EQ(*pg::EnParametre(std::vector<std::optional<std::string>>{"a\"\\", std::nullopt, ""}),
            R"({"a\"\\",NULL,""})");
}

// The contract pattern on a toy store: the same tests against memory and PostgreSQL.
struct Notes {
  virtual ~Notes() = default;
  virtual std::expected<void, Erreur> Poser(const std::string& cle, const std::string& valeur) = 0;
  virtual std::expected<std::optional<std::string>, Erreur> Lire(const std::string& cle) = 0;
};
struct NotesMemoire final : Notes {
  std::map<std::string, std::string> m{};
  std::expected<void, Erreur> Poser(const std::string& c, const std::string& v) override {
    m[c] = v;
    return {};
  }
  std::expected<std::optional<std::string>, Erreur> Lire(const std::string& c) override {
    auto i = m.find(c);
    if (i == m.end()) { return std::optional<std::string>(); }
    return std::optional<std::string>(i->second);
  }
};
struct NotesPg final : Notes {
  explicit NotesPg(pg::Pool& p) : pool(p) {
    (void)pool.Executer(ctxCourt(), "CREATE TABLE IF NOT EXISTS note (cle text PRIMARY KEY, valeur text NOT NULL)");
  }
  pg::Pool& pool;
  std::expected<void, Erreur> Poser(const std::string& c, const std::string& v) override {
    auto r = pool.Executer(ctxCourt(),
                           "INSERT INTO note VALUES ($1, $2) ON CONFLICT (cle) DO UPDATE SET valeur = excluded.valeur",
                           c, v);
    if (!r) { return std::unexpected(r.error()); }
    return {};
  }
  std::expected<std::optional<std::string>, Erreur> Lire(const std::string& c) override {
    auto l = pool.UneLigne(ctxCourt(), "SELECT valeur FROM note WHERE cle = $1", c);
    if (!l) { return std::unexpected(l.error()); }
    if (!*l) { return std::optional<std::string>(); }
    return std::optional<std::string>((*l)->Texte(0));
  }
};

using ContratNotes = ContratRacine<Notes>;

TEST_P(ContratNotes, UneNoteReposeeRemplaceLaPrecedente) {
  ASSERT_TRUE(depot->Poser("k", "a"));
  ASSERT_TRUE(depot->Poser("k", "b"));
  EXPECT_EQ(depot->Lire("k").value(), "b");
  EXPECT_EQ(depot->Lire("absente").value(), std::nullopt);
}

TEST_P(ContratNotes, ChaqueTestPartDUneRacineNeuve) {
  // Run after the test above in the same binary: a shared store would still hold "k".
  EXPECT_EQ(depot->Lire("k").value(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratNotes,
                         ::testing::Values(RacineMemoire<Notes>([] { return std::make_unique<NotesMemoire>(); }),
                                           RacinePg<Notes>([](pg::Pool& p) { return std::make_unique<NotesPg>(p); })),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
