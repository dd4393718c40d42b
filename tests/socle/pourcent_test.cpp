// Percent-encoding of what the server puts into an address.
#include "internal/socle/pourcent.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Pourcent, ComposantEtChemin) {
  struct Cas {
    std::string_view texte, composant, chemin;
  };
  const Cas cas[] = {
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},  // the unreserved set, as it is
      {"", "", ""},
      {"a b+c", "a%20b%2Bc", "a%20b%2Bc"},  // a space is %20, never '+'
      {"u/1/x.webm", "u%2F1%2Fx.webm", "u/1/x.webm"},
      {"?&=#%", "%3F%26%3D%23%25", "%3F%26%3D%23%25"},
      {"é", "%C3%A9", "%C3%A9"},  // each byte, upper-case hex
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(EncoderComposant(c.texte), c.composant) << c.texte;
    EXPECT_EQ(EncoderChemin(c.texte), c.chemin) << c.texte;
  }
}

}  // namespace
