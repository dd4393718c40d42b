#pragma once
// An object store for tests that serves nothing, records every removal asked of it and refuses the
// removal of chosen keys, as a store under load would.
#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/solo/magasin_objets.hpp"

namespace soutien {

class MagasinQuiNote final : public solo::MagasinObjets {
 public:
  explicit MagasinQuiNote(std::string refusee = "") {
    if (!refusee.empty()) { refusees.insert(std::move(refusee)); }
  }
  std::expected<std::string, Erreur> URLDepot(const Contexte&, const std::string&, const std::string&,
                                              std::chrono::seconds) override {
    return std::unexpected(Erreur("non servi"));
  }
  std::expected<std::string, Erreur> URLLecture(const Contexte&, const std::string&, std::chrono::seconds) override {
    return std::unexpected(Erreur("non servi"));
  }
  std::expected<solo::ObjetDepose, Erreur> Decrire(const Contexte&, const std::string&) override {
    return std::unexpected(Erreur("non servi"));
  }
  std::expected<std::string, Erreur> LireDebut(const Contexte&, const std::string&, std::size_t) override {
    return std::unexpected(Erreur("non servi"));
  }
  std::expected<void, Erreur> Retirer(const Contexte&, const std::string& cle) override {
    retirees.push_back(cle);
    if (refusees.contains(cle)) { return std::unexpected(Erreur(refus)); }
    return {};
  }

  std::vector<std::string> retirees{};
  // What is refused, and with which error text; a test may change both between calls.
  std::set<std::string> refusees{};
  std::string refus = "503 SlowDown";
};

}  // namespace soutien
