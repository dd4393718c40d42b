// The gallery's page read with the session that asks for it, on both stores: the same session and
// the same page as the two reads made one after the other, and nothing read without a live session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/identite/sessions.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using solo::FiltreGalerie;

class ContratGalerieEnSession : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Bea");
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "ana " + std::to_string(i), .Source = "fichier"}));
    }
    ASSERT_TRUE(depot->CreerVideo(ctx, {.CompteID = bea, .Titre = "bea", .Source = "fichier"}));
    jetonAna = session(ana, 1h);
    jetonBea = session(bea, 1h);
    jetonEchu = session(ana, -1s);
  }
  std::string session(const std::string& compte, std::chrono::seconds duree) {
    identite::JetonNeuf j = identite::NouveauJeton();
    auto s = depot->CreerSession(
        ctx, {.JetonHash = j.Hash, .CompteID = compte, .ExpireLe = std::chrono::system_clock::now() + duree});
    EXPECT_TRUE(s) << (s ? "" : s.error().Message());
    return j.Hash;
  }
  static std::vector<std::string> titres(const solo::PageGalerie& p) {
    std::vector<std::string> t;
    for (const auto& v : p.Videos) { t.push_back(v.V.Titre); }
    return t;
  }

  std::string ana{}, bea{}, jetonAna{}, jetonBea{}, jetonEchu{};
};

TEST_P(ContratGalerieEnSession, LaSessionEtLaPageSontCellesDesDeuxLecturesSepareesPageAPage) {
  for (const std::string tri : {"ajout", "prise"}) {
    SCOPED_TRACE(tri);
    FiltreGalerie f{.Tri = tri, .Limite = 2};
    for (int pages = 0; pages < 4; ++pages) {
      auto lu = depot->PageDeSession(ctx, jetonAna, f);
      ASSERT_TRUE(lu) << lu.error().E.Message();
      ASSERT_TRUE(lu->Session);
      EXPECT_EQ(lu->Session->Compte.ID, ana);
      EXPECT_EQ(lu->Session->Compte.EmailPrincipal, "ana@exemple.fr");
      EXPECT_EQ(lu->Session->Session.JetonHash, jetonAna);
      auto seule = depot->VideosQualifiees(ctx, ana, f);
      ASSERT_TRUE(seule);
      EXPECT_EQ(titres(lu->Page), titres(*seule));
      EXPECT_EQ(lu->Page.CurseurAvant, seule->CurseurAvant);
      EXPECT_EQ(lu->Page.CurseurArriere, seule->CurseurArriere);
      EXPECT_EQ(lu->Page.TriApplique, tri);
      if (lu->Page.CurseurAvant.empty()) {
        EXPECT_EQ(pages, 2);  // 2 + 2 + 1
        break;
      }
      f.Curseur = lu->Page.CurseurAvant;
    }
  }
  // Each token reads its own account's page, and backwards from no cursor there is nothing.
  auto bea_ = depot->PageDeSession(ctx, jetonBea, {});
  ASSERT_TRUE(bea_);
  ASSERT_TRUE(bea_->Session);
  EXPECT_EQ(titres(bea_->Page), std::vector<std::string>{"bea"});
  auto avant = depot->PageDeSession(ctx, jetonAna, {.Sens = "arriere"});
  ASSERT_TRUE(avant);
  ASSERT_TRUE(avant->Session);
  EXPECT_TRUE(avant->Page.Videos.empty());
  EXPECT_EQ(avant->Page.TriApplique, "ajout");
}

TEST_P(ContratGalerieEnSession, SansSessionVivanteRienNEstLuPasMemeLeRefusDuCurseur) {
  for (const std::string& jeton : {jetonEchu, std::string(64, 'a'), std::string()}) {
    for (const std::string& curseur : {std::string(), std::string("pas-un-curseur")}) {
      SCOPED_TRACE(jeton + " / " + curseur);
      auto lu = depot->PageDeSession(ctx, jeton, {.Curseur = curseur});
      ASSERT_TRUE(lu) << lu.error().E.Message();
      EXPECT_FALSE(lu->Session);
      EXPECT_TRUE(lu->Page.Videos.empty());
    }
  }
  // With one, the cursor's refusal comes with the session it was read under.
  auto lu = depot->PageDeSession(ctx, jetonAna, {.Curseur = "pas-un-curseur"});
  ASSERT_FALSE(lu);
  EXPECT_TRUE(lu.error().E.est(solo::ErrCurseurIllisible));
  ASSERT_TRUE(lu.error().Session);
  EXPECT_EQ(lu.error().Session->Compte.ID, ana);
}

// A page refused before the batch goes out (an illegible cursor, a statement PostgreSQL will not
// prepare) still reads its session, on the one connection the read holds: with a single connection
// in the pool, a second borrow would wait for itself until the deadline.
TEST(GalerieEnSessionPg, UnePageRefuseeAvantLeLotLitSaSessionSurLaConnexionEmpruntee) {
  auto base = pgtest::NouvelleBase();
  ASSERT_TRUE(base) << base.error();
  auto pool = pg::Pool::Ouvrir({.Conninfo = (*base)->Conninfo(), .Taille = 1});
  ASSERT_TRUE(pool) << pool.error().Message();
  auto depot = NewDepotPg(**pool);
  const Contexte ctx = Contexte{}.AvecDelai(2s);
  auto ana = depot->CreerCompte(ctx, {.Prenom = "Ana", .InitialePublique = "A", .EmailPrincipal = "ana@exemple.fr",
                                      .Statut = "cree"});
  ASSERT_TRUE(ana) << ana.error().Message();
  identite::JetonNeuf j = identite::NouveauJeton();
  ASSERT_TRUE(depot->CreerSession(
      ctx, {.JetonHash = j.Hash, .CompteID = ana->ID, .ExpireLe = std::chrono::system_clock::now() + 1h}));
  auto curseur = depot->PageDeSession(ctx, j.Hash, {.Curseur = "pas-un-curseur"});
  ASSERT_FALSE(curseur);
  EXPECT_TRUE(curseur.error().E.est(solo::ErrCurseurIllisible)) << curseur.error().E.Message();
  ASSERT_TRUE(curseur.error().Session);
  EXPECT_EQ(curseur.error().Session->Compte.ID, ana->ID);
  // The page's statement has not been prepared on this connection yet: its preparation fails.
  ASSERT_TRUE((*pool)->Executer(ctx, "ALTER TABLE qualification_video RENAME TO qualification_video_cachee"));
  auto preparation = depot->PageDeSession(ctx, j.Hash, {});
  ASSERT_FALSE(preparation);
  EXPECT_EQ(pg::CodeSQL(preparation.error().E), "42P01") << preparation.error().E.Message();
  ASSERT_TRUE(preparation.error().Session);
  EXPECT_EQ(preparation.error().Session->Compte.ID, ana->ID);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratGalerieEnSession,
                         ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg), soutien::NomDeSorte);

}  // namespace
