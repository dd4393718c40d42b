#pragma once
// An object store for tests that serves nothing: it signs no address, describes and reads no
// object ("non servi"), and removes and lists without a fault, as an empty store does. A double
// derives from it and writes only the operations its test is about.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "internal/solo/magasin_objets.hpp"

namespace soutien {

class MagasinInerte : public solo::MagasinObjets {
 public:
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
  std::expected<void, Erreur> Retirer(const Contexte&, const std::string&) override { return {}; }
  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte&, const std::string&,
                                                        const std::string&) override {
    return solo::PageDeCles{};
  }
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte&,
                                                                     const std::vector<std::string>&) override {
    return std::vector<solo::RetraitRefuse>{};
  }
};

}  // namespace soutien
