// Where the acceptance mode may run: each decision, its description and its start-up line.
#include "racine/environnement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs each row through both functions: recetteAutorisee must give the decision and its wording,
// then ligneRecette must turn that decision into the start-up line. The node list comes from an
// empty setting, so homelab-2 belongs to it, as the next test pins.
TEST(RecetteAutorisee, ChaqueEnvironnementDonneSaDecisionEtSaLigne) {
  const NoeudsDeRecette noeuds = noeudsDeRecette("");
  struct Cas {
    std::string drapeau, hote, noeud;
    bool active;
    std::string description;
  };
  for (const Cas& c : {
           // The flag counts only as the exact text "1": empty, "true" and "1 " with its trailing
           // space are refused with the same description.
           Cas{"", "", "", false, "drapeau VELKOR_RECETTE absent ou ≠ \"1\""},
           Cas{"true", "", "", false, "drapeau VELKOR_RECETTE absent ou ≠ \"1\""},
           Cas{"1 ", "", "", false, "drapeau VELKOR_RECETTE absent ou ≠ \"1\""},
           Cas{"1", "", "homelab-9", true, "hors cluster (KUBERNETES_SERVICE_HOST absent) — poste de développement"},
           Cas{"1", "10.0.0.1", "", false,
               "cluster non identifié (VELKOR_NOEUD absent : l'API descendante n'est pas déclarée)"},
           Cas{"1", "10.0.0.1", "homelab-2", true, "nœud \"homelab-2\" — homelab"},
           Cas{"1", "10.0.0.1", "prod-1", false, "nœud \"prod-1\" — hors du homelab"},
           Cas{"1", "10.0.0.1", "Homelab-2", false, "nœud \"Homelab-2\" — hors du homelab"},
       }) {
    const DecisionRecette d = recetteAutorisee(c.drapeau, c.hote, c.noeud, noeuds);
    EXPECT_EQ(d.Active, c.active) << c.description;
    EXPECT_EQ(d.Description, c.description);
    // Stays empty when the flag is not exactly "1" and the mode is refused: no start-up line is
    // expected then.
    std::optional<std::string> ligne;
    if (c.active) {
      ligne =
          "⚠ BACKOFFICE DE RECETTE ACTIF (" + c.description + ") — session sans mot de passe (jamais en production)";
    } else if (c.drapeau == "1") {
      ligne =
          "⚠ VELKOR_RECETTE=1 mais environnement NON confirmé (" + c.description + ") — routes /v0/recette ABSENTES";
    }
    EXPECT_EQ(ligneRecette(c.drapeau, d), ligne) << c.description;
  }
}

TEST(RecetteAutorisee, LesNoeudsDuReglageRemplacentCeuxDeReference) {
  EXPECT_EQ(noeudsDeRecette(""), (NoeudsDeRecette{"homelab-1", "homelab-2", "homelab-3"}));
  // Separators and blanks alone count as no setting, so the reference nodes apply rather than an
  // empty list.
  EXPECT_EQ(noeudsDeRecette(" , "), (NoeudsDeRecette{"homelab-1", "homelab-2", "homelab-3"}));
  const NoeudsDeRecette propres = noeudsDeRecette(" atelier-a ,, atelier-b");
  EXPECT_EQ(propres, (NoeudsDeRecette{"atelier-a", "atelier-b"}));
  EXPECT_TRUE(recetteAutorisee("1", "k8s", "atelier-b", propres).Active);
  // homelab-1 is refused because a setting replaces the reference list instead of adding to it.
  EXPECT_FALSE(recetteAutorisee("1", "k8s", "homelab-1", propres).Active);
}

}  // namespace
