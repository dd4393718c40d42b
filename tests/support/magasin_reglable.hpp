#pragma once
// An object store for tests whose contents and failures the test sets: objects described by a
// size and a type (no bytes), addresses that name the key, failures per operation, and a hook run
// before each removal (to hold a removal until the test lets it go). Safe from several threads.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/solo/magasin_objets.hpp"
#include "tests/support/magasin_inerte.hpp"

namespace soutien {

class MagasinReglable final : public MagasinInerte {
 public:
  std::expected<std::string, Erreur> URLDepot(const Contexte&, const std::string& cle, const std::string& type,
                                              std::chrono::seconds ttl) override {
    std::lock_guard v(mu_);
    if (signatureRefusee) { return std::unexpected(Erreur("signature impossible")); }
    return "https://magasin.test/depot/" + cle + "?type=" + type + "&ttl=" + std::to_string(ttl.count());
  }
  std::expected<std::string, Erreur> URLLecture(const Contexte&, const std::string& cle,
                                                std::chrono::seconds ttl) override {
    std::lock_guard v(mu_);
    if (signatureRefusee) { return std::unexpected(Erreur("signature impossible")); }
    return "https://magasin.test/lecture/" + cle + "?ttl=" + std::to_string(ttl.count());
  }
  std::expected<solo::ObjetDepose, Erreur> Decrire(const Contexte&, const std::string& cle) override {
    std::lock_guard v(mu_);
    if (descriptionRefusee) { return std::unexpected(Erreur("503 SlowDown")); }
    auto o = objets_.find(cle);
    if (o == objets_.end()) { return std::unexpected(Erreur(solo::ErrObjetAbsent)); }
    return o->second;
  }
  std::expected<void, Erreur> Retirer(const Contexte&, const std::string& cle) override {
    std::function<void(const std::string&)> avant;
    {
      std::lock_guard v(mu_);
      avant = avantRetrait;
    }
    if (avant) { avant(cle); }
    std::lock_guard v(mu_);
    retirees_.push_back(cle);
    if (refusees.contains(cle)) { return std::unexpected(Erreur("503 SlowDown")); }
    objets_.erase(cle);
    return {};
  }

  std::expected<solo::PageDeCles, Erreur> ListerPrefixe(const Contexte&, const std::string& prefixe,
                                                       const std::string& suite) override {
    std::lock_guard v(mu_);
    solo::PageDeCles page;
    for (auto it = suite.empty() ? objets_.lower_bound(prefixe) : objets_.upper_bound(suite);
         it != objets_.end() && it->first.starts_with(prefixe); ++it) {
      if (page.Cles.size() == solo::ClesParLot) {
        page.Suite = page.Cles.back();
        break;
      }
      page.Cles.push_back(it->first);
    }
    return page;
  }
  std::expected<std::vector<solo::RetraitRefuse>, Erreur> RetirerLot(const Contexte&,
                                                                    const std::vector<std::string>& cles) override {
    std::lock_guard v(mu_);
    std::vector<solo::RetraitRefuse> gardees;
    for (const std::string& cle : cles) {
      retirees_.push_back(cle);
      if (refusees.contains(cle)) {
        gardees.push_back({.Cle = cle, .Motif = "503 SlowDown"});
      } else {
        objets_.erase(cle);
      }
    }
    return gardees;
  }

  // What a client's upload would leave at the key.
  void Poser(const std::string& cle, std::int64_t taille, std::string type) {
    std::lock_guard v(mu_);
    objets_[cle] = {.TailleOctets = taille, .TypeContenu = std::move(type)};
  }
  bool Contient(const std::string& cle) {
    std::lock_guard v(mu_);
    return objets_.contains(cle);
  }
  std::vector<std::string> Retirees() {
    std::lock_guard v(mu_);
    return retirees_;
  }

  // Set before the calls they change.
  bool signatureRefusee = false;
  bool descriptionRefusee = false;
  std::set<std::string> refusees{};                         // keys whose removal fails
  std::function<void(const std::string&)> avantRetrait{};  // run outside the lock

 private:
  std::mutex mu_;
  std::map<std::string, solo::ObjetDepose> objets_{};
  std::vector<std::string> retirees_{};
};

}  // namespace soutien
