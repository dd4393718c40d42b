#pragma once
// An object store for tests that serves nothing, records every removal asked of it and refuses the
// removal of one chosen key, as a store under load would.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "internal/solo/magasin_objets.hpp"

namespace soutien {

class MagasinQuiNote final : public solo::MagasinObjets {
 public:
  explicit MagasinQuiNote(std::string refusee = "") : refusee_(std::move(refusee)) {}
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
    if (!refusee_.empty() && cle == refusee_) { return std::unexpected(Erreur("503 SlowDown")); }
    return {};
  }

  std::vector<std::string> retirees{};

 private:
  std::string refusee_{};
};

}  // namespace soutien
