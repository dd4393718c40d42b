/*
 * Reduces an ordered list of setting levels to the one in force, in a single walk.
 */
#include "internal/solo/reglages_lecture.hpp"

namespace solo {

ReglageEffectif ResoudreCascade(const std::vector<NiveauCascade>& niveaux) {
  ReglageEffectif e{.Saut = {.Valeur = "garder", .Origine = "defaut"},
                    .Vitesse = {.Valeur = "normale", .Facteur = 1, .Origine = "defaut"}};
  // The axes settle apart: a video level "herite"/"acceleree" at 2, then a global one
  // "sauter"/"normale", give "sauter" from "global" and "acceleree" at 2 from "video".
  bool sautTrouve = false, vitesseTrouvee = false;
  for (const NiveauCascade& n : niveaux) {
    if (!sautTrouve && n.Reglage.Saut != "herite") {
      e.Saut = {.Valeur = n.Reglage.Saut, .Origine = n.Origine, .ProfID = n.ProfID, .ProfNom = n.ProfNom};
      sautTrouve = true;
    }
    if (!vitesseTrouvee && n.Reglage.Vitesse != "herite") {
      // A factor weighs only on an accelerated speed; otherwise the speed is plain.
      const bool facteur = n.Reglage.Vitesse != "normale" && n.Reglage.VitesseX > 0;
      // An "acceleree" level without a factor (0) plays at 1.
      e.Vitesse = {.Valeur = n.Reglage.Vitesse, .Facteur = facteur ? n.Reglage.VitesseX : 1, .Origine = n.Origine,
                   .ProfID = n.ProfID, .ProfNom = n.ProfNom};
      vitesseTrouvee = true;
    }
  }
  return e;
}

}  // namespace solo
