// The count of bytes that answers hold for their clients, alone: the process's bound, an account's
// share, and what goes back as the socket takes bytes or as an answer ends.
#include "plateforme/http/octets_en_attente.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <optional>
#include <thread>
#include <vector>

namespace {

using plateforme::ecoute::OctetsEnAttente;
using Refus = OctetsEnAttente::Refus;

TEST(OctetsEnAttente, UneReponseQuiPasseraitLaBorneOuLaPartDuCompteNEstPasTenue) {
  OctetsEnAttente total(800);  // a share of 100 per account
  auto a = total.Prendre("a", 100);
  ASSERT_TRUE(a);
  // The account's whole share is held: one byte more is refused, and nothing of it is counted.
  auto deTrop = total.Prendre("a", 1);
  ASSERT_FALSE(deTrop);
  EXPECT_EQ(deTrop.error(), Refus::Compte);
  EXPECT_EQ(a->Ajouter(1), std::optional(Refus::Compte));
  EXPECT_EQ(total.TenusPar("a"), 100u);
  // Another account and anonymous answers still have room, up to the process's bound.
  auto b = total.Prendre("b", 100);
  auto anonyme = total.Prendre("", 599);
  ASSERT_TRUE(b && anonyme);
  EXPECT_EQ(total.Tenus(), 799u);
  auto plein = total.Prendre("c", 2);
  ASSERT_FALSE(plein);
  EXPECT_EQ(plein.error(), Refus::Processus);
  EXPECT_EQ(anonyme->Ajouter(2), std::optional(Refus::Processus));
  EXPECT_EQ(total.Tenus(), 799u);

  // What the socket takes goes back, never more than was held (bytes sent but not counted).
  a->Rendre(60);
  EXPECT_EQ(total.TenusPar("a"), 40u);
  EXPECT_EQ(a->Ajouter(60), std::nullopt);
  a->Rendre(1000);
  EXPECT_EQ(a->Tenus(), 0u);
  EXPECT_EQ(total.TenusPar("a"), 0u);
  // Whatever is left goes back with the part, and a moved part gives back once.
  OctetsEnAttente::Part deplacee = std::move(*b);
  { OctetsEnAttente::Part fin = std::move(deplacee); }
  b.value() = OctetsEnAttente::Part{};
  EXPECT_EQ(total.TenusPar("b"), 0u);
  anonyme.value() = OctetsEnAttente::Part{};
  EXPECT_EQ(total.Tenus(), 0u);
}

// Long answers fill the bound but for its last 64th, which small ones keep: near the bound a health
// check still fits where a long answer, or one that grows long, is refused.
TEST(OctetsEnAttente, LeDernierSoixanteQuatriemeDeLaBorneResteAuxPetitesReponses) {
  constexpr std::size_t kMax = 64 << 20, kReserve = kMax / 64, kLongue = 1 << 20;
  OctetsEnAttente total(kMax);
  std::vector<OctetsEnAttente::Part> longues;
  for (std::size_t i = 0; i < (kMax - kReserve) / kLongue; ++i) {
    longues.push_back(total.Prendre("", kLongue).value());
  }
  EXPECT_EQ(total.Tenus(), kMax - kReserve);
  EXPECT_EQ(total.Prendre("", OctetsEnAttente::kPetite + 1).error(), Refus::Processus);
  auto petite = total.Prendre("", OctetsEnAttente::kPetite);
  ASSERT_TRUE(petite);
  // An answer counted as it is written stays small until it passes the size, then is long.
  EXPECT_EQ(petite->Ajouter(1), std::optional(Refus::Processus));
  std::vector<OctetsEnAttente::Part> petites;
  while (auto p = total.Prendre("", 1024)) { petites.push_back(std::move(*p)); }
  EXPECT_GT(total.Tenus(), kMax - 1024);
}

// Answers of one account taken and given back from many threads at once, each part fed and drained
// on two threads as a diffused answer is: the count never passes the share, and ends at zero.
TEST(OctetsEnAttente, DesReponsesConcurrentesNeDepassentJamaisLaPartEtRendentTout) {
  OctetsEnAttente total(8 * 1000);
  std::atomic<std::size_t> maxVu{0};
  std::vector<std::thread> fils;
  for (int f = 0; f < 8; ++f) {
    fils.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto p = total.Prendre("a", 50);
        if (!p) { continue; }
        std::thread socket([&] { p->Rendre(30); });
        (void)p->Ajouter(70);
        socket.join();
        std::size_t vu = total.TenusPar("a");
        for (std::size_t m = maxVu.load(); vu > m && !maxVu.compare_exchange_weak(m, vu);) {}
      }
    });
  }
  for (auto& f : fils) { f.join(); }
  EXPECT_LE(maxVu.load(), 1000u);
  EXPECT_EQ(total.TenusPar("a"), 0u);
  EXPECT_EQ(total.Tenus(), 0u);
}

