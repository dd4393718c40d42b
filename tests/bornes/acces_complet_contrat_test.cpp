// The full-access grants and the storage usage, the same tests against the memory store and PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "racine/cablage/acces_complet.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine.hpp"

namespace {

using namespace std::chrono_literals;
using ContratAccesComplet = ContratRacine<Depot>;

// Sets neither an id nor a grant time; the tests read those from what the store returns.
bornes::AccesComplet grant(std::string email, std::string motif = "") {
  return {.Email = std::move(email), .Motif = std::move(motif)};
}

// A new store already holds the founder's grant, which is why the totals in the tests below are
// one more than the grants they make.
TEST_P(ContratAccesComplet, LeStockCommenceAvecLaSeuleAutorisationDuFondateur) {
  auto tous = depot->ListerAccesComplet(ctx);
  ASSERT_TRUE(tous) << tous.error().Message();
  ASSERT_EQ(tous->size(), 1u);
  EXPECT_EQ((*tous)[0].Email, EmailFondateur);
  EXPECT_EQ((*tous)[0].Motif, MotifFondateur);
  EXPECT_EQ((*tous)[0].ID.size(), 36u);
  // Spaces and capitals on purpose: the lookup has to normalise the address it is given, not only
  // the one it stores.
  auto lu = depot->AccesCompletParEmail(ctx, " Fondateur@VELKOR.example ");
  ASSERT_TRUE(lu) << lu.error().Message();
  ASSERT_TRUE(*lu);
  EXPECT_EQ((*lu)->ID, (*tous)[0].ID);
}

TEST_P(ContratAccesComplet, AccorderNormaliseLAdresseGardeLeMotifTelQuelEtRefuseUnDoublon) {
  // The five seconds on either side leave room for a store that dates the grant by a clock other
  // than this process's.
  const auto avant = std::chrono::system_clock::now() - 5s;
  auto a = depot->AccorderAccesComplet(ctx, grant("  Zoe@Exemple.FR ", "  partenaire  "));
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(a->ID.size(), 36u);
  EXPECT_EQ(a->Email, "zoe@exemple.fr");
  EXPECT_EQ(a->Motif, "  partenaire  ");
  EXPECT_GE(a->AccordeLe, avant);
  EXPECT_LE(a->AccordeLe, std::chrono::system_clock::now() + 5s);

  for (const char* autre : {"zoe@exemple.fr", "ZOE@EXEMPLE.FR", " zOe@exemple.fr"}) {
    auto double_ = depot->AccorderAccesComplet(ctx, grant(autre));
    ASSERT_FALSE(double_) << autre;
    EXPECT_TRUE(double_.error().est(bornes::ErrEmailPris)) << double_.error().Message();
  }

  auto lu = depot->AccesCompletParEmail(ctx, "ZOE@exemple.fr");
  ASSERT_TRUE(lu) << lu.error().Message();
  ASSERT_TRUE(*lu);
  EXPECT_EQ((*lu)->ID, a->ID);
  EXPECT_EQ((*lu)->Email, "zoe@exemple.fr");
  EXPECT_EQ((*lu)->Motif, "  partenaire  ");
  // The founder's grant and Zoe's: the three refusals added nothing.
  EXPECT_EQ(depot->ListerAccesComplet(ctx)->size(), 2u);

  // An unknown address is a successful read holding an empty optional, not an error.
  auto absent = depot->AccesCompletParEmail(ctx, "personne@exemple.fr");
  ASSERT_TRUE(absent) << absent.error().Message();
  EXPECT_FALSE(*absent);
}

// The addresses are granted as c, a, b, so a list sorted by e-mail would fail here; the order has
// to come from the grant times.
TEST_P(ContratAccesComplet, LaListeSuitLOrdreDesAutorisations) {
  for (const char* email : {"c@exemple.fr", "a@exemple.fr", "b@exemple.fr"}) {
    ASSERT_TRUE(depot->AccorderAccesComplet(ctx, grant(email)));
    std::this_thread::sleep_for(2ms);  // distinct grant times, so the order is the grants'
  }
  auto tous = depot->ListerAccesComplet(ctx);
  ASSERT_TRUE(tous) << tous.error().Message();
  std::vector<std::string> emails;
  for (const auto& a : *tous) { emails.push_back(a.Email); }
  EXPECT_EQ(emails, (std::vector<std::string>{std::string(EmailFondateur), "c@exemple.fr", "a@exemple.fr",
                                              "b@exemple.fr"}));
}

// Withdrawing tells three outcomes apart: an error, true when a grant was removed, and false when
// there was none. A second withdrawal of the same id, or one of an id never given, is therefore a
// success holding false.
TEST_P(ContratAccesComplet, RetirerRetireUneFoisPuisNeTrouvePlusRien) {
  auto a = depot->AccorderAccesComplet(ctx, grant("zoe@exemple.fr"));
  ASSERT_TRUE(a) << a.error().Message();
  auto r = depot->RetirerAccesComplet(ctx, a->ID);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(*r);
  EXPECT_FALSE(*depot->AccesCompletParEmail(ctx, "zoe@exemple.fr"));
  auto encore = depot->RetirerAccesComplet(ctx, a->ID);
  ASSERT_TRUE(encore) << encore.error().Message();
  EXPECT_FALSE(*encore);
  EXPECT_FALSE(*depot->RetirerAccesComplet(ctx, "00000000-0000-4000-8000-000000000000"));
  // The address is free again, and the founder's grant was never touched.
  EXPECT_TRUE(depot->AccorderAccesComplet(ctx, grant("zoe@exemple.fr")));
  EXPECT_TRUE(*depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)));
}

