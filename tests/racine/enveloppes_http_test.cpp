// The wrappers around the route table, over real sockets: CORS, no-store and the probes.
#include "racine/enveloppes.hpp"

#include <gtest/gtest.h>

#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/sante.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"

namespace {
using soutien::ServeurDeTest;

// The chain start-up builds: CORS (when configured) around sansCache around the multiplexer.
Handler chaine(plateforme::Routeur& mux, const std::string& origine) {
  mux.Handle("GET /healthz", handleHealth);
  mux.Handle("GET /readyz", [](Reponse& w, const Requete& r) { handleReady(nullptr, nullptr, w, r); });
  mux.Handle("POST /v0/echo", [](Reponse& w, const Requete&) { WriteErr(w, 418, "théière"); });
  mux.Handle("GET /magasin-memoire/{cle...}", [](Reponse& w, const Requete&) { w.Ecrire("octets"); });
  Handler h = sansCache(mux.CommeHandler());
  return origine.empty() ? h : avecCORS(origine, h);
}

TEST(Sondes, SanteEtDisponibiliteSansBase) {
  plateforme::Routeur mux;
  ServeurDeTest srv(chaine(mux, ""));
  auto sante = srv.Envoyer("GET", "/healthz").value();
  EXPECT_EQ(sante.Statut, 200);
  EXPECT_EQ(sante.Corps, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(sante.EnTete("Content-Type"), "application/json; charset=utf-8");
  auto prete = srv.Envoyer("GET", "/readyz").value();
  EXPECT_EQ(prete.Statut, 503);
  EXPECT_EQ(prete.Corps, "{\"error\":\"base non connectée\"}\n");
}

TEST(SansCache, SeulementSousV0YComprisLesCheminsInconnus) {
  plateforme::Routeur mux;
  ServeurDeTest srv(chaine(mux, ""));
  struct Cas {
    const char* methode;
    const char* cible;
    int statut;
    bool noStore;
  };
  const Cas cas[] = {
      {"POST", "/v0/echo", 418, true},         {"GET", "/v0/inconnu", 404, true},
      {"DELETE", "/v0/echo", 405, true},       {"GET", "/healthz", 200, false},
      {"GET", "/readyz", 503, false},          {"GET", "/magasin-memoire/u/a/b/travail", 200, false},
      {"GET", "/v0", 404, false},              {"GET", "/ailleurs", 404, false},
  };
  for (const Cas& c : cas) {
    auto r = srv.Envoyer(c.methode, c.cible).value();
    EXPECT_EQ(r.Statut, c.statut) << c.methode << ' ' << c.cible;
    EXPECT_EQ(r.EnTete("Cache-Control"), c.noStore ? "no-store" : "") << c.methode << ' ' << c.cible;
  }
}

TEST(CORS, OrigineExacteEtPreVolSurToutChemin) {
  plateforme::Routeur mux;
  ServeurDeTest srv(chaine(mux, "https://app.velkor.example"));

  auto ok = srv.Envoyer("POST", "/v0/echo", {{"Origin", "https://app.velkor.example"}}).value();
  EXPECT_EQ(ok.Statut, 418);
  EXPECT_EQ(ok.EnTete("Access-Control-Allow-Origin"), "https://app.velkor.example");
  EXPECT_EQ(ok.EnTete("Vary"), "Origin");
  EXPECT_EQ(ok.EnTete("Access-Control-Allow-Methods"), "GET, POST, PUT, PATCH, DELETE");
  EXPECT_EQ(ok.EnTete("Access-Control-Allow-Headers"), "Authorization, Content-Type");
  EXPECT_EQ(ok.EnTete("Access-Control-Allow-Credentials"), "true");

  for (const char* autre : {"https://app.velkor.example/", "https://APP.velkor.example", "http://app.velkor.example"}) {
    auto r = srv.Envoyer("POST", "/v0/echo", {{"Origin", autre}}).value();
    EXPECT_EQ(r.Statut, 418) << autre;
    EXPECT_FALSE(r.AEnTete("Access-Control-Allow-Origin")) << autre;
    EXPECT_FALSE(r.AEnTete("Access-Control-Allow-Credentials")) << autre;
  }

  for (const char* cible : {"/v0/echo", "/v0/inconnu", "/healthz", "/nulle-part"}) {
    auto r = srv.Envoyer("OPTIONS", cible).value();
    EXPECT_EQ(r.Statut, 204) << cible;
    EXPECT_EQ(r.Corps, "") << cible;
    EXPECT_FALSE(r.AEnTete("Access-Control-Allow-Origin")) << cible;  // no Origin sent
  }
  auto pre = srv.Envoyer("OPTIONS", "/v0/echo", {{"Origin", "https://app.velkor.example"}}).value();
  EXPECT_EQ(pre.Statut, 204);
  EXPECT_EQ(pre.EnTete("Access-Control-Allow-Origin"), "https://app.velkor.example");
}

TEST(CORS, SansOrigineConfigureeRienNEstEcritEtOptionsAtteintLeRouteur) {
  plateforme::Routeur mux;
  ServeurDeTest srv(chaine(mux, ""));
  auto r = srv.Envoyer("OPTIONS", "/v0/echo", {{"Origin", "https://app.velkor.example"}}).value();
  EXPECT_EQ(r.Statut, 405);  // the multiplexer's answer: the path is known, not the method
  EXPECT_FALSE(r.AEnTete("Access-Control-Allow-Origin"));
  auto p = srv.Envoyer("POST", "/v0/echo", {{"Origin", "https://app.velkor.example"}}).value();
  EXPECT_FALSE(p.AEnTete("Access-Control-Allow-Origin"));
  EXPECT_FALSE(p.AEnTete("Vary"));
}
}  // namespace
