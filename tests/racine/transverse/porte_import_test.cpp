// The import gate's arming, each start-up line, and the duration notation of its log lines.
#include "racine/transverse/porte_import.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

const std::string kSecret40(40, 'k');

TEST(ConstruirePorteImport, ChaqueRefusASaDescriptionEtSaLigne) {
  struct Cas {
    std::string drapeau, secret, comptes, description;
    std::optional<std::string> ligne;
  };
  const std::string absent = "drapeau VELKOR_IMPORT_CLI absent ou ≠ \"1\"";
  auto nonArmee = [](const std::string& d) {
    return "⚠ VELKOR_IMPORT_CLI=1 mais porte NON armée (" + d + ") — routes /v0/import ABSENTES";
  };
  const std::string sansSecret = "secret absent (VELKOR_IMPORT_CLI_SECRET vide : aucun Secret Vault matérialisé ici)";
  const std::string court =
      "secret trop court (31 caractères, minimum 32) — un secret de dépannage n'est pas un secret";
  const std::string sansCompte =
      "aucun compte visé (VELKOR_IMPORT_CLI_COMPTES vide) — une porte sans cible ne sert à rien";
  for (const Cas& c : {
           Cas{"", kSecret40, "ana@exemple.fr", absent, std::nullopt},
           Cas{"true", kSecret40, "ana@exemple.fr", absent, std::nullopt},
           Cas{" 1", kSecret40, "ana@exemple.fr", absent, std::nullopt},
           Cas{"1", "", "ana@exemple.fr", sansSecret, nonArmee(sansSecret)},
           Cas{"1", " \t\n ", "ana@exemple.fr", sansSecret, nonArmee(sansSecret)},
           // 31 bytes plus surrounding spaces: the spaces do not count.
           Cas{"1", "  " + std::string(31, 's') + "  ", "ana@exemple.fr", court, nonArmee(court)},
           Cas{"1", kSecret40, "", sansCompte, nonArmee(sansCompte)},
           Cas{"1", kSecret40, " , ,, ", sansCompte, nonArmee(sansCompte)},
       }) {
    auto [porte, description] = construirePorteImport(c.drapeau, c.secret, c.comptes);
    EXPECT_FALSE(porte) << c.description;
    EXPECT_EQ(description, c.description);
    EXPECT_EQ(lignePorteImport(c.drapeau, porte, description), c.ligne) << c.description;
  }
}

TEST(ConstruirePorteImport, ArmeeAvecLeSecretRogneEtLesAdressesDistinctesNormalisees) {
  const std::string secret(32, 'x');  // exactly the minimum
  auto [porte, description] =
      construirePorteImport("1", "\t" + secret + " \n", " Ana@Exemple.FR ,ana@exemple.fr,, bea@exemple.fr");
  ASSERT_TRUE(porte);
  EXPECT_EQ(porte->secret, secret);
  EXPECT_EQ(porte->comptes, (std::set<std::string, std::less<>>{"ana@exemple.fr", "bea@exemple.fr"}));
  EXPECT_EQ(porte->compteUnique(), "");
  EXPECT_EQ(description, "armée sur 2 compte(s) visé(s)");
  const auto ligne = lignePorteImport("1", porte, description);
  EXPECT_EQ(ligne,
            "⚠ PORTE D'IMPORT CLI ACTIVE (armée sur 2 compte(s) visé(s)) — écriture hors navigateur, jeton porteur");
  EXPECT_EQ(ligne->find(secret), std::string::npos);

  auto seule = construirePorteImport("1", kSecret40, "ana@exemple.fr").first;
  ASSERT_TRUE(seule);
  EXPECT_EQ(seule->compteUnique(), "ana@exemple.fr");
}

TEST(dureeCourte, LaNotationCourteArrondieALaMilliseconde) {
  struct Cas {
    std::chrono::nanoseconds d;
    std::string texte;
  };
  for (const Cas& c : {Cas{0ns, "0s"}, Cas{400us, "0s"}, Cas{600us, "1ms"}, Cas{12ms, "12ms"}, Cas{999ms, "999ms"},
                       Cas{1s, "1s"}, Cas{1500ms, "1.5s"}, Cas{1234567us, "1.235s"}, Cas{62004ms, "1m2.004s"},
                       Cas{3600s, "1h0m0s"}}) {
    EXPECT_EQ(dureeCourte(c.d), c.texte) << c.d.count();
  }
}

}  // namespace