// Eight threads race for one address in two spellings. A store that looked for the address and
// then inserted it in two separate steps could let several through; exactly one must win.
TEST_P(ContratAccesComplet, DeuxAutorisationsConcurrentesDUneAdresseEnDonnentUne) {
  constexpr int kFils = 8;
  std::vector<std::thread> fils;
  // Each thread writes only its own int, so no lock is needed. std::vector<bool> would not do: it
  // packs neighbouring flags together, and the writes would race.
  std::vector<int> reussi(kFils, 0), pris(kFils, 0);
  for (int i = 0; i < kFils; ++i) {
    fils.emplace_back([&, i] {
      auto a = depot->AccorderAccesComplet(Contexte{}, grant(i % 2 ? "Duo@exemple.fr" : "duo@EXEMPLE.fr"));
      reussi[i] = a.has_value();
      pris[i] = !a && a.error().est(bornes::ErrEmailPris);
    });
  }
  for (auto& f : fils) { f.join(); }
  int n = 0, m = 0;
  for (int i = 0; i < kFils; ++i) { n += reussi[i], m += pris[i]; }
  EXPECT_EQ(n, 1);
  // The seven losers must all have ErrEmailPris; any other failure would leave this sum short,
  // even with a single winner.
  EXPECT_EQ(m, kFils - 1);
}

// An account that does not exist gives zeros, not an error.
TEST_P(ContratAccesComplet, UnCompteSansCopieArriveeNUtiliseRien) {
  auto u = depot->UsageStockage(ctx, "00000000-0000-4000-8000-000000000000");
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->Fichiers, 0);
  EXPECT_EQ(u->VolumeOctets, 0);
}

// Reads the ids through the paged pair, the start of the list and then the grants by id. The entre
// hook lets a test change the store while the pages are being read; by default it does nothing.
std::vector<std::string> accesEnPages(Depot& depot, const std::function<void()>& entre = [] {}) {
  return soutien::IDsDesPages(ListeDeToutLeDepot(depot, &bornes::DepotAccesComplet::DebutAccesComplet,
                                                 &bornes::DepotAccesComplet::AccesCompletParIDs,
                                                 &bornes::AccesComplet::ID, soutien::kPagesDeDeux),
                              Contexte{}, entre);
}

// Read a page at a time, the grants are the whole read's in its order, less one withdrawn between two
// pages, and without one given meanwhile.
TEST_P(ContratAccesComplet, LesAutorisationsEnPagesSontCellesDeLaLectureEntiere) {
  for (const char* email : {"e@exemple.fr", "a@exemple.fr", "d@exemple.fr", "b@exemple.fr", "c@exemple.fr"}) {
    ASSERT_TRUE(depot->AccorderAccesComplet(ctx, grant(email, "essai")));
  }
  const std::vector<std::string> avant = soutien::IDsDe(depot->ListerAccesComplet(ctx).value());
  // Five grants made here plus the founder's.
  ASSERT_EQ(avant.size(), 6u);
  EXPECT_EQ(accesEnPages(*depot), avant);
  EXPECT_EQ(accesEnPages(*depot,
                         [&] {
                           // The id is taken by its position in the earlier read, so the
                           // expectation holds whichever address sits there.
                           ASSERT_TRUE(depot->RetirerAccesComplet(ctx, avant[3]).value());
                           ASSERT_TRUE(depot->AccorderAccesComplet(ctx, grant("f@exemple.fr")));
                         }),
            soutien::Sans(avant, avant[3]));
  // One withdrawn and one added, 6 - 1 + 1 = 6: the new grant did reach the store, although the
  // paged read left it out.
  EXPECT_EQ(depot->ListerAccesComplet(ctx).value().size(), avant.size());
}

