/*
 * Checks how settings are read from the environment, which the code sees only as a function from a
 * name to a string, so no real variable is touched. The two switches lean opposite ways: the
 * cookie stays secure unless a known spelling of false is given, and the harvest stays off unless
 * the value is exactly 1. The list and bound readers take the raw text directly.
 */
#include "racine/config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <utility>

namespace {
// The map moves into the closure, so the reader outlives the call. An unknown name gives an empty
// string, the same as a variable set to nothing.
Environnement env(std::map<std::string, std::string> valeurs) {
  return [valeurs = std::move(valeurs)](std::string_view nom) {
    auto it = valeurs.find(std::string(nom));
    return it == valeurs.end() ? std::string() : it->second;
  };
}

TEST(Configuration, CookieSecureNeSEteintQuePourLesOrthographesDuFaux) {
  EXPECT_TRUE(cookieSecureDepuisEnv(env({})));
  // No trimming and no free case folding: " 0" and "fAlse" both leave the cookie secure.
  const std::pair<const char*, bool> cas[] = {
      {"", true},     {"1", true},     {"t", true},     {"TRUE", true},   {"true", true},  {"True", true},
      {"0", false},   {"f", false},    {"F", false},    {"FALSE", false}, {"false", false}, {"False", false},
      {"no", true},   {"off", true},   {" 0", true},    {"0 ", true},     {"fAlse", true}, {"n", true},
  };
  for (auto [valeur, attendu] : cas) {
    EXPECT_EQ(cookieSecureDepuisEnv(env({{"VELKOR_API_COOKIE_SECURE", valeur}})), attendu) << '"' << valeur << '"';
  }
}

TEST(Configuration, LaMoissonNeSAllumeQueSurUn) {
  EXPECT_FALSE(moissonDansesDepuisEnv(env({})));
  for (const char* v : {"true", "oui", " 1", "1 ", "01", "TRUE"}) {
    EXPECT_FALSE(moissonDansesDepuisEnv(env({{"VELKOR_MOISSON_DANSES", v}}))) << v;
  }
  EXPECT_TRUE(moissonDansesDepuisEnv(env({{"VELKOR_MOISSON_DANSES", "1"}})));
}

TEST(Configuration, AdministrateursNormalisesSansMorceauVide) {
  EXPECT_TRUE(adminEmailsDepuisEnv("").empty());
  EXPECT_TRUE(adminEmailsDepuisEnv(" , ,").empty());
  // Entries are trimmed and lowered before the set merges them, so both spellings of alice become
  // one.
  auto e = adminEmailsDepuisEnv(" Alice@Exemple.FR ,,bob+danse@exemple.fr,alice@exemple.fr ");
  EXPECT_EQ(e, (std::set<std::string, std::less<>>{"alice@exemple.fr", "bob+danse@exemple.fr"}));
}

// A listener bound that does not read keeps its default: a typo must leave the server neither
// unbounded nor closed to everyone.
TEST(Config, UneBorneDuServeurIllisibleGardeSaValeurParDefaut) {
  // The upper limit is inclusive: 4294967296 is kept, one more falls back to 256.
  const std::pair<std::string_view, std::size_t> cas[] = {
      {"", 256},   {"0", 256},          {"-5", 256},          {"+5", 256},         {" 5", 256}, {"5 ", 256},
      {"5k", 256}, {"99999999999", 256}, {"4294967297", 256}, {"1", 1},            {"0042", 42},
      {"4294967296", 4294967296},
  };
  for (const auto& [brut, attendu] : cas) { EXPECT_EQ(borneDepuisEnv(brut, 256), attendu) << brut; }
}

}  // namespace