// A connection that records being pushed out, as the count does to make room.
struct Coupable final : plateforme::ecoute::Evincable {
  void Evincer() override { ++coupee; }
  int coupee = 0;
};

// Where the count is full, a newcomer is let in by cutting the held answers read the slowest, the
// slowest first and no more than needed; never one read at a useful pace or not yet measured, nor,
// when an account's share is what is full, another account's; and nothing is cut when the slow
// ones together would not make the room.
TEST(OctetsEnAttente, LesReponsesLuesLePlusLentementFontPlaceAuNouveau) {
  constexpr std::size_t kMio = 1 << 20;
  OctetsEnAttente total(64 * kMio);  // 8 MiB an account
  struct Tenue {
    std::string compte;
    std::size_t octets, debit;
    std::shared_ptr<Coupable> connexion = std::make_shared<Coupable>();
    OctetsEnAttente::Part part{};
  };
  std::vector<Tenue> tenues;
  tenues.push_back({"a", 6 * kMio, 10});
  tenues.push_back({"b", 7 * kMio, 2000});
  tenues.push_back({"c", 7 * kMio, 500});
  tenues.push_back({"d", 8 * kMio, OctetsEnAttente::kDebitLent});     // at a useful pace
  tenues.push_back({"e", 8 * kMio, OctetsEnAttente::kDebitInconnu});  // its first window not over
  tenues.push_back({"f", 8 * kMio, 1});                               // never exposed: not cut
  for (std::size_t i = 0; i < 3; ++i) { tenues.push_back({"g" + std::to_string(i), 6 * kMio, 100000}); }
  for (auto& t : tenues) {
    auto p = total.Prendre(t.compte, t.octets);
    ASSERT_TRUE(p) << t.compte;
    t.part = std::move(*p);
    if (t.compte != "f") { t.part.Exposer(t.connexion); }
    t.part.Debit(t.debit);
  }
  const std::size_t plein = total.Tenus();
  ASSERT_GT(plein + 8 * kMio, total.Max() - total.Max() / 64);

  // 7 MiB lacking: the two slowest (6 + 7 MiB, slowest first), and the third left alone.
  auto nouveau = total.Prendre("n", 8 * kMio);
  ASSERT_TRUE(nouveau);
  EXPECT_EQ(tenues[0].connexion->coupee, 1);
  EXPECT_EQ(tenues[2].connexion->coupee, 1);
  EXPECT_EQ(tenues[1].connexion->coupee, 0);
  EXPECT_EQ(tenues[0].part.Tenus(), 0u);
  EXPECT_EQ(total.Tenus(), plein - 13 * kMio + 8 * kMio);
  // What a cut answer gives back later is nothing more.
  tenues[0].part = OctetsEnAttente::Part{};
  EXPECT_EQ(total.Tenus(), plein - 5 * kMio);

  // Only b is slow now (7 MiB): a newcomer needing more is refused, and b is not cut for nothing.
  auto deTrop = total.Prendre("m", 7 * kMio + total.Max() - total.Max() / 64 - total.Tenus() + 1);
  ASSERT_FALSE(deTrop);
  EXPECT_EQ(deTrop.error(), OctetsEnAttente::Refus::Processus);
  EXPECT_EQ(tenues[1].connexion->coupee, 0);
  for (const auto& t : tenues) {
    if (t.compte >= "d") { EXPECT_EQ(t.connexion->coupee, 0) << t.compte; }
  }

  // An account's share: its own slow answer makes room, never another account's.
  auto siennes = total.Prendre("g0", 4 * kMio);
  ASSERT_FALSE(siennes);
  EXPECT_EQ(siennes.error(), OctetsEnAttente::Refus::Compte);
  auto lente = std::make_shared<Coupable>();
  auto lenteDeG1 = total.Prendre("g1", 1 * kMio);
  ASSERT_TRUE(lenteDeG1);
  lenteDeG1->Exposer(lente);
  lenteDeG1->Debit(3);
  auto encore = total.Prendre("g1", 2 * kMio);
  ASSERT_TRUE(encore);
  EXPECT_EQ(lente->coupee, 1);
  EXPECT_EQ(tenues[1].connexion->coupee, 0);
}

// The answer of a write that already acted is served, counted over the bound all the same.
TEST(OctetsEnAttente, LaReponseDUneEcritureEstTenueMemeAuDelaDeLaBorne) {
  OctetsEnAttente total(800);
  auto a = total.Prendre("a", 100);
  ASSERT_TRUE(a);
  auto forcee = total.Prendre("a", 50, true);
  ASSERT_TRUE(forcee);
  EXPECT_EQ(forcee->Ajouter(1000), std::nullopt);
  EXPECT_EQ(total.TenusPar("a"), 1150u);
  *forcee = OctetsEnAttente::Part{};
  EXPECT_EQ(total.TenusPar("a"), 100u);
}

}  // namespace