// Runs each contract test once per store, with the store's name in the test's name. GoogleTest
// expands the suite at start-up, so the TEST_P written further down is included too.
INSTANTIATE_TEST_SUITE_P(Racines, ContratAccesComplet,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// Grants given the same time are listed by e-mail; only the memory store takes a given time.
TEST(AccesCompletMemoire, ADateEgaleLOrdreEstCeluiDesAdresses) {
  auto depot = NewDepotMemoire();
  // A day in the past puts the three grants before the founder's, made with the store; hence the
  // founder comes last here and first in the other tests.
  const auto t = std::chrono::system_clock::now() - 24h;
  for (const char* email : {"c@exemple.fr", "a@exemple.fr", "b@exemple.fr"}) {
    bornes::AccesComplet a = grant(email);
    a.AccordeLe = t;
    auto accorde = depot->AccorderAccesComplet(Contexte{}, a);
    ASSERT_TRUE(accorde);
    EXPECT_EQ(accorde->AccordeLe, t);
  }
  auto tous = depot->ListerAccesComplet(Contexte{});
  ASSERT_TRUE(tous);
  std::vector<std::string> emails;
  for (const auto& a : *tous) { emails.push_back(a.Email); }
  EXPECT_EQ(emails, (std::vector<std::string>{"a@exemple.fr", "b@exemple.fr", "c@exemple.fr",
                                              std::string(EmailFondateur)}));
  // Equal times are the hard case for paging: a position kept by time alone could skip or repeat a
  // grant, so the pages must follow the same tie-break by address as the whole read.
  EXPECT_EQ(accesEnPages(*depot), soutien::IDsDe(*tous));
}

// Only arrived working copies count, only the account's own, on both stores.
TEST_P(ContratAccesComplet, LUsageCompteLesCopiesArriveesDuCompteEtRienDAutre) {
  auto compte = [&](std::string email) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    return depot->CreerCompte(ctx, c).value().ID;
  };
  const std::string ana = compte("ana@exemple.fr"), bea = compte("bea@exemple.fr");
  const auto t = std::chrono::system_clock::now();
  // Creates a video and sets its working copy: an empty cle leaves the object unset, otherwise
  // arrivee decides whether it gets a deposit time or only a reservation time, never both.
  auto video = [&](const std::string& proprietaire, const char* cle, std::int64_t taille, bool arrivee) {
    const std::string id =
        depot->CreerVideo(ctx, {.CompteID = proprietaire, .Titre = "t", .Source = "fichier"}).value().ID;
    std::optional<video::ObjetVideo> o;
    if (*cle != '\0') {
      o = video::ObjetVideo{.Cle = cle, .TypeContenu = "video/mp4", .TailleOctets = taille};
      if (arrivee) {
        o->DeposeLe = t;
      } else {
        o->ReserveLe = t;
      }
    }
    ASSERT_TRUE(depot->MajObjetVideo(ctx, id, o));
    // A thumbnail never counts.
    ASSERT_TRUE(depot->MajVignetteVideo(
        ctx, id, video::ObjetVideo{.Cle = "vg/" + id, .TypeContenu = "image/jpeg", .TailleOctets = 9, .DeposeLe = t}));
  };
  video(ana, "u/a/1/travail.mp4", 10'000'000, true);
  // This size alone exceeds 4,294,967,295, the largest unsigned 32-bit value, so a narrower sum in
  // either store would show.
  video(ana, "u/a/2/travail.mp4", 5'000'000'000, true);  // beyond 32 bits
  video(ana, "u/a/3/travail.mp4", 0, false);            // reserved, not arrived
  video(ana, "", 0, false);                             // no object at all
  video(bea, "u/b/1/travail.mp4", 7, true);

  auto u = depot->UsageStockage(ctx, ana);
  ASSERT_TRUE(u) << u.error().Message();
  EXPECT_EQ(u->Fichiers, 2);
  // 10,000,000 + 5,000,000,000. Counting the thumbnails of Ana's four videos would add 4 x 9 = 36
  // bytes.
  EXPECT_EQ(u->VolumeOctets, 5'010'000'000);
  auto b = depot->UsageStockage(ctx, bea);
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(b->Fichiers, 1);
  // Bea's 7 bytes alone: 16 would mean that her thumbnail was counted.
  EXPECT_EQ(b->VolumeOctets, 7);
}

}  // namespace
