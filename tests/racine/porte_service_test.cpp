#include "racine/porte_service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "internal/socle/http.hpp"
#include "internal/socle/utf8.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

Environnement jeton(std::string valeur) {
  return [valeur = std::move(valeur)](std::string_view nom) {
    return nom == "VELKOR_SERVICE_TOKEN" ? valeur : std::string();
  };
}

TEST(PorteService, ArmeeSeulementAvecVingtQuatreOctetsApresRognage) {
  struct Cas {
    std::string valeur{};
    bool armee = false;
    std::string description{};
    std::string avertissement{};  // empty: no line at all
  };
  const std::string s23(23, 'x');
  const std::string s24(24, 'x');
  const Cas cas[] = {
      {"", false, "fermée (VELKOR_SERVICE_TOKEN absent)", ""},
      {" \t\n ", false, "fermée (VELKOR_SERVICE_TOKEN absent)", ""},
      {s23, false, "fermée (secret trop court)",
       "⚠ VELKOR_SERVICE_TOKEN trop court (23 caractères, 24 minimum) — porte de service NON armée"},
      {"  " + s23 + "  ", false, "fermée (secret trop court)",
       "⚠ VELKOR_SERVICE_TOKEN trop court (23 caractères, 24 minimum) — porte de service NON armée"},
      {s24, true, "armée", ""},
      {" " + s24 + "\n", true, "armée", ""},
      // Bytes are counted, not characters: twelve "é" are 24 bytes.
      {"éééééééééééé", true, "armée", ""},
  };
  for (const Cas& c : cas) {
    CaptureJournal capture;
    auto [porte, description] = porteServiceDepuisEnv(jeton(c.valeur));
    EXPECT_EQ(porte != nullptr, c.armee) << c.valeur;
    EXPECT_EQ(description, c.description) << c.valeur;
    const auto lignes = capture.Lignes();
    if (c.avertissement.empty()) {
      EXPECT_TRUE(lignes.empty()) << c.valeur;
    } else {
      ASSERT_EQ(lignes.size(), 1u) << c.valeur;
      EXPECT_EQ(lignes[0], c.avertissement);
      EXPECT_EQ(lignes[0].find(s23), std::string::npos) << "le secret ne s'écrit jamais";
    }
    if (porte) { EXPECT_EQ(porte->secret, std::string(RognerEspaces(c.valeur))); }
  }
}

Requete AvecAutorisations(std::initializer_list<std::string> valeurs) {
  Requete r;
  for (const auto& v : valeurs) { r.EnTetesRecus.emplace_back("Authorization", v); }
  return r;
}

TEST(PorteService, ProuveLeJetonPorteurExactementSousSaFormeAttendue) {
  const PorteService porte{"0123456789abcdef01234567"};
  const std::pair<const char*, bool> cas[] = {
      {"Bearer 0123456789abcdef01234567", true},
      {"bearer 0123456789abcdef01234567", true},
      {"BEARER 0123456789abcdef01234567", true},
      {"bEaReR 0123456789abcdef01234567", true},
      {"Bearer    0123456789abcdef01234567", true},
      {"Bearer\t0123456789abcdef01234567", true},
      {"  Bearer 0123456789abcdef01234567 \t", true},
      {"Bearer 0123456789abcdef01234567 x", false},
      {"Bearer 0123456789ab cdef01234567", false},
      {"Bearer 0123456789abcdef01234568", false},
      {"Bearer 0123456789abcdef0123456", false},
      {"Bearer 0123456789abcdef012345677", false},
      {"Bearer 0123456789ABCDEF01234567", false},
      {"Basic 0123456789abcdef01234567", false},
      {"Bearer: 0123456789abcdef01234567", false},
      {"Bearer0123456789abcdef01234567", false},
      {"0123456789abcdef01234567", false},
      {"Bearer", false},
      {"", false},
  };
  for (auto [valeur, attendu] : cas) {
    EXPECT_EQ(prouve(&porte, AvecAutorisations({valeur})), attendu) << '"' << valeur << '"';
  }
  // Only the first Authorization header counts, whatever the letter case of its name.
  EXPECT_FALSE(prouve(&porte, AvecAutorisations({"Basic abc", "Bearer 0123456789abcdef01234567"})));
  EXPECT_TRUE(prouve(&porte, AvecAutorisations({"Bearer 0123456789abcdef01234567", "Basic abc"})));
  Requete minuscules;
  minuscules.EnTetesRecus.emplace_back("authorization", "Bearer 0123456789abcdef01234567");
  EXPECT_TRUE(prouve(&porte, minuscules));
  EXPECT_FALSE(prouve(&porte, Requete{}));
}

TEST(PorteService, UnePorteAbsenteNeProuveRien) {
  EXPECT_FALSE(prouve(nullptr, AvecAutorisations({"Bearer 0123456789abcdef01234567"})));
  EXPECT_FALSE(prouve(nullptr, AvecAutorisations({"Bearer "})));
  EXPECT_FALSE(prouve(nullptr, Requete{}));
}

}  // namespace
