// The day reader of the events notebook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/json.hpp"
#include "internal/solo/carnets_perso.hpp"

namespace {

TEST(DateOuNil, UnJourValideDonneSonMinuitUTCEtUnTexteBlancAucunJour) {
  struct Cas {
    std::string texte, attendu;  // attendu: RFC 3339, or "" for no day
  };
  for (const Cas& c : std::vector<Cas>{
           {"2026-03-14", "2026-03-14T00:00:00Z"},
           {"  2024-02-29\t", "2024-02-29T00:00:00Z"},
           {"1969-12-31", "1969-12-31T00:00:00Z"},
           {"", ""},
           {"   ", ""},
       }) {
    auto d = solo::dateOuNil(c.texte);
    ASSERT_TRUE(d) << c.texte;
    EXPECT_EQ(*d ? TempsRFC3339(**d) : std::string(), c.attendu) << c.texte;
  }
}

TEST(DateOuNil, ToutAutreTexteEstRefuse) {
  for (const char* texte : {"2026-02-30", "2025-02-29", "2026-13-01", "2026-00-10", "2026-01-00", "2026-3-14",
                            "2026-03-4", "26-03-14", "2026/03/14", "2026-03-14T10:00:00Z",
                            "+026-03-14", "2026-03-1a", "14-03-2026", "20260314",
                            // beyond the days an instant of the clock can hold
                            "0000-01-01", "9999-12-31"}) {
    EXPECT_FALSE(solo::dateOuNil(texte)) << texte;
  }
}

}  // namespace
