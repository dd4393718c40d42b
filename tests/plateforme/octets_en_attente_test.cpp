// The count of bytes that answers hold for their clients, alone: the process's bound, an account's
// share, and what goes back as the socket takes bytes or as an answer ends.
#include "plateforme/http/octets_en_attente.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
