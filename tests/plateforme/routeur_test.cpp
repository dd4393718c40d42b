#include "plateforme/http/routeur.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/socle/http.hpp"

namespace {

using plateforme::Routeur;

// A handler that answers with its own pattern and the wildcards it received, so a test sees which
// route served and with what values.
Handler Nomme(std::string nom) {
  return [nom](Reponse& w, const Requete& r) {
    std::string s = nom;
    for (const auto& [k, v] : r.Parametres) { s += " " + k + "=" + v; }
    w.Ecrire(s);
  };
}

Reponse Appeler(const Routeur& routeur, std::string methode, std::string cible) {
  Requete r;
  r.Methode = std::move(methode);
  r.Cible = cible;
  auto q = cible.find('?');
  r.CheminBrut = cible.substr(0, q);
  r.Chemin = r.CheminBrut;
  if (q != std::string::npos) { r.ChaineRequete = cible.substr(q + 1); }
  Reponse w;
  routeur.Servir(w, r);
  return w;
}

// The route table of the cases below: a little of everything the application registers.
void Enregistrer(Routeur& m) {
  for (const char* motif : {
           "GET /healthz",
           "/v0/videos/{id}",
           "GET /v0/videos/{id}",
           "GET /v0/videos/nouveautes",
           "POST /v0/videos/{id}/partage",
           "GET /v0/videos/{id}/lecture",
           "GET /magasin-memoire/{cle...}",
           "PUT /magasin-memoire/{cle...}",
           "GET /statique/",
           "GET /statique/index.html",
           "GET /{$}",
           "GET /h",
           "HEAD /h",
           "GET /v0/carnets/{id}/{$}",
       }) {
    m.Handle(motif, Nomme(motif));
  }
}

struct Cas {
  const char* methode;
  const char* cible;
  int statut;
  const char* attendu;  // the body, or the Location of a redirect, or the Allow header of a 405
};

class Precedence : public ::testing::TestWithParam<Cas> {};

TEST_P(Precedence, LaRouteLaPlusPreciseRepond) {
  const Cas& c = GetParam();
  Routeur m;
  Enregistrer(m);
  Reponse w = Appeler(m, c.methode, c.cible);
  ASSERT_EQ(w.Statut(), c.statut) << c.methode << " " << c.cible << " -> " << w.Corps();
  if (c.statut == 301) {
    EXPECT_EQ(w.EnTete("Location"), c.attendu);
  } else if (c.statut == 405) {
    EXPECT_EQ(w.EnTete("Allow"), c.attendu);
    EXPECT_EQ(w.Corps(), "Method Not Allowed\n");
    EXPECT_EQ(w.EnTete("Content-Type"), "text/plain; charset=utf-8");
  } else {
    EXPECT_EQ(w.Corps(), c.attendu);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, Precedence,
    ::testing::Values(
        // A literal segment beats a wildcard; a method beats no method on the same path.
        Cas{"GET", "/v0/videos/nouveautes", 200, "GET /v0/videos/nouveautes"},
        Cas{"GET", "/v0/videos/abc", 200, "GET /v0/videos/{id} id=abc"},
        Cas{"DELETE", "/v0/videos/abc", 200, "/v0/videos/{id} id=abc"},
        // GET answers HEAD, unless HEAD has its own route.
        Cas{"HEAD", "/v0/videos/abc", 200, "GET /v0/videos/{id} id=abc"},
        Cas{"HEAD", "/h", 200, "HEAD /h"},
        Cas{"GET", "/h", 200, "GET /h"},
        // Wildcard values are decoded once matched: "%2F" stays inside its segment.
        Cas{"GET", "/v0/videos/a%2Fb", 200, "GET /v0/videos/{id} id=a/b"},
        Cas{"GET", "/v0/videos/%C3%A9t%C3%A9", 200, "GET /v0/videos/{id} id=été"},
        Cas{"GET", "/v0/videos/nouveaut%65s", 200, "GET /v0/videos/nouveautes"},
        Cas{"GET", "/v0/videos/abc/lecture", 200, "GET /v0/videos/{id}/lecture id=abc"},
        // The rest wildcard takes slashes, and the empty rest.
        Cas{"GET", "/magasin-memoire/u/1/2/travail", 200, "GET /magasin-memoire/{cle...} cle=u/1/2/travail"},
        Cas{"GET", "/magasin-memoire/a%2Fb/c", 200, "GET /magasin-memoire/{cle...} cle=a/b/c"},
        Cas{"GET", "/magasin-memoire/", 200, "GET /magasin-memoire/{cle...} cle="},
        // A subtree and a literal inside it.
        Cas{"GET", "/statique/css/a.css", 200, "GET /statique/"},
        Cas{"GET", "/statique/index.html", 200, "GET /statique/index.html"},
        Cas{"GET", "/statique/", 200, "GET /statique/"},
        Cas{"GET", "/", 200, "GET /{$}"},
        Cas{"GET", "/v0/carnets/x/", 200, "GET /v0/carnets/{id}/{$} id=x"},
        // Only the subtree is known: the bare name is sent to it, query kept.
        Cas{"GET", "/statique", 301, "/statique/"},
        Cas{"GET", "/magasin-memoire?a=1", 301, "/magasin-memoire/?a=1"},
        Cas{"GET", "/v0/carnets/x", 301, "/v0/carnets/x/"},
        // Non-canonical paths are sent to their clean form.
        Cas{"GET", "/v0//videos/abc", 301, "/v0/videos/abc"},
        Cas{"GET", "/v0/videos/./abc?x=1", 301, "/v0/videos/abc?x=1"},
        Cas{"GET", "/v0/videos/abc/..", 301, "/v0/videos"},
        Cas{"GET", "/statique/../healthz", 301, "/healthz"},
        Cas{"GET", "/../healthz", 301, "/healthz"},
        Cas{"GET", "/statique/./", 301, "/statique/"},
        // A browser reads a Location that starts with a slash and a backslash as another host.
        Cas{"GET", "/\\evil.com/x/..", 301, "/%5Cevil.com"},
        Cas{"GET", "/./\\\\evil.com", 301, "/%5C%5Cevil.com"},
        Cas{"GET", "/x/../\\/evil.com", 301, "/%5C/evil.com"},
        // Known path, other method.
        Cas{"GET", "/v0/videos/abc/partage", 405, "POST"},
        Cas{"POST", "/magasin-memoire/x", 405, "GET, HEAD, PUT"},
        Cas{"POST", "/statique", 405, "GET, HEAD"},
        Cas{"POST", "/healthz", 405, "GET, HEAD"},
        // Unknown paths; a single wildcard never takes the empty segment after a slash.
        Cas{"GET", "/inconnu", 404, "404 page not found\n"},
        Cas{"GET", "/v0/videos/", 404, "404 page not found\n"},
        Cas{"GET", "/v0/videos/abc/lecture/plus", 404, "404 page not found\n"},
        Cas{"GET", "/healthz/", 404, "404 page not found\n"},
        Cas{"GET", "/v0/carnets/x/y", 404, "404 page not found\n"}));

TEST(Routeur, LaReponse404EstEnTexteSansDevinette) {
  Routeur m;
  Enregistrer(m);
  Reponse w = Appeler(m, "GET", "/rien");
  EXPECT_EQ(w.Statut(), 404);
  EXPECT_EQ(w.EnTete("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.EnTete("X-Content-Type-Options"), "nosniff");
}

TEST(Routeur, UnAttrapeToutNeMasquePasLaRedirectionVersUnSousArbre) {
  Routeur m;
  m.Handle("/", Nomme("/"));
  m.Handle("GET /x/", Nomme("GET /x/"));
  EXPECT_EQ(Appeler(m, "GET", "/y/z").Corps(), "/");
  EXPECT_EQ(Appeler(m, "GET", "/x/y").Corps(), "GET /x/");
  Reponse w = Appeler(m, "GET", "/x");
  EXPECT_EQ(w.Statut(), 301);
  EXPECT_EQ(w.EnTete("Location"), "/x/");
  // Another method falls to the catch-all, which takes every method.
  EXPECT_EQ(Appeler(m, "POST", "/x/y").Corps(), "/");
}

TEST(Routeur, LesParametresDUneRequeteNeFuientPasDansLaSuivante) {
  Routeur m;
  m.Handle("GET /a/{x}", Nomme("a"));
  m.Handle("GET /b", Nomme("b"));
  Requete r;
  r.Methode = "GET";
  r.CheminBrut = "/a/1";
  Reponse w1;
  m.Servir(w1, r);
  EXPECT_EQ(r.Parametre("x"), "1");
  r.CheminBrut = "/b";
  Reponse w2;
  m.Servir(w2, r);
  EXPECT_EQ(w2.Corps(), "b");
  EXPECT_EQ(r.Parametre("x"), "");
}

TEST(Routeur, DeuxMotifsSansPlusPrecisSontRefusesAuDemarrage) {
  struct Paire {
    const char* premier;
    const char* second;
  };
  for (const Paire& p : std::vector<Paire>{
           {"GET /a/{x}", "GET /{y}/b"},
           {"GET /a/{x}", "GET /a/{y}"},  // the same pattern under other names
           {"GET /a/{x}", "GET /a/{x}"},
           {"GET /a/", "GET /a/{reste...}"},
           {"/a/b", "GET /a/{x}"},  // a method on one side, a literal on the other
           {"GET /a/{x}/c", "GET /a/b/{y}"},
           {"/{x}/b/", "/a/{y...}"},
       }) {
    Routeur m;
    m.Handle(p.premier, Nomme(""));
    try {
      m.Handle(p.second, Nomme(""));
      ADD_FAILURE() << p.premier << " puis " << p.second << " : aucun refus";
    } catch (const std::logic_error& e) {
      std::string message = e.what();
      EXPECT_NE(message.find(p.premier), std::string::npos) << message;
      EXPECT_NE(message.find(p.second), std::string::npos) << message;
    }
  }
}

TEST(Routeur, DesMotifsOrdonnesParPrecisionCoexistent) {
  struct Paire {
    const char* premier;
    const char* second;
  };
  for (const Paire& p : std::vector<Paire>{
           {"GET /a/{x}", "POST /{y}/b"},  // methods never meet
           {"GET /a/b", "GET /a/{x}"},
           {"GET /a/{x}", "HEAD /a/{x}"},
           {"GET /a/{x}", "/a/{x}"},
           {"/a/", "/a/{x}"},
           {"/{$}", "/"},
           {"/a/{x}", "/a/{x}/"},
           {"GET /a/{x...}", "GET /a/b/{y...}"},
       }) {
    Routeur m;
    EXPECT_NO_THROW({
      m.Handle(p.premier, Nomme(""));
      m.Handle(p.second, Nomme(""));
    }) << p.premier << " et " << p.second;
  }
}

TEST(Routeur, UnMotifMalFormeEstRefuse) {
  for (const char* motif : {"", "GET", "GET a/b", "/a/{x...}/b", "/a/{x}y", "/a/{x}/{x}", "/a/{$}/b", "/a//b",
                            "/a/{}", "/a/{1x}", "G(T /a"}) {
    Routeur m;
    EXPECT_THROW(m.Handle(motif, Nomme("")), std::logic_error) << "\"" << motif << "\"";
  }
}

TEST(Routeur, LaBorneDuCorpsEstCelleDeLaRouteQuiServira) {
  Routeur m;
  m.Handle("POST /v0/depot/{id}", Nomme(""), OptionsRoute{.CorpsMax = 10 << 20});
  m.Handle("POST /v0/petit", Nomme(""), OptionsRoute{.CorpsMax = 100});
  m.Handle("/v0/", Nomme(""));
  EXPECT_EQ(m.CorpsMax("POST", "/v0/depot/x"), std::size_t(10 << 20));
  EXPECT_EQ(m.CorpsMax("POST", "/v0/petit"), 100u);
  EXPECT_EQ(m.CorpsMax("POST", "/v0/autre"), OptionsRoute{}.CorpsMax);
  // A request the router would redirect or refuse gets the default bound, not the route's.
  EXPECT_EQ(m.CorpsMax("POST", "/v0//depot/x"), OptionsRoute{}.CorpsMax);
  EXPECT_EQ(m.CorpsMax("PUT", "/inconnu"), OptionsRoute{}.CorpsMax);
}

}  // namespace
