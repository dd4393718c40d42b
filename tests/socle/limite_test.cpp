// The query's `limite`, read the one way by every route that takes it.
#include "internal/socle/limite.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Runs a table of query texts through LireLimite. A decimal integer with at most one sign in front
// is read, held at the ends of int when it is too large, and anything else gives nullopt.
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

TEST(Limite, LireLimite) {
  struct Cas {
    std::string_view texte;
    std::optional<int> lue;
  };
  // 2^40 has 32 zero low bits, so a reader that merely narrowed the number to int would give 0
  // where kMax is expected.
  const Cas cas[] = {
      {"20", 20},
      {"+20", 20},
      {"007", 7},
      {"0", 0},
      {"-3", -3},
      {"2147483647", kMax},
      {"1099511627776", kMax},  // 2^40: the most, not nothing
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"dix", std::nullopt},
  };
  for (const Cas& c : cas) { EXPECT_EQ(LireLimite(c.texte), c.lue) << '"' << c.texte << '"'; }
}

}  // namespace
