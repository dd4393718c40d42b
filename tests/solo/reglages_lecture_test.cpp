// The cascade of playback settings: each axis settled by the first level that does not inherit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/solo/reglages_lecture.hpp"

namespace {

using solo::AxeEffectif;
using solo::NiveauCascade;

// Feeds hand-built lists of levels to solo::ResoudreCascade and compares the two settled axes,
// Saut and Vitesse, with expected text. niveau and the lambdas of the test build the levels, and
// decrit flattens each axis of the result into one string holding value, origin, profile and
// factor. The axes are settled apart, so one list can answer them from two different origins.
// Levels are tried from the front of the vector.
NiveauCascade niveau(std::string origine, std::string saut, std::string vitesse, double x = 0,
                     std::string prof = {}, std::string nom = {}) {
  return {.Origine = std::move(origine), .ProfID = std::move(prof), .ProfNom = std::move(nom),
          .Reglage = {.Saut = std::move(saut), .Vitesse = std::move(vitesse), .VitesseX = x}};
}

// The profile part appears as soon as an ID or a name is set, so a profile left on an answer from
// "video", "global" or "defaut" changes the text and fails the comparison.
std::string decrit(const AxeEffectif& a, bool facteur) {
  std::string d = a.Valeur + " de " + a.Origine;
  if (!a.ProfID.empty() || !a.ProfNom.empty()) { d += " (" + a.ProfID + " " + a.ProfNom + ")"; }
  // std::to_string writes six decimals, which is why the table spells 1.5 as "x1.500000".
  if (facteur) { d += " x" + std::to_string(a.Facteur); }
  return d;
}

TEST(Cascade, ChaqueAxePrendLePremierNiveauQuiNHeritePas) {
  struct Cas {
    std::string nom;
    std::vector<NiveauCascade> niveaux;
    std::string saut, vitesse;
  };
  const auto vid = [](std::string s, std::string v, double x = 0) { return niveau("video", s, v, x); };
  const auto prof = [](std::string id, std::string nom, std::string s, std::string v, double x = 0) {
    return niveau("prof", s, v, x, id, nom);
  };
  const auto glob = [](std::string s, std::string v, double x = 0) { return niveau("global", s, v, x); };
  // The factor counts with "acceleree" alone: "normale" with 3 reads back as 1, and "acceleree"
  // with 0 also falls to 1. The last row puts the global level ahead of the video, so it is the
  // place in the list that decides, whatever the origin is called.
  for (const Cas& c : std::vector<Cas>{
           {"rien", {}, "garder de defaut", "normale de defaut x1.000000"},
           // A stored "herite" on both axes is a level the cascade passes over.
           {"herite partout", {vid("herite", "herite"), glob("herite", "herite", 3)}, "garder de defaut",
            "normale de defaut x1.000000"},
           {"chaque axe a son origine",
            {vid("garder", "herite"), prof("p1", "Lina", "herite", "acceleree", 1.5), glob("sauter", "normale")},
            "garder de video", "acceleree de prof (p1 Lina) x1.500000"},
           {"deux profs : le premier donne",
            {prof("p1", "Ana", "sauter", "herite"), prof("p2", "Bea", "garder", "acceleree", 2)},
            "sauter de prof (p1 Ana)", "acceleree de prof (p2 Bea) x2.000000"},
           {"le global sous une video sans prof", {vid("herite", "acceleree", 4), glob("sauter", "normale")},
            "sauter de global", "acceleree de video x4.000000"},
           {"acceleree sans facteur", {glob("herite", "acceleree")}, "garder de defaut",
            "acceleree de global x1.000000"},
           {"normale garde son facteur pour plus tard", {vid("herite", "normale", 3)}, "garder de defaut",
            "normale de video x1.000000"},
           {"le premier qui tranche gagne, meme herite plus bas",
            {glob("sauter", "acceleree", 2), vid("garder", "normale")}, "sauter de global",
            "acceleree de global x2.000000"},
       }) {
    const solo::ReglageEffectif e = solo::ResoudreCascade(c.niveaux);
    EXPECT_EQ(decrit(e.Saut, false), c.saut) << c.nom;
    EXPECT_EQ(decrit(e.Vitesse, true), c.vitesse) << c.nom;
  }
}

}  // namespace
