// Secrets blotted from text bound for the log, in every spelling an echoing peer may use.
#include "internal/socle/masquage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view kSecret = R"(a+b/c=d&e%f"g h)";

TEST(MasquerSecrets, ChaqueGraphieDuSecretDisparait) {
  struct Cas {
    std::string nom, graphie;
  };
  const std::vector<Cas> cas{
      {"brut", std::string(kSecret)},
      {"formulaire", "a%2Bb%2Fc%3Dd%26e%25f%22g%20h"},
      {"formulaire minuscules", "a%2bb%2fc%3dd%26e%25f%22g%20h"},
      {"formulaire HTML", "a%2Bb%2Fc%3Dd%26e%25f%22g+h"},
      {"JSON", R"(a+b/c=d&e%f\"g h)"},
      {"JSON barres échappées", R"(a+b\/c=d&e%f\"g h)"},
  };
  for (const Cas& c : cas) {
    const std::string texte = "avant " + c.graphie + " après " + c.graphie;
    EXPECT_EQ(MasquerSecrets(texte, {kSecret}), "avant *** après ***") << c.nom;
  }
}

TEST(MasquerSecrets, LaPlusLongueGraphiePasseAvantCellesQuElleContient) {
  // "ab" is inside "xaby": blotting the short secret first would leave "x***y".
  EXPECT_EQ(MasquerSecrets("<xaby> <ab>", {"ab", "xaby"}), "<***> <***>");
  EXPECT_EQ(MasquerSecrets("rien ici", {"", "absent"}), "rien ici");
  EXPECT_TRUE(OrthographesDuSecret("").empty());
  // A secret of unreserved characters only has one spelling.
  EXPECT_EQ(OrthographesDuSecret("abc-123"), std::vector<std::string>{"abc-123"});
}

}  // namespace
