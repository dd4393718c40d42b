#pragma once
// The whole route table over one root with one signed-in administrator, for the vocabulary's routes.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/socle/compte.hpp"
#include "racine/config.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace soutien {

class AdministrationHTTP : public RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    s.adminEmails = adminEmailsDepuisEnv("admin@exemple.fr");
    avantDemarrage();
    Demarrer();
    // The account keeps the e-mail's capitals: decisions record it as stored.
    admin = Creer("Admin@Exemple.fr", "Adèle", true);
    navAdmin = std::make_unique<Navigateur>(ConnecterDirectement(admin.ID));
  }
  // Settings of the server record, before the routes are registered.
  virtual void avantDemarrage() {}
  bool SurPg() const { return GetParam().nom == "Pg"; }

  static std::string erreur(std::string_view message) {
    return fmt::format(R"({{"error":"{}"}})", message) + "\n";
  }

  Compte admin{};
  std::unique_ptr<Navigateur> navAdmin{};
};

inline auto RacinesAdministration() {
  return ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }), RacinePg<Depot>(NewDepotPg));
}

}  // namespace soutien
