// The wrappers around the route table, over real sockets: CORS, no-store and the probes.
#include "racine/enveloppes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/sante.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"

namespace {
using namespace std::chrono_literals;
using soutien::ClientHTTP;
using soutien::EnTetesHTTP;
using soutien::ReponseHTTP;
using soutien::ServeurDeTest;

constexpr const char* kFrontal = "https://app.velkor.example";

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

// What a browser's CORS check asks of an answer to a fetch with credentials from `origine`
// before it hands the answer to the page, and whether the page may also read Retry-After.
bool LisibleParLaPage(const ReponseHTTP& r, const std::string& origine) {
  return r.Valeurs("Access-Control-Allow-Origin") == std::vector<std::string>{origine} &&
         r.EnTete("Access-Control-Allow-Credentials") == "true";
}
bool DelaiLisible(const ReponseHTTP& r) { return r.EnTete("Access-Control-Expose-Headers") == "Retry-After"; }

// The cross-origin headers of an answer (Vary with them), in arrival order.
EnTetesHTTP Croises(const ReponseHTTP& r) {
  EnTetesHTTP e;
  for (const auto& [nom, valeur] : r.EnTetes) {
    if (nom.starts_with("Access-Control-") || nom == "Vary") { e.emplace_back(nom, valeur); }
  }
  return e;
}

// The chain start-up builds, CORS on both sides, over routes that reach each of the listener's own
// answers: a held worker and a held computation fill their queues of one.
struct Banc {
  explicit Banc(const std::string& origine) {
    mux.Handle("POST /v0/echo", [](Reponse& w, const Requete&) { WriteErr(w, 418, "théière"); });
    mux.Handle("GET /v0/lent", [this](Reponse& w, const Requete&) {
      libere.wait_for(10s);
      w.Ecrire("lent");
    });
    mux.Handle("POST /v0/auth/connexion", [this](Reponse& w, const Requete&) {
      libere.wait_for(10s);
      w.Ecrire("dérivé");
    }, OptionsRoute{.CalculLourd = true});
    // The answer of the verification mail's throttle.
    mux.Handle("POST /v0/auth/moi/verification-email", [](Reponse& w, const Requete&) {
      w.DefinirEnTete("Retry-After", "3600");
      WriteErr(w, 429, "trop d'emails de vérification demandés — réessaie dans une heure");
    });
    mux.Handle("GET /v0/panne", [](Reponse&, const Requete&) { throw std::runtime_error("panne"); });
    auto refuser = [](Reponse& w, const Requete&) { WriteErr(w, 403, "refusé sur l'en-tête"); };
    mux.Handle("PUT /v0/envoi", [](Reponse& w, const Requete&) { w.Ecrire("reçu"); },
               OptionsRoute{.AvantLeCorps = refuser});
    plateforme::OptionsServeur o;
    o.EntetesMax = 2048;
    o.FilsTravail = 1;
    o.RequetesEnAttenteMax = 1;
    o.FilsCalcul = 1;
    o.CalculsEnAttenteMax = 1;
    o.OptionsPour = [this](std::string_view m, std::string_view c) { return mux.OptionsPour(m, c); };
    RacineServie servie = armerCORS(origine, sansCache(mux.CommeHandler()));
    o.CORS = std::move(servie.CORS);
    serveur = std::make_unique<ServeurDeTest>(std::move(servie.Racine), o);
  }
  ~Banc() {
    liberer.set_value();
    serveur.reset();
  }
  // One request running on the route's only thread, one waiting for it: the next is refused.
  void Remplir(const std::string& tete) {
    for (int i = 0; i < 2; ++i) {
      tenus.push_back(serveur->Client());
      ASSERT_TRUE(tenus.back().EnvoyerBrut(tete));
      std::this_thread::sleep_for(100ms);  // taken by the thread, then into the queue
    }
  }

  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  plateforme::Routeur mux;
  std::vector<ClientHTTP> tenus;
  std::unique_ptr<ServeurDeTest> serveur;
};

// Every answer the listener writes itself, outside the wrapper, and the handlers' answers that
// carry Retry-After: a page of the front-end origin reads each of them, with the wrapper's headers
// exactly; from any other origin, or with no origin configured, none carries a cross-origin header.
TEST(CORS, LesReponsesDeLEcouteSontLisiblesParLeFrontal) {
  struct Cas {
    const char* nom;
    int statut;
    std::function<std::string(const std::string& origine)> requete;
    std::function<void(Banc&)> preparer = {};
  };
  const std::string longue = "X-Long: " + std::string(4000, 'a') + "\r\n";
  const std::vector<Cas> cas = {
      {"corps au-delà de la borne", 413,
       [](const std::string& o) {
         return "POST /v0/echo HTTP/1.1\r\nHost: x\r\n" + o + "Content-Length: 2097152\r\n\r\n";
       }},
      {"corps par morceaux au-delà de la borne", 413,
       [](const std::string& o) {
         std::string t = "POST /v0/echo HTTP/1.1\r\nHost: x\r\n" + o + "Transfer-Encoding: chunked\r\n\r\n";
         for (int i = 0; i < 5; ++i) { t += "40000\r\n" + std::string(0x40000, 'x') + "\r\n"; }
         return t;
       }},
      {"en-tête au-delà de la borne", 431,
       [&](const std::string& o) { return "GET /v0/echo HTTP/1.1\r\nHost: x\r\n" + o + longue + "\r\n"; }},
      {"cadrage ambigu", 400,
       [](const std::string& o) {
         return "POST /v0/echo HTTP/1.1\r\nHost: x\r\n" + o + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n";
       }},
      {"deux hôtes", 400, [](const std::string& o) { return "GET /v0/echo HTTP/1.1\r\nHost: x, y\r\n" + o + "\r\n"; }},
      {"en-tête illisible avant l'origine", 400,
       [](const std::string& o) { return "GET /v0/echo HTTP/1.1\r\nHost: x\r\nMauvais en-tete\r\n" + o + "\r\n"; }},
      {"file des travailleurs pleine", 503,
       [](const std::string& o) { return "GET /v0/lent HTTP/1.1\r\nHost: x\r\n" + o + "\r\n"; },
       [](Banc& b) { b.Remplir("GET /v0/lent HTTP/1.1\r\nHost: x\r\n\r\n"); }},
      {"file des dérivations pleine", 503,
       [](const std::string& o) {
         return "POST /v0/auth/connexion HTTP/1.1\r\nHost: x\r\n" + o + "Content-Length: 0\r\n\r\n";
       },
       [](Banc& b) { b.Remplir("POST /v0/auth/connexion HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"); }},
      {"courriels de vérification au-delà du débit", 429,
       [](const std::string& o) {
         return "POST /v0/auth/moi/verification-email HTTP/1.1\r\nHost: x\r\n" + o + "Content-Length: 0\r\n\r\n";
       }},
      {"handler en panne", 500,
       [](const std::string& o) { return "GET /v0/panne HTTP/1.1\r\nHost: x\r\n" + o + "\r\n"; }},
      {"refus sur l'en-tête seul", 403,
       [](const std::string& o) { return "PUT /v0/envoi HTTP/1.1\r\nHost: x\r\n" + o + "Content-Length: 5\r\n\r\n"; }},
  };
  // What the wrapper writes on a route's own answer.
  EnTetesHTTP duWrapper;
  {
    Banc b(kFrontal);
    auto r = b.serveur->Envoyer("POST", "/v0/echo", {{"Origin", kFrontal}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->Statut, 418);
    duWrapper = Croises(*r);
    ASSERT_EQ(duWrapper.size(), 5u);
  }
  struct Essai {
    const char* configuree;
    const char* envoyee;  // nullptr: no Origin header
    bool lisible;
  };
  const Essai essais[] = {
      {kFrontal, kFrontal, true},
      {kFrontal, "https://autre.example", false},
      {kFrontal, "https://app.velkor.example/", false},
      {kFrontal, nullptr, false},
      {"", kFrontal, false},
  };
  for (const Cas& c : cas) {
    for (const Essai& e : essais) {
      SCOPED_TRACE(std::string(c.nom) + " ; configurée " + e.configuree + " ; envoyée " +
                   (e.envoyee ? e.envoyee : "aucune"));
      Banc b(e.configuree);
      if (c.preparer) { c.preparer(b); }
      ClientHTTP client = b.serveur->Client();
      (void)client.EnvoyerBrut(c.requete(e.envoyee ? std::string("Origin: ") + e.envoyee + "\r\n" : ""));
      auto r = client.Lire();
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->Statut, c.statut);
      if (!e.lisible) {
        EXPECT_EQ(Croises(*r), EnTetesHTTP{});
        continue;
      }
      EXPECT_TRUE(LisibleParLaPage(*r, kFrontal));
      EnTetesHTTP attendus = duWrapper;
      if (r->AEnTete("Retry-After")) { attendus.emplace_back("Access-Control-Expose-Headers", "Retry-After"); }
      EXPECT_EQ(Croises(*r), attendus);
      EXPECT_EQ(DelaiLisible(*r), c.statut == 503 || c.statut == 429);
    }
  }
}

// The answer a browser reuses for ten minutes instead of asking before every write.
TEST(CORS, LePreVolDitExactementCeQuiEstPermis) {
  plateforme::Routeur mux;
  ServeurDeTest srv(chaine(mux, kFrontal));
  auto r = srv.Envoyer("OPTIONS", "/v0/echo",
                       {{"Origin", kFrontal}, {"Access-Control-Request-Method", "POST"},
                        {"Access-Control-Request-Headers", "content-type"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 204);
  EXPECT_EQ(r->Corps, "");
  EnTetesHTTP sansDate;
  for (const auto& e : r->EnTetes) {
    if (e.first != "Date") { sansDate.push_back(e); }
  }
  const EnTetesHTTP attendus = {
      {"Access-Control-Allow-Origin", kFrontal},
      {"Vary", "Origin"},
      {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE"},
      {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
      {"Access-Control-Allow-Credentials", "true"},
      {"Access-Control-Max-Age", "600"},
  };
  EXPECT_EQ(sansDate, attendus);

  // From another origin: the 204 alone.
  auto autre = srv.Envoyer("OPTIONS", "/v0/echo", {{"Origin", "https://autre.example"}}).value();
  EXPECT_EQ(autre.Statut, 204);
  EXPECT_EQ(Croises(autre), EnTetesHTTP{});
}

// Over the connection bound the 503 goes out before a byte of the request is read, so before its
// origin is known: it carries the front-end origin's headers, and the front end's page reads it.
TEST(CORS, AuPlafondDesConnexionsLe503EstLisibleParLeFrontal) {
  for (const char* configuree : {kFrontal, ""}) {
    SCOPED_TRACE(configuree);
    plateforme::Routeur mux;
    mux.Handle("POST /v0/echo", [](Reponse& w, const Requete&) { WriteErr(w, 418, "théière"); });
    plateforme::OptionsServeur o;
    o.ConnexionsMax = 1;
    RacineServie servie = armerCORS(configuree, sansCache(mux.CommeHandler()));
    o.CORS = std::move(servie.CORS);
    ServeurDeTest srv(std::move(servie.Racine), o);
    // The one slot is held by a connection busy with its header: an idle one would make room.
    ClientHTTP tenu = srv.Client();
    ASSERT_TRUE(tenu.EnvoyerBrut("POST /v0/echo HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // accepted and reading its header

    ClientHTTP page = srv.Client();
    auto r = page.Envoyer("POST", "/v0/echo", {{"Origin", kFrontal}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Statut, 503);
    EXPECT_EQ(r->EnTete("Retry-After"), "1");
    if (*configuree == '\0') {
      EXPECT_EQ(Croises(*r), EnTetesHTTP{});
      continue;
    }
    EXPECT_TRUE(LisibleParLaPage(*r, kFrontal));
    EXPECT_TRUE(DelaiLisible(*r));
    EXPECT_EQ(r->EnTete("Vary"), "Origin");
  }
}
}  // namespace
