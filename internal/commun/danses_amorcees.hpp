#pragma once
// The dance vocabulary's record and its built-in seed, the same seventeen dances that the
// migration 0029_danses inserts.
#include <chrono>
#include <map>
#include <string>

namespace commun {

// One decision of the vocabulary, keyed by the recall key of its name.
struct Danse {
  std::string Cle{}, Libelle{};
  std::string ParentCle{};  // the family dance's key; empty when none
  std::string Statut{};     // "promue", "alias" or "retiree"
  std::string AliasDe{};    // for an alias, the key of the promoted dance it stands for
  std::chrono::system_clock::time_point CreeLe{}, MajLe{};
};

// The seed as a map from recall key to dance: keys and families through CleDeRappel, status
// "promue", zero creation and update times.
std::map<std::string, Danse> DansesAmorcees();

}  // namespace commun
