// The return address of the sign-in flows: only a path of this site comes back.
#include "internal/socle/chemin_retour.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives candidate return addresses to CheminRetour and expects either a path or the fallback "/".
// A kept path loses its query and fragment but keeps its percent escapes undecoded. A slash or
// backslash right after the first slash falls back, since browsers can read what follows as a
// host; raw spaces and line breaks do too.
TEST(CheminRetour, SeulUnCheminDeCeSiteRevient) {
  struct Cas {
    std::string texte{}, attendu{};
  };
  for (const Cas& c : std::vector<Cas>{{"", "/"},
                                       {"/videos", "/videos"},
                                       {"/videos?onglet=2#haut", "/videos"},
                                       {"/a%20b/c", "/a%20b/c"},
                                       {"//evil.example/x", "/"},
                                       {"/\\evil.example", "/"},
                                       {"https://evil.example/x", "/"},
                                       {"videos", "/"},
                                       {"/a\r\nSet-Cookie: x", "/"},
                                       {"/a b", "/"},
                                       {"/ok\n", "/"}}) {
    EXPECT_EQ(CheminRetour(c.texte), c.attendu) << c.texte;
  }
}

}  // namespace
