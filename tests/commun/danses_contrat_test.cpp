// The dance vocabulary's repository, the same tests on the memory store and PostgreSQL: the seed,
// promotion, aliases, rejections, the version and the harvest's pairs, and the one place where the
// stores are allowed to differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "internal/commun/danses.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using commun::Danse;
using commun::DanseEcartee;
using soutien::Sorte;

// The tests write a decision through the repository, then read the rows back with ToutesLesDanses,
// so they check what was stored and not just that the call succeeded. They count on a new store
// that already holds the seed. Versions are whole seconds since the epoch, hence the flooring here
// before a clock time is compared with one. Where the two stores differ, the test branches on
// SurPg.
std::int64_t secondes(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

class ContratDanses : public soutien::RacineDepot {
 protected:
  // Gives an empty Danse when the key has no row, so the tests read an empty Cle as proof that
  // nothing was written.
  Danse ligne(const std::string& cle) {
    auto tout = depot->ToutesLesDanses(ctx);
    EXPECT_TRUE(tout) << tout.error().Message();
    for (const Danse& d : tout->Danses) {
      if (d.Cle == cle) { return d; }
    }
    return {};
  }
  std::vector<std::string> ecartees() {
    std::vector<std::string> cles;
    // The result is kept in a local because looping straight over a member of the temporary would
    // leave the loop on destroyed data before C++23.
    const auto tout = depot->ToutesLesDanses(ctx).value();
    for (const DanseEcartee& e : tout.Ecartees) { cles.push_back(e.Cle); }
    return cles;
  }
  std::int64_t version() { return depot->VersionDanses(ctx).value(); }
};

TEST_P(ContratDanses, UnStoreNeufPorteLesDixSeptDansesAmorceesDansLOrdreDesCles) {
  auto danses = depot->Danses(ctx);
  ASSERT_TRUE(danses) << danses.error().Message();
  ASSERT_EQ(danses->size(), 17u);
  // Compares bytes, as std::string does, so the order PostgreSQL returns must agree with that and
  // not with a language's own sorting.
  EXPECT_TRUE(std::is_sorted(danses->begin(), danses->end(),
                             [](const Danse& a, const Danse& b) { return a.Cle < b.Cle; }));
  std::vector<std::tuple<std::string, std::string>> familles;
  for (const Danse& d : *danses) {
    EXPECT_EQ(d.Statut, "promue") << d.Cle;
    EXPECT_EQ(d.AliasDe, "") << d.Cle;
    if (!d.ParentCle.empty()) { familles.emplace_back(d.Cle, d.ParentCle); }
  }
  EXPECT_EQ(familles, (std::vector<std::tuple<std::string, std::string>>{{"bachata dominicaine", "bachata"},
                                                                        {"bachata moderne", "bachata"},
                                                                        {"bachata sensuelle", "bachata"},
                                                                        {"salsa cubaine", "salsa"},
                                                                        {"salsa portoricaine", "salsa"},
                                                                        {"urban kiz", "kizomba"}}));
  if (SurPg()) {
    // Computed straight from the table, so that version() is not checked against itself. It is the
    // latest change time, rounded to a whole second.
    const auto migree = Sql("SELECT round(extract(epoch FROM max(maj_le)))::bigint FROM danse")[0].Entier(0);
    EXPECT_GT(migree, 0);
    EXPECT_EQ(version(), migree);
  } else {
    EXPECT_EQ(version(), 0);  // the memory seed carries zero times
  }
}

TEST_P(ContratDanses, PromouvoirInscritOuReprendLaCleEtEffaceSonEcart) {
  // Rejected first, so that the promotion has a rejection to clear.
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "lambada", .Motif = "trop rare", .Par = "a@exemple.fr"}));
  const auto avant = secondes(std::chrono::system_clock::now());
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "lambada", .Libelle = "Lambada", .ParentCle = ""}));
  Danse d = ligne("lambada");
  EXPECT_EQ(std::tie(d.Libelle, d.Statut, d.AliasDe, d.ParentCle),
            std::make_tuple(std::string("Lambada"), std::string("promue"), std::string(), std::string()));
  EXPECT_TRUE(ecartees().empty());
  EXPECT_GE(version(), avant);
  // The extra second allows for rounding: a change at 10.6 s gives version 11, while the clock
  // floored in the same second gives 10.
  EXPECT_LE(version(), secondes(std::chrono::system_clock::now()) + 1);

  // A family, then a promotion without one clears it; the creation time stays.
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "lambada", .Libelle = "lambada", .ParentCle = "zouk"}));
  EXPECT_EQ(ligne("lambada").ParentCle, "zouk");
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "lambada", .Libelle = "lambada", .ParentCle = ""}));
  EXPECT_EQ(ligne("lambada").ParentCle, "");
  // d was read after the first promotion; the two later ones must update the row and not replace
  // it with a new one.
  EXPECT_EQ(ligne("lambada").CreeLe, d.CreeLe);
  // Its own key is a known family.
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "forro", .Libelle = "forró", .ParentCle = "forro"}));
  EXPECT_EQ(ligne("forro").ParentCle, "forro");
}

