// The logger's line form, and the account helpers of the kernel.
#include "internal/socle/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/contexte.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"

namespace {

// Shared by the tests at file scope, because capturer is a plain function and can hold no state of
// its own.
std::vector<std::string> lignes;
void capturer(std::string_view ligne) { lignes.emplace_back(ligne); }

class Journal_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied before each test, so that counts and indexes start from zero.
    lignes.clear();
    RedirigerJournal(&capturer);
  }
  void TearDown() override { RedirigerJournal(nullptr); }
};

TEST_F(Journal_, PrefixeDateHeureLocalesPuisLaLigne) {
  Journal("migration appliquée : {}", "0001_init.sql");
  // The final newline must be removed, or the EndsWith check below would fail.
  JournalLigne("déjà terminée\n");
  ASSERT_EQ(lignes.size(), 2u);
  EXPECT_THAT(lignes[0], ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                                 "migration appliquée : 0001_init.sql"));
  EXPECT_THAT(lignes[1], ::testing::EndsWith(" déjà terminée"));
}

// Whatever a value holds, it cannot end its line nor forge another.
TEST_F(Journal_, LesCaracteresDeControleSontNeutralises) {
  // The explicit length 7 keeps the text after the NUL, where a C string would stop. The split
  // literals end each hex escape before "b" and "c", which are hex digits themselves.
  const std::pair<std::string, std::string> cas[] = {
      {"a\nb", "a\\nb"},
      {"a\r\n2026/01/01 00:00:00 faux", "a\\r\\n2026/01/01 00:00:00 faux"},
      {std::string("nul\0fin", 7), "nul\\x00fin"},
      {"\x1b[2Jefface\x7f", "\\x1b[2Jefface\\x7f"},
      {"ligne\xc2\x85suivante", "ligne\\u0085suivante"},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a\\u2028b\\u2029c"},
      {"tab\tgardée, é et \u2014 aussi", "tab\tgardée, é et \u2014 aussi"},
  };
  for (const auto& [brut, attendu] : cas) {
    lignes.clear();
    Journaliser(Requete{}, Erreur(brut));
    ASSERT_EQ(lignes.size(), 1u);
    // The date, the time and their spaces take 10 + 1 + 8 + 1 = 20 characters. An empty request
    // leaves its method and path blank, hence the two spaces before the colon.
    EXPECT_EQ(lignes[0].substr(20), "  : " + attendu) << attendu;
  }
}

TEST_F(Journal_, ErreurDeRequeteAvecMethodeEtChemin) {
  Requete r;
  r.Methode = "POST";
  r.Chemin = "/v0/playlists/é";
  Journaliser(r, Erreur("connexion perdue"));
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].substr(20), "POST /v0/playlists/é : connexion perdue");
}

TEST(JournalFatal, EcritPuisTermineEnEchec) {
  // The statement runs in a child process, since it ends the program; the pattern is matched
  // against that process's standard error.
  EXPECT_EXIT(JournalFatal("source aléatoire indisponible : {}", 42), ::testing::ExitedWithCode(1),
              "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} source aléatoire indisponible : 42");
}

TEST(Compte, MembreVerifieEtContexte) {
  EXPECT_FALSE(MembreVerifie(nullptr));
  Compte c{.ID = "c1", .EmailVerifie = true};
  // One verified channel is not enough: both the e-mail and the telephone flags must be set.
  EXPECT_FALSE(MembreVerifie(c));
  c.TelephoneVerifie = true;
  EXPECT_TRUE(MembreVerifie(c));
  c.EmailVerifie = false;
  EXPECT_FALSE(MembreVerifie(&c));

  Contexte ctx = Contexte{}.AvecDelai(std::chrono::seconds{5});
  // AvecCompte returns a new context that keeps the deadline and adds the account.
  Contexte avec = AvecCompte(ctx, c);
  ASSERT_TRUE(avec.CompteAttache);
  EXPECT_EQ(avec.CompteAttache->ID, "c1");
  EXPECT_EQ(avec.Echeance, ctx.Echeance);
  EXPECT_FALSE(ctx.CompteAttache) << "the original context is left as it was";
  // Changing the source account afterwards shows whether the context copied it or merely refers to
  // it.
  c.ID = "changé";
  EXPECT_EQ(avec.CompteAttache->ID, "c1") << "the context holds its own copy";
}

}  // namespace
