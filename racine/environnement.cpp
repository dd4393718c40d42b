/*
 * Decides whether the acceptance mode may run and words the start-up line that says so. The node
 * list is parsed first, the flag is tested before the environment, and the resulting decision
 * carries the description that the line quotes. Every function works on its arguments alone; the
 * caller reads the settings.
 */
#include "racine/environnement.hpp"

#include <fmt/format.h>

#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"

NoeudsDeRecette noeudsDeRecette(std::string_view brut) {
  NoeudsDeRecette noeuds;
  while (true) {
    const auto virgule = brut.find(',');
    // Without a comma left, virgule is npos and substr takes the whole rest. Blank pieces are
    // dropped and the set merges duplicates: "a, ,b,a" gives a and b.
    const std::string_view nom = RognerEspaces(brut.substr(0, virgule));
    if (!nom.empty()) { noeuds.emplace(nom); }
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (virgule == std::string_view::npos) { break; }
    brut.remove_prefix(virgule + 1);
  }
  // A setting made only of commas and blanks ends here too.
  if (noeuds.empty()) { noeuds = {"homelab-1", "homelab-2", "homelab-3"}; }
  return noeuds;
}

DecisionRecette environnementDeRecette(std::string_view hoteCluster, std::string_view noeud,
                                       const NoeudsDeRecette& noeuds) {
  if (hoteCluster.empty()) { return {true, "hors cluster (KUBERNETES_SERVICE_HOST absent) — poste de développement"}; }
  // In a cluster, a missing node name refuses: only a listed name can activate the mode.
  if (noeud.empty()) {
    return {false, "cluster non identifié (VELKOR_NOEUD absent : l'API descendante n'est pas déclarée)"};
  }
  if (noeuds.contains(noeud)) { return {true, fmt::format("nœud {} — homelab", Quoter(noeud))}; }
  return {false, fmt::format("nœud {} — hors du homelab", Quoter(noeud))};
}

DecisionRecette recetteAutorisee(std::string_view drapeau, std::string_view hoteCluster, std::string_view noeud,
                                 const NoeudsDeRecette& noeuds) {
  if (drapeau != "1") { return {false, "drapeau VELKOR_RECETTE absent ou ≠ \"1\""}; }
  return environnementDeRecette(hoteCluster, noeud, noeuds);
}

std::optional<std::string> ligneRecette(std::string_view drapeau, const DecisionRecette& d) {
  if (d.Active) {
    return fmt::format("⚠ BACKOFFICE DE RECETTE ACTIF ({}) — session sans mot de passe (jamais en production)",
                       d.Description);
  }
  if (drapeau == "1") {
    return fmt::format("⚠ VELKOR_RECETTE=1 mais environnement NON confirmé ({}) — routes /v0/recette ABSENTES",
                       d.Description);
  }
  return std::nullopt;
}