TEST_P(ContratDanses, UneFamilleInconnueNeLaissePasDeTrace) {
  // The rejection is the witness here: a promotion that cleared it before failing on the family
  // would leave the list empty.
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "lambada", .Motif = "trop rare", .Par = "a@exemple.fr"}));
  EXPECT_FALSE(depot->PromouvoirDanse(ctx, {.Cle = "lambada", .Libelle = "lambada", .ParentCle = "inconnue"}));
  EXPECT_EQ(ligne("lambada").Cle, "");
  EXPECT_EQ(ecartees(), std::vector<std::string>{"lambada"});
  // An existing dance keeps what it had.
  EXPECT_FALSE(depot->PromouvoirDanse(ctx, {.Cle = "salsa cubaine", .Libelle = "Cubaine", .ParentCle = "inconnue"}));
  const Danse cubaine = ligne("salsa cubaine");
  // The refused call carried a new label as well as the unknown family, so both fields must still
  // hold their seed values.
  EXPECT_EQ(std::tie(cubaine.Libelle, cubaine.ParentCle),
            std::make_tuple(std::string("salsa cubaine"), std::string("salsa")));
}

TEST_P(ContratDanses, UnAliasPointeUneDansePromueEtUnSeulSaut) {
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "bachata sensual", .Motif = "doublon", .Par = "a@exemple.fr"}));
  ASSERT_TRUE(depot->RattacherAliasDanse(ctx, "bachata sensual", "bachata sensual", "bachata sensuelle"));
  Danse a = ligne("bachata sensual");
  EXPECT_EQ(std::tie(a.Statut, a.AliasDe, a.Libelle),
            std::make_tuple(std::string("alias"), std::string("bachata sensuelle"), std::string("bachata sensual")));
  EXPECT_TRUE(ecartees().empty());
  auto publiques = depot->Danses(ctx).value();
  // The seventeen seed dances and the new alias.
  EXPECT_EQ(publiques.size(), 18u);  // aliases are in the public list

  // Neither an alias nor an unknown key is a target; nothing is written.
  for (const std::string cible : {"bachata sensual", "inconnue"}) {
    // The first target has just become an alias itself, so accepting it would make a chain of two
    // hops. It gets the same error as a key that does not exist.
    auto r = depot->RattacherAliasDanse(ctx, "sensu", "sensu", cible);
    ASSERT_FALSE(r) << cible;
    EXPECT_TRUE(r.error().est(commun::ErrInconnue)) << cible;
    EXPECT_EQ(ligne("sensu").Cle, "") << cible;
  }
  // Promoting the alias makes it a dance again.
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "bachata sensual", .Libelle = "bachata sensual"}));
  const Danse promue = ligne("bachata sensual");
  // Promotion must empty AliasDe as well as change the status, or the row would be a dance that
  // still points elsewhere.
  EXPECT_EQ(std::tie(promue.Statut, promue.AliasDe), std::make_tuple(std::string("promue"), std::string()));
}

