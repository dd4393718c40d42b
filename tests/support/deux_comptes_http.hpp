#pragma once
// The fixture of the notebook's and the practice routes' HTTP tests: the groups a suite registers,
// served over a real socket on the test's root, and two signed-in accounts (ana, the default caller,
// and bea).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plateforme/http/routeur.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace soutien {

inline constexpr std::string_view kUUIDInconnu = "0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d";

class DeuxComptesHTTP : public RacineDepot {
 protected:
  // The route groups under test, and what they need of the server first (an object store...).
  virtual void Enregistrer(plateforme::Routeur& mux, Serveur& s) = 0;

  void SetUp() override {
    RacineDepot::SetUp();
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    Enregistrer(mux, s);
    srv = std::make_unique<ServeurDeTest>(mux.CommeHandler());
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    jetonAna = OuvrirSessionDeTest(s, ctx, ana);
    jetonBea = OuvrirSessionDeTest(s, ctx, bea);
  }

  // As ana unless another token is given (an empty one: no session); a body goes as JSON.
  ReponseHTTP appeler(std::string_view methode, const std::string& chemin, std::string_view corps = {},
                      const std::string* jeton = nullptr) const {
    EnTetesHTTP entetes;
    const std::string& j = jeton ? *jeton : jetonAna;
    if (!j.empty()) { entetes.emplace_back("Cookie", "velkor_session=" + j); }
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = srv->Envoyer(methode, chemin, entetes, corps);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  // The answer's `id` after a 201.
  std::string creer(const std::string& chemin, std::string_view corps, const std::string* jeton = nullptr) const {
    ReponseHTTP r = appeler("POST", chemin, corps, jeton);
    EXPECT_EQ(r.Statut, 201) << chemin << " " << corps << " " << r.Corps;
    if (r.Statut != 201) { return ""; }
    return std::string(boost::json::parse(r.Corps).at("id").as_string());
  }
  static std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }

  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<ServeurDeTest> srv{};
  std::string ana{}, bea{}, jetonAna{}, jetonBea{};
};

}  // namespace soutien
