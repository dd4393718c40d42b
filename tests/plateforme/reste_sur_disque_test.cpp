/*
 * Checks a body store that keeps the head of a string in memory and moves the tail to a temporary
 * file. Each test builds a predictable body, moves or appends it, then reads it back and compares
 * it with the original. The edge cases are a body that fits in memory, a directory where no file
 * can be made, and giving back pages already read.
 */
#include "plateforme/http/reste_sur_disque.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each run of 26 bytes holds every letter once and the next run is shifted by one, so the text
// repeats only after 676 bytes and a misplaced page shows.
std::string Motif(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) { s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26); }
  return s;
}

std::string ToutLire(plateforme::ResteSurDisque& r, std::size_t morceau) {
  std::string lu;
  std::vector<char> tampon(morceau);
  while (true) {
    // Zero bytes marks the end; an error fails the test and returns what was read so far.
    auto n = r.Lire(tampon);
    EXPECT_TRUE(n.has_value());
    if (!n || *n == 0) { return lu; }
    lu.append(tampon.data(), *n);
  }
}

TEST(ResteSurDisque, GardeLeDebutEnMemoireEtRendLaSuiteDansLOrdre) {
  struct Cas {
    std::size_t taille, garder, morceau;
  };
  // The first case leaves 7 bytes on disk, read as 4, 3, then 0.
  for (const Cas c : {Cas{10, 3, 4}, Cas{1 << 20, 4096, 65536}, Cas{100000, 0, 999}, Cas{5, 4, 1}}) {
    const std::string corps = Motif(c.taille);
    std::string garde = corps;
    auto deporte = plateforme::ResteSurDisque::Deporter(garde, c.garder);
    ASSERT_TRUE(deporte && *deporte) << c.taille;
    auto& reste = *deporte;
    EXPECT_EQ(garde, corps.substr(0, c.garder));
    EXPECT_EQ(reste->Taille(), c.taille - c.garder);
    EXPECT_TRUE(garde + ToutLire(*reste, c.morceau) == corps) << c.taille << " " << c.garder;
  }
}

TEST(ResteSurDisque, UnCorpsQuiTientEnMemoireNyVaPas) {
  std::string corps = Motif(100);
  auto reste = plateforme::ResteSurDisque::Deporter(corps, 100);
  ASSERT_TRUE(reste);
  // The outer value says nothing failed, the inner one that nothing was moved.
  EXPECT_FALSE(*reste);
  EXPECT_EQ(corps, Motif(100));
}

// No temporary file can be made there: the body stays whole in memory, nothing of it lost, and the
// caller learns why.
TEST(ResteSurDisque, SansFichierPossibleLeCorpsResteEntier) {
  const char* avant = std::getenv("TMPDIR");
  // Copied, since setenv may invalidate the pointer from getenv.
  const std::string ancien = avant ? avant : "";
  ::setenv("TMPDIR", "/proc", 1);
  std::string corps = Motif(5000);
  auto reste = plateforme::ResteSurDisque::Deporter(corps, 10);
  // Restored before the assertions, which may return early.
  if (avant) { ::setenv("TMPDIR", ancien.c_str(), 1); } else { ::unsetenv("TMPDIR"); }
  ASSERT_FALSE(reste);
  EXPECT_NE(reste.error(), 0);
  EXPECT_EQ(corps, Motif(5000));
}

// The pages the reader took leave the disk as it goes: whole pages only, each once, and what is
// still to read is untouched.
TEST(ResteSurDisque, LesPagesLuesRetournentAuDisque) {
  auto reste = plateforme::ResteSurDisque::Ouvrir();
  ASSERT_TRUE(reste);
  const std::string corps = Motif(1 << 20);
  ASSERT_TRUE(reste->Ajouter(corps));
  std::vector<char> tampon(300 * 1000);
  auto n = reste->Lire(tampon);
  ASSERT_TRUE(n && *n == tampon.size());
  auto rendus = reste->Liberer();
  if (!rendus && rendus.error() == EOPNOTSUPP) { GTEST_SKIP() << "ce système de fichiers ne troue pas"; }
  ASSERT_TRUE(rendus);
  // 73 whole pages, 299008 bytes; the last 992 bytes read share a page with unread ones.
  EXPECT_EQ(*rendus, 300 * 1000 / 4096 * 4096);
  // The fallback of 1 makes an error fail too.
  EXPECT_EQ(reste->Liberer().value_or(1), 0u);
  std::string suite(tampon.data(), *n);
  suite += ToutLire(*reste, 4096);
  EXPECT_TRUE(suite == corps);
  EXPECT_EQ(reste->Liberer().value_or(0), (1u << 20) - *rendus);
}

}  // namespace
