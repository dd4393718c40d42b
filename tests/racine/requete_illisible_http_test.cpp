// A query value that is not UTF-8 text, or holds U+0000, through the whole route table on both
// roots: the same 400 on every path, before a guard, a handler or a store reads anything, and no
// log line; readable queries still reach their routes unchanged.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <string>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

const std::string kIllisible =
    R"({"error":"paramètre de requête illisible : texte UTF-8 sans caractère nul attendu"})"
    "\n";

class RequeteIllisibleHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    // A route of the table like any other, which says whether it ran and what it read.
    mux.Handle("GET /v0/essai/echo", [this](Reponse& w, const Requete& r) {
      ++appels;
      WriteJSON(w, 200, json::object{{"q", r.ParametreRequete("q")}});
    });
    Demarrer();
    ana = Creer("ana@exemple.fr", "Ana", true).ID;
    // Each matches a PostgreSQL query cut at the NUL ("a", every title); none matches in memory.
    for (const char* titre : {"été", "autre"}) {
      ASSERT_TRUE(depot->CreerVideo(ctx, {.CompteID = ana, .Titre = titre, .Source = "fichier",
                                          .RefLocale = titre == std::string("été") ? "a" : ""}));
    }
  }
  std::size_t videosDAna() {
    auto v = depot->VideosDuCompte(ctx, ana);
    EXPECT_TRUE(v);
    return v ? v->size() : 0;
  }

  std::atomic<int> appels{0};
  std::string ana{};
};

TEST_P(RequeteIllisibleHTTP, ChaqueCheminRefuseAvantQuiQueCeSoitNeLaLise) {
  Navigateur connectee = ConnecterDirectement(ana);
  Navigateur anonyme = NouveauNavigateur();
  struct Cas {
    const char* methode;
    std::string cible;
    Navigateur* qui;
  };
  const std::vector<Cas> cas{
      {"GET", "/v0/videos?q=%00", &connectee},
      {"GET", "/v0/videos?q=%FF", &connectee},
      {"GET", "/v0/videos?ref_locale=a%00b", &connectee},
      {"GET", "/v0/videos?q=caf%C3&tri=ajout", &connectee},
      {"GET", "/v0/videos?tri=ajout&limite=2&danse=%ED%A0%80", &connectee},
      {"GET", "/v0/videos?q=%00", &anonyme},  // before the guard's read of the session
      {"GET", "/v0/videos/regroupements?par=prof&x=%FF", &connectee},
      {"POST", "/v0/videos?x=%00", &connectee},  // before a write
      {"GET", "/v0/auth/google/callback?state=%FF&code=c", &anonyme},
      {"GET", "/v0/essai/echo?q=ok&q=%00", &connectee},
      {"GET", "/v0/inconnu?q=%FF", &connectee},
      {"GET", "/healthz?x=%00", &anonyme},
      {"GET", "/ailleurs?x=%C0%AF", &anonyme},
  };
  CaptureJournal journal;
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.methode) + " " + c.cible);
    ReponseHTTP r = c.qui->Envoyer(c.methode, c.cible, c.methode == std::string("POST")
                                                           ? R"({"titre":"nouvelle","source":"fichier"})"
                                                           : "");
    EXPECT_EQ(r.Statut, 400);
    EXPECT_EQ(r.Corps, kIllisible);
    EXPECT_EQ(r.EnTete("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.EnTete("Cache-Control"), c.cible.starts_with("/v0/") ? "no-store" : "");
  }
  EXPECT_EQ(appels, 0);
  EXPECT_EQ(videosDAna(), 2u);
  // Nothing reached a store: no failed statement, no refused value, nothing at all.
  EXPECT_EQ(journal.Lignes(), std::vector<std::string>{});
}

TEST_P(RequeteIllisibleHTTP, LesRequetesLisiblesArriventEntieres) {
  Navigateur connectee = ConnecterDirectement(ana);
  struct Cas {
    std::string cible;
    int statut;
    std::string corps;  // empty: not compared
  };
  for (const Cas& c : std::vector<Cas>{
           {"/v0/essai/echo?q=caf%C3%A9+%F0%9F%92%83", 200, R"({"q":"café 💃"})" "\n"},
           {"/v0/essai/echo?q=caf\xC3\xA9", 200, R"({"q":"café"})" "\n"},
           // A pair the query's reader drops is not read, so it does not refuse the request.
           {"/v0/essai/echo?q=%zz%00&r=1", 200, R"({"q":""})" "\n"},
           {"/v0/essai/echo?%FF=1&q=ok", 200, R"({"q":"ok"})" "\n"},
           {"/healthz?x=y", 200, ""},
           {"/v0/inconnu?q=ok", 404, ""},
       }) {
    ReponseHTTP r = connectee.Envoyer("GET", c.cible);
    EXPECT_EQ(r.Statut, c.statut) << c.cible;
    if (!c.corps.empty()) { EXPECT_EQ(r.Corps, c.corps) << c.cible; }
  }
  EXPECT_EQ(appels, 4);
  auto titres = [&](const std::string& cible) {
    ReponseHTTP r = connectee.Envoyer("GET", cible);
    EXPECT_EQ(r.Statut, 200) << cible << " " << r.Corps;
    std::vector<std::string> lus;
    if (r.Statut != 200) { return lus; }
    const json::value page = json::parse(r.Corps);
    for (const json::value& v : page.at("videos").as_array()) {
      lus.emplace_back(v.at("titre").as_string());
    }
    return lus;
  };
  EXPECT_EQ(titres("/v0/videos?q=%C3%A9t%C3%A9"), std::vector<std::string>{"été"});
  EXPECT_EQ(titres("/v0/videos?ref_locale=a"), std::vector<std::string>{"été"});
}

INSTANTIATE_TEST_SUITE_P(Racines, RequeteIllisibleHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
