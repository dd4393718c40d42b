#pragma once
// Where the acceptance mode may run: asked for explicitly, and outside any cluster or on one of the
// cluster nodes set aside for it.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct DecisionRecette {
  bool Active = false;
  std::string Description{};
};

using NoeudsDeRecette = std::set<std::string, std::less<>>;

// The nodes of the acceptance cluster: the comma-separated setting, or the three of the reference
// deployment when it is empty.
NoeudsDeRecette noeudsDeRecette(std::string_view brut);

// The environment half: outside a cluster, or on a listed node.
DecisionRecette environnementDeRecette(std::string_view hoteCluster, std::string_view noeud,
                                       const NoeudsDeRecette& noeuds);
// The flag first, exactly "1", then the environment.
DecisionRecette recetteAutorisee(std::string_view drapeau, std::string_view hoteCluster, std::string_view noeud,
                                 const NoeudsDeRecette& noeuds);

// The start-up line: the active warning, the warning of a flag "1" in a refused environment, or
// nothing when the flag is not "1".
std::optional<std::string> ligneRecette(std::string_view drapeau, const DecisionRecette& d);
