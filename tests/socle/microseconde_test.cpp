// Instants cut down to the microsecond, as PostgreSQL keeps them.
#include "internal/socle/microseconde.hpp"

#include <gtest/gtest.h>

namespace {

using std::chrono::nanoseconds;
using Instant = std::chrono::system_clock::time_point;

TEST(Microseconde, AuMicroseconde) {
  struct Cas {
    std::int64_t ns, coupe;
  };
  const Cas cas[] = {
      {1'700'000'000'123'456'789, 1'700'000'000'123'456'000},
      {1'700'000'000'123'456'000, 1'700'000'000'123'456'000},  // already there: unchanged
      {999, 0},
      {0, 0},
      {-1, -1'000},  // before 1970, towards the past too
      {-1'000, -1'000},
  };
  for (const Cas& c : cas) {
    const Instant t{std::chrono::duration_cast<Instant::duration>(nanoseconds(c.ns))};
    const Instant attendu{std::chrono::duration_cast<Instant::duration>(nanoseconds(c.coupe))};
    EXPECT_EQ(AuMicroseconde(t), attendu) << c.ns;
  }
}

}  // namespace