TEST_P(ContratDanses, AliaserUneDanseDeFamilleGardeSaFamilleSurPgSeulement) {
  ASSERT_TRUE(depot->RattacherAliasDanse(ctx, "bachata moderne", "bachata moderne", "bachata"));
  Danse d = ligne("bachata moderne");
  EXPECT_EQ(d.Statut, "alias");
  // A caller must not rely on an alias's family, since its value depends on the store.
  EXPECT_EQ(d.ParentCle, SurPg() ? "bachata" : "");
}

TEST_P(ContratDanses, UnEcartSeRemplaceSansToucherNiLaDanseNiLaVersion) {
  ASSERT_TRUE(depot->PromouvoirDanse(ctx, {.Cle = "lambada", .Libelle = "lambada"}));
  // Taken after the promotion, which does move the version, so that only the rejections lie
  // between the two readings.
  const auto v = version();
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "lambada", .Motif = "premier", .Par = "a@exemple.fr"}));
  const auto premier = depot->ToutesLesDanses(ctx).value().Ecartees.at(0).Le;
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "lambada", .Motif = "second", .Par = "b@exemple.fr"}));
  ASSERT_TRUE(depot->EcarterDanse(ctx, {.Cle = "axe", .Motif = "hors sujet", .Par = "a@exemple.fr"}));
  auto e = depot->ToutesLesDanses(ctx).value().Ecartees;
  // Three calls, two rows: the second rejection of lambada replaced the first. The list is in key
  // order, so axe comes first although it was added last.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(std::tie(e[0].Cle, e[1].Cle, e[1].Motif, e[1].Par),
            std::make_tuple(std::string("axe"), std::string("lambada"), std::string("second"),
                            std::string("b@exemple.fr")));
  // Not strictly later, since two calls in quick succession can get the same clock reading.
  EXPECT_GE(e[1].Le, premier);
  EXPECT_EQ(ligne("lambada").Statut, "promue");
  EXPECT_EQ(version(), v);
}

TEST_P(ContratDanses, LesPairesDonnentChaqueTexteParCompteAvecSaPremiereVideo) {
  const std::string ana = NouveauCompte("ana@exemple.fr"), bea = NouveauCompte("bea@exemple.fr");
  auto video = [&](const std::string& compte, const std::string& danse) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "t", .Source = "fichier", .Danse = danse});
    EXPECT_TRUE(v) << v.error().Message();
    return v->CreeLe;
  };
  // Must stay the earlier of ana's two identical videos, because its time is the one the pair has
  // to report.
  const auto premiere = video(ana, "lambada");
  video(ana, "lambada");
  // The accent makes it a separate pair: texts are returned as typed, not folded to a key.
  video(ana, "lambadá");
  video(bea, "lambada");
  video(bea, "");
  auto paires = depot->PairesDanseCompte(ctx);
  ASSERT_TRUE(paires) << paires.error().Message();
  std::vector<std::tuple<std::string, std::string>> lues;
  for (const commun::PaireDanseCompte& p : *paires) {
    lues.emplace_back(p.Danse, p.CompteID);
    if (p.Danse == "lambada" && p.CompteID == ana) { EXPECT_EQ(p.PremiereLe, premiere); }
  }
  std::sort(lues.begin(), lues.end());
  // Five videos give three pairs: ana's repeat is merged and bea's empty dance is left out. The
  // ids are generated, so min and max put the two accounts in sorted order. The accented text
  // sorts last because its bytes are higher.
  EXPECT_EQ(lues, (std::vector<std::tuple<std::string, std::string>>{
                      {"lambada", std::min(ana, bea)}, {"lambada", std::max(ana, bea)}, {"lambadá", ana}}));
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratDanses, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
