#pragma once
// An object store for tests that serves nothing, records every removal asked of it (one by one or
// in batches) and every listing, and refuses the removal of chosen keys, as a store under load
// would. A listing gives the keys the test says are there.
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>

#include "internal/solo/magasin_objets.hpp"
#include "tests/support/magasin_inerte.hpp"

namespace soutien {

class MagasinQuiNote final : public MagasinInerte {
 public:
  explicit MagasinQuiNote(std::string refusee = "") {
    if (!refusee.empty()) { refusees.insert(std::move(refusee)); }
  }
  std::expected<void, Erreur> Retirer(const Contexte&, const std::string& cle) override {
    ++appels;
    retirees.push_back(cle);
    if (refusees.contains(cle)) { return std::unexpected(Erreur(refus)); }
    presentes.erase(cle);
    return {};
  }
  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte&, const std::string& prefixe,
                                                       const std::string& suite) override {
    ++appels;
    listes.push_back(prefixe);
    if (listageRefuse) { return std::unexpected(Erreur(refus)); }
    solo::PageDeCles page;
    for (auto it = suite.empty() ? presentes.lower_bound(prefixe) : presentes.upper_bound(suite);
         it != presentes.end() && it->starts_with(prefixe); ++it) {
      if (page.Cles.size() == solo::ClesParLot) {
        page.Suite = page.Cles.back();
        break;
      }
      page.Cles.push_back(*it);
    }
    return page;
  }
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte&,
                                                                    const std::vector<std::string>& cles) override {
    ++appels;
    lots.push_back(cles);
    if (lotRefuse) { return std::unexpected(Erreur(refus)); }
    std::vector<solo::RetraitRefuse> gardees;
    for (const std::string& cle : cles) {
      retirees.push_back(cle);
      if (refusees.contains(cle)) {
        gardees.push_back({.Cle = cle, .Motif = refus});
      } else {
        presentes.erase(cle);
      }
    }
    return gardees;
  }

  int appels = 0;                                // every call, whatever it asked
  std::vector<std::string> retirees{};           // each key asked to go, alone or in a batch
  std::vector<std::vector<std::string>> lots{};  // the batches, in order
  std::vector<std::string> listes{};             // the prefixes listed, one per page asked
  std::set<std::string> presentes{};             // what a listing finds
  bool listageRefuse = false;
  bool lotRefuse = false;  // a batch call fails whole
  // What is refused, and with which error text; a test may change both between calls.
  std::set<std::string> refusees{};
  std::string refus = "503 SlowDown";
};

}  // namespace soutien
