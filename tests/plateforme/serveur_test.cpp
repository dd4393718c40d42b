#include "plateforme/http/serveur.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/journal_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;
using soutien::ClientHTTP;
using soutien::ServeurDeTest;

constexpr std::string_view kTropGros = "{\"error\":\"corps de requête trop volumineux\"}\n";

plateforme::OptionsServeur DelaisCourts() {
  plateforme::OptionsServeur o;
  o.DelaiEntetes = 300ms;
  o.DelaiCorps = 300ms;
  o.DelaiInactivite = 300ms;
  return o;
}

Handler Texte(std::string s) {
  return [s](Reponse& w, const Requete&) { w.Ecrire(s); };
}

TEST(Serveur, UneConnexionGardeeSertPlusieursRequetesPuisSeFermeQuandOnLeDemande) {
  ServeurDeTest s([](Reponse& w, const Requete& r) { w.Ecrire(r.AdresseDistante); });
  ClientHTTP c = s.Client();
  std::string premiere;
  for (int i = 0; i < 3; ++i) {
    auto rep = c.Envoyer("GET", "/");
    ASSERT_TRUE(rep) << rep.error();
    if (i == 0) { premiere = rep->Corps; }
    EXPECT_EQ(rep->Corps, premiere);  // the same peer port: one connection
    EXPECT_FALSE(rep->AEnTete("Connection"));
  }
  EXPECT_TRUE(premiere.starts_with("127.0.0.1:")) << premiere;

  auto fin = c.Envoyer("GET", "/", {{"Connection", "close"}});
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(fin->EnTete("Connection"), "close");
  EXPECT_TRUE(c.FermeParLeServeur(2s));
}

TEST(Serveur, HTTP10FermeSaufDemandeDeGarder) {
  ServeurDeTest s(Texte("ok"));
  ClientHTTP ferme = s.Client();
  ASSERT_TRUE(ferme.EnvoyerBrut("GET / HTTP/1.0\r\n\r\n"));
  auto rep = ferme.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "ok");
  EXPECT_TRUE(ferme.FermeParLeServeur(2s));

  ClientHTTP garde = s.Client();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(garde.EnvoyerBrut("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    auto r = garde.Lire();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->EnTete("Connection"), "keep-alive");
  }
}

TEST(Serveur, LaRequeteArriveEntiereAuHandler) {
  ServeurDeTest s([](Reponse& w, const Requete& r) {
    w.Ecrire(r.Methode + "|" + r.Cible + "|" + r.CheminBrut + "|" + r.Chemin + "|" + r.ChaineRequete + "|" +
             std::string(r.EnTete("x-essai")) + "|" + r.Corps);
  });
  auto rep = s.Envoyer("POST", "/a%20b/c%2Fd?x=1&y=%C3%A9", {{"X-Essai", "oui"}}, "corps");
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "POST|/a%20b/c%2Fd?x=1&y=%C3%A9|/a%20b/c%2Fd|/a b/c/d|x=1&y=%C3%A9|oui|corps");

  ClientHTTP c = s.Client();
  ASSERT_TRUE(c.EnvoyerBrut("PUT /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "6\r\ncorps \r\n6\r\nentier\r\n0\r\n\r\n"));
  auto morceaux = c.Lire();
  ASSERT_TRUE(morceaux) << morceaux.error();
  EXPECT_EQ(morceaux->Corps, "PUT|/t|/t|/t|||corps entier");
}

TEST(Serveur, LaReponseSortTelleQueLeHandlerLaEcrite) {
  plateforme::Routeur m;
  m.Handle("GET /cree", [](Reponse& w, const Requete&) {
    w.AjouterEnTete("Set-Cookie", "a=1");
    w.AjouterEnTete("Set-Cookie", "b=2");
    // A value carrying CR LF must not become a second header.
    w.DefinirEnTete("X-Injecte", "a\r\nSet-Cookie: pirate=1");
    w.EcrireStatut(201);
    w.Ecrire("cree");
  });
  m.Handle("GET /vide", [](Reponse& w, const Requete&) { WriteVide(w, 204); });
  m.Handle("GET /rien", [](Reponse&, const Requete&) {});
  ServeurDeTest s(m.CommeHandler());
  ClientHTTP c = s.Client();

  auto cree = c.Envoyer("GET", "/cree");
  ASSERT_TRUE(cree) << cree.error();
  EXPECT_EQ(cree->Statut, 201);
  EXPECT_EQ(cree->Valeurs("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(cree->EnTete("X-Injecte"), "a  Set-Cookie: pirate=1");
  EXPECT_EQ(cree->EnTete("Content-Length"), "4");
  EXPECT_FALSE(cree->EnTete("Date").empty());
  EXPECT_FALSE(cree->AEnTete("Server"));
  EXPECT_EQ(cree->Corps, "cree");

  auto vide = c.Envoyer("GET", "/vide");
  ASSERT_TRUE(vide) << vide.error();
  EXPECT_EQ(vide->Statut, 204);
  EXPECT_FALSE(vide->AEnTete("Content-Length"));

  // Nothing written at all is a 200 with an empty body; the kept connection still reads well.
  auto rien = c.Envoyer("GET", "/rien");
  ASSERT_TRUE(rien) << rien.error();
  EXPECT_EQ(rien->Statut, 200);
  EXPECT_EQ(rien->EnTete("Content-Length"), "0");
}

TEST(Serveur, HEADAnnonceLaLongueurSansEnvoyerLeCorps) {
  plateforme::Routeur m;
  m.Handle("GET /salut", Texte("bonjour"));
  ServeurDeTest s(m.CommeHandler());
  ClientHTTP c = s.Client();
  auto tete = c.Envoyer("HEAD", "/salut");
  ASSERT_TRUE(tete) << tete.error();
  EXPECT_EQ(tete->Statut, 200);
  EXPECT_EQ(tete->EnTete("Content-Length"), "7");
  // Had the body been sent, it would now be read as the next answer's status line.
  auto suite = c.Envoyer("GET", "/salut");
  ASSERT_TRUE(suite) << suite.error();
  EXPECT_EQ(suite->Corps, "bonjour");
}

class CorpsBornes : public ::testing::Test {
 protected:
  CorpsBornes() {
    auto compter = [this](Reponse& w, const Requete& r) {
      ++appels;
      w.Ecrire(std::to_string(r.Corps.size()));
    };
    m.Handle("POST /json", compter);
    m.Handle("POST /gros", compter, OptionsRoute{.CorpsMax = 4 << 20});
    plateforme::OptionsServeur o;
    o.OptionsPour = [this](std::string_view methode, std::string_view chemin) {
      return m.OptionsPour(methode, chemin);
    };
    s = std::make_unique<ServeurDeTest>(m.CommeHandler(), o);
  }

  static void AttendreTropGros(const std::expected<soutien::ReponseHTTP, std::string>& rep) {
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Statut, 413);
    EXPECT_EQ(rep->EnTete("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(rep->Corps, kTropGros);
  }

  plateforme::Routeur m;
  std::atomic<int> appels{0};
  std::unique_ptr<ServeurDeTest> s;
  const std::string deuxMio = std::string(2 << 20, 'x');
};

TEST_F(CorpsBornes, UneLongueurAnnonceeTropGrandeEstRefuseeAvantLaLecture) {
  // The header alone: the answer comes although not a byte of the body was sent.
  ClientHTTP c = s->Client();
  ASSERT_TRUE(c.EnvoyerBrut("POST /json HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                            "Content-Length: 2097152\r\n\r\n"));
  AttendreTropGros(c.Lire());
  EXPECT_TRUE(c.FermeParLeServeur(2s));

  // The whole body sent at once: the server reads none of it and closes under the sender, yet the
  // answer it sent first is still read.
  ClientHTTP tout = s->Client();
  AttendreTropGros(tout.Envoyer("POST", "/json", {{"Content-Type", "application/json"}}, deuxMio));
  EXPECT_EQ(appels.load(), 0);
}

TEST_F(CorpsBornes, LaBorneEstCelleDeLaRoute) {
  auto petit = s->Envoyer("POST", "/json", {}, std::string(1 << 20, 'x'));
  ASSERT_TRUE(petit) << petit.error();
  EXPECT_EQ(petit->Corps, std::to_string(1 << 20));
  auto gros = s->Envoyer("POST", "/gros", {}, deuxMio);
  ASSERT_TRUE(gros) << gros.error();
  EXPECT_EQ(gros->Statut, 200);
  EXPECT_EQ(gros->Corps, std::to_string(2 << 20));
}

TEST_F(CorpsBornes, UnCorpsParMorceauxQuiDepasseEstRefuse) {
  ClientHTTP c = s->Client();
  std::string morceau(256 << 10, 'x');
  std::string texte = "POST /json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 8; ++i) { texte += "40000\r\n" + morceau + "\r\n"; }
  texte += "0\r\n\r\n";
  (void)c.EnvoyerBrut(texte);  // the connection may close under it once the bound is passed
  AttendreTropGros(c.Lire());
  EXPECT_EQ(appels.load(), 0);
}

TEST_F(CorpsBornes, Expect100ContinueNInviteQueLesCorpsAdmis) {
  ClientHTTP c = s->Client();
  ASSERT_TRUE(c.EnvoyerBrut("POST /json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  auto interim = c.Lire(false, true);
  ASSERT_TRUE(interim) << interim.error();
  EXPECT_EQ(interim->Statut, 100);
  ASSERT_TRUE(c.EnvoyerBrut("abcde"));
  auto rep = c.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "5");

  ClientHTTP refuse = s->Client();
  ASSERT_TRUE(refuse.EnvoyerBrut(
      "POST /json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2097152\r\n\r\n"));
  auto premier = refuse.Lire(false, true);
  AttendreTropGros(premier);
}

TEST(Serveur, UnBlocDEnTetesTropGrandRecoit431) {
  plateforme::OptionsServeur o;
  o.EntetesMax = 2048;
  ServeurDeTest s(Texte("ok"), o);
  auto admis = s.Envoyer("GET", "/", {{"X-Long", std::string(1000, 'a')}});
  ASSERT_TRUE(admis) << admis.error();
  EXPECT_EQ(admis->Statut, 200);

  ClientHTTP c = s.Client();
  ASSERT_TRUE(c.EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(8000, 'a') + "\r\n\r\n"));
  auto rep = c.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Statut, 431);
  EXPECT_EQ(rep->EnTete("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(c.FermeParLeServeur(2s));
}

// However the bytes of requests arrive (several in one packet, a header cut in two, a body behind its
// header), each is answered once, in order, with its own body.
TEST(Serveur, LesRequetesSontLuesQuelQueSoitLeDecoupageDesOctets) {
  ServeurDeTest s([](Reponse& w, const Requete& r) { w.Ecrire(r.Methode + " " + r.Chemin + " [" + r.Corps + "]"); });
  struct Cas {
    const char* nom;
    std::vector<std::string> envois;
    std::vector<std::string> attendus;
  };
  Cas rafale{"deux cents requêtes d'un coup", {""}, {}};
  for (int i = 0; i < 200; ++i) {
    rafale.envois[0] += "GET /r" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    rafale.attendus.push_back("GET /r" + std::to_string(i) + " []");
  }
  const std::vector<Cas> cas = {
      rafale,
      {"trois requêtes d'un coup",
       {"GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
        "GET /c HTTP/1.1\r\nHost: x\r\n\r\n"},
       {"GET /a []", "POST /b [abc]", "GET /c []"}},
      {"une en-tête coupée en deux", {"GET /a HTTP/1.1\r\nHo", "st: x\r\n\r\n"}, {"GET /a []"}},
      {"une requête et le début de la suivante",
       {"GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Le", "ngth: 2\r\n\r\nz", "z"},
       {"GET /a []", "POST /b [zz]"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ClientHTTP client = s.Client();
    for (const std::string& e : c.envois) {
      ASSERT_TRUE(client.EnvoyerBrut(e));
      std::this_thread::sleep_for(20ms);  // so that each piece is read on its own
    }
    for (const std::string& attendu : c.attendus) {
      auto rep = client.Lire();
      ASSERT_TRUE(rep) << rep.error();
      EXPECT_EQ(rep->Corps, attendu);
    }
  }
}

// An answer far larger than what the socket takes at once, to a client that starts reading late,
// arrives whole, and the kept connection goes on serving.
TEST(Serveur, UneReponsePlusGrandeQueLeTamponDeLaSocketSortEntiere) {
  std::string grande(16 << 20, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) { grande[i] = static_cast<char>('a' + i % 26); }
  plateforme::Routeur m;
  m.Handle("GET /grande", Texte(grande));
  m.Handle("GET /suite", Texte("suite"));
  ServeurDeTest s(m.CommeHandler());
  ClientHTTP c = s.Client(10s);
  ASSERT_TRUE(c.EnvoyerBrut("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(200ms);  // the server has filled the socket and waits on it
  auto rep = c.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Statut, 200);
  EXPECT_EQ(rep->EnTete("Content-Length"), std::to_string(grande.size()));
  EXPECT_TRUE(rep->Corps == grande);
  auto suite = c.Envoyer("GET", "/suite");
  ASSERT_TRUE(suite) << suite.error();
  EXPECT_EQ(suite->Corps, "suite");
}

// The descriptors of the process that name an unlinked temporary file: a body's rest on disk.
std::size_t RestesSurDisque() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto cible = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && cible.ends_with("(deleted)") && cible.find("memfd:") == std::string::npos) { ++n; }
  }
  return n;
}

// Past the part kept in memory, an answer's body waits on disk while its reader does not read, and
// the bytes arrive whole and in order with the handler's shared part after them; the file goes
// with the answer. The body is larger than what the loopback's socket buffers take together.
TEST(Serveur, LaSuiteDUnGrandCorpsAttendSurDisqueSonLecteur) {
  std::string propre(24 << 20, '\0');
  for (std::size_t i = 0; i < propre.size(); ++i) { propre[i] = static_cast<char>('a' + i % 23); }
  auto partage = std::make_shared<const std::string>(100000, 'z');
  plateforme::Routeur m;
  m.Handle("GET /grande", [&](Reponse& w, const Requete&) {
    w.Ecrire(propre);
    w.EcrirePartage(partage, *partage);
  });
  m.Handle("GET /petite", Texte("petite"));
  plateforme::OptionsServeur o;
  o.CorpsEnMemoireMax = 4096;
  ServeurDeTest s(m.CommeHandler(), o);
  const std::size_t avant = RestesSurDisque();
  ClientHTTP c = s.Client(10s);
  ASSERT_TRUE(c.EnvoyerBrut("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto echeance = Horloge::now() + 2s;
  while (RestesSurDisque() == avant && Horloge::now() < echeance) { std::this_thread::sleep_for(10ms); }
  EXPECT_EQ(RestesSurDisque(), avant + 1);
  auto rep = c.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->EnTete("Content-Length"), std::to_string(propre.size() + partage->size()));
  EXPECT_TRUE(rep->Corps == propre + *partage);
  auto petite = c.Envoyer("GET", "/petite");
  ASSERT_TRUE(petite) << petite.error();
  EXPECT_EQ(petite->Corps, "petite");
  EXPECT_EQ(RestesSurDisque(), avant);

  // A reader that leaves midway: the file goes with its connection.
  ClientHTTP part = s.Client(10s);
  ASSERT_TRUE(part.EnvoyerBrut("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto ecrite = Horloge::now() + 2s;
  while (RestesSurDisque() == avant && Horloge::now() < ecrite) { std::this_thread::sleep_for(10ms); }
  EXPECT_EQ(RestesSurDisque(), avant + 1);
  part.Fermer();
  const auto fin = Horloge::now() + 2s;
  while (RestesSurDisque() != avant && Horloge::now() < fin) { std::this_thread::sleep_for(10ms); }
  EXPECT_EQ(RestesSurDisque(), avant);
}

TEST(Serveur, UneRequeteMalFormeeRecoit400EtLaConnexionSeFerme) {
  std::atomic<int> appels{0};
  ServeurDeTest s([&](Reponse& w, const Requete&) {
    ++appels;
    w.Ecrire("ok");
  });
  for (const char* brut : {
           "N'IMPORTE QUOI\r\n\r\n",
           "GET /a HTTP/1.1\r\n\r\n",  // HTTP/1.1 without Host
           "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n",
           "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
           "GET /a HTTP/1.1\r\nHost: x\r\nMauvais en-tete\r\n\r\n",
           "GET a HTTP/1.1\r\nHost: x\r\n\r\n",
       }) {
    ClientHTTP c = s.Client();
    ASSERT_TRUE(c.EnvoyerBrut(brut));
    auto rep = c.Lire();
    ASSERT_TRUE(rep) << brut << " : " << rep.error();
    EXPECT_EQ(rep->Statut, 400) << brut;
    EXPECT_TRUE(c.FermeParLeServeur(2s)) << brut;
  }
  EXPECT_EQ(appels.load(), 0);
}

// Framing a proxy in front could read otherwise: the request is refused and the connection ends,
// so nothing after it can be taken for a second request.
TEST(Serveur, UnCadrageAmbiguEstRefuse) {
  std::atomic<int> appels{0};
  ServeurDeTest s([&](Reponse& w, const Requete&) {
    ++appels;
    w.Ecrire("ok");
  });
  const std::string cachee = "GET /cachee HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string& brut : std::vector<std::string>{
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + cachee,
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n" + cachee,
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + cachee,
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: \r\n\r\n" + cachee,
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + cachee,
           "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + cachee,
           "POST /a HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: x, y\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: x,y\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: x y\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: u@x\r\n\r\n" + cachee,
           "GET /a HTTP/1.1\r\nHost: x:8o\r\n\r\n" + cachee,
       }) {
    SCOPED_TRACE(brut);
    ClientHTTP c = s.Client();
    ASSERT_TRUE(c.EnvoyerBrut(brut));
    auto rep = c.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Statut, 400);
    EXPECT_TRUE(c.FermeParLeServeur(3s));
  }
  EXPECT_EQ(appels.load(), 0);
}

// What the same rules allow: one host in any of a URI's forms, and the name of the chunked coding in
// any letter case, since coding names are compared so.
TEST(Serveur, UnHoteEtLeCodageParMorceauxSontLusSelonLaNorme) {
  ServeurDeTest s([](Reponse& w, const Requete& r) { w.Ecrire(std::string(r.EnTete("Host")) + " [" + r.Corps + "]"); });
  struct Cas {
    std::string hote;
    std::string codage;
  };
  const std::vector<Cas> cas = {
      {"exemple.fr", ""},       {"exemple.fr:8481", ""}, {"127.0.0.1:8481", ""},  {"[::1]:8481", ""},
      {"", ""},                 {"x", "chunked"},        {"x", "Chunked"},         {"x", "CHUNKED"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.hote + " / " + c.codage);
    ClientHTTP client = s.Client();
    std::string texte = "POST /a HTTP/1.1\r\nHost: " + c.hote + "\r\n";
    texte += c.codage.empty() ? "Content-Length: 3\r\n\r\nabc"
                              : "Transfer-Encoding: " + c.codage + "\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    ASSERT_TRUE(client.EnvoyerBrut(texte));
    auto rep = client.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Statut, 200);
    EXPECT_EQ(rep->Corps, c.hote + " [abc]");
  }
}

// A request refused before the end of its body: what the client goes on sending is never read, the
// connection closes at once under it, and the answer sent before is still there to read.
TEST(Serveur, UneRequeteRefuseeAvantSonCorpsEstFermeeSansLireLaSuite) {
  plateforme::Routeur m;
  m.Handle("POST /json", Texte("lu"));
  m.Handle("PUT /controle", Texte("lu"), OptionsRoute{.AvantLeCorps = [](Reponse& w, const Requete&) {
    WriteErr(w, 403, "refusé");
  }});
  plateforme::OptionsServeur o;
  o.EntetesMax = 2048;
  o.OptionsPour = [&m](std::string_view methode, std::string_view chemin) { return m.OptionsPour(methode, chemin); };
  ServeurDeTest s(m.CommeHandler(), o);
  struct Cas {
    const char* nom;
    std::string tete;
    int statut;
  };
  const std::vector<Cas> cas = {
      {"longueur annoncée au-delà de la borne",
       "POST /json HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", 413},
      {"corps par morceaux au-delà de la borne",
       "POST /json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n", 413},
      {"en-tête au-delà de la borne", "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(4000, 'a'), 431},
      {"cadrage ambigu", "POST /json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"refus de la route sur l'en-tête",
       "PUT /controle HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", 403},
  };
  const std::string bloc(64 << 10, 'b');
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ClientHTTP client = s.Client(3s);
    ASSERT_TRUE(client.EnvoyerBrut(c.tete));
    // As fast as the connection takes it: a server that read on would take hundreds of MiB a second,
    // one that kept the connection without reading would let the send wait out its delay.
    std::size_t envoyes = 0;
    std::string coupure;
    while (envoyes < (std::size_t{256} << 20)) {
      auto e = client.EnvoyerBrut(bloc);
      if (!e) {
        coupure = e.error();
        break;
      }
      envoyes += bloc.size();
    }
    EXPECT_TRUE(coupure.starts_with("send : ") && coupure != "send : délai dépassé") << coupure;
    EXPECT_LT(envoyes, std::size_t{32} << 20);
    auto rep = client.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Statut, c.statut);
  }
}

// What the body parser must hold whole before it can go on (a chunk line with its extensions, the
// trailer section) is bounded like a header: past it the request is refused, not buffered.
TEST(Serveur, UneLigneDeMorceauOuUnTrailerDemesureEstRefuse) {
  std::atomic<int> appels{0};
  ServeurDeTest s([&](Reponse& w, const Requete& r) {
    ++appels;
    w.Ecrire(r.Corps);
  });
  const std::string tete = "POST /t HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string enorme(64 << 10, 'e');
  std::string petitsTrailers;
  for (int i = 0; i < 2000; ++i) { petitsTrailers += "X-T" + std::to_string(i) + ": " + std::string(30, 'v') + "\r\n"; }
  struct Cas {
    const char* nom;
    std::string corps;
    bool admis;
  };
  const std::vector<Cas> cas = {
      {"extension courte", "3;nom=valeur\r\nabc\r\n0\r\n\r\n", true},
      {"trailer court", "3\r\nabc\r\n0\r\nX-Fin: oui\r\n\r\n", true},
      {"extension démesurée", "3;x=" + enorme + "\r\nabc\r\n0\r\n\r\n", false},
      {"un trailer démesuré", "3\r\nabc\r\n0\r\nX-Long: " + enorme + "\r\n\r\n", false},
      {"beaucoup de petits trailers", "3\r\nabc\r\n0\r\n" + petitsTrailers + "\r\n", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    appels = 0;
    ClientHTTP client = s.Client();
    ASSERT_TRUE(client.EnvoyerBrut(tete + c.corps));
    auto rep = client.Lire();
    ASSERT_TRUE(rep) << rep.error();
    if (c.admis) {
      EXPECT_EQ(rep->Statut, 200);
      EXPECT_EQ(rep->Corps, "abc");
      continue;
    }
    EXPECT_TRUE(rep->Statut == 400 || rep->Statut == 431) << rep->Statut;
    EXPECT_TRUE(client.FermeParLeServeur(3s));
    EXPECT_EQ(appels.load(), 0);
  }
}

TEST(Serveur, UnClientMuetEstCoupeApresLeDelaiDesEnTetesSansGenerLesAutres) {
  ServeurDeTest s(Texte("ok"), DelaisCourts());
  ClientHTTP muet = s.Client();
  ASSERT_TRUE(muet.EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\n"));
  auto debut = Horloge::now();
  auto autre = s.Envoyer("GET", "/");
  ASSERT_TRUE(autre) << autre.error();
  EXPECT_EQ(autre->Corps, "ok");
  EXPECT_TRUE(muet.FermeParLeServeur(3s));
  EXPECT_GE(Horloge::now() - debut, 250ms);
}

TEST(Serveur, LeDelaiDesEnTetesCourtDepuisLePremierOctet) {
  auto o = DelaisCourts();
  o.DelaiInactivite = 2s;
  ServeurDeTest s(Texte("ok"), o);

  // One byte at a time keeps the connection busy, not alive.
  ClientHTTP goutte = s.Client();
  std::string texte = "GET /" + std::string(100, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  auto debut = Horloge::now();
  bool coupe = false;
  for (char octet : texte) {
    if (!goutte.EnvoyerBrut(std::string_view(&octet, 1)) || goutte.FermeParLeServeur(50ms)) {
      coupe = true;
      break;
    }
  }
  EXPECT_TRUE(coupe);
  EXPECT_LT(Horloge::now() - debut, 2s);

  // A kept connection may wait longer than the header delay before its next request.
  ClientHTTP garde = s.Client();
  ASSERT_TRUE(garde.Envoyer("GET", "/"));
  std::this_thread::sleep_for(600ms);
  auto suite = garde.Envoyer("GET", "/");
  ASSERT_TRUE(suite) << suite.error();
  EXPECT_EQ(suite->Corps, "ok");
}

TEST(Serveur, UneConnexionInactiveEstFermee) {
  ServeurDeTest s(Texte("ok"), DelaisCourts());
  ClientHTTP c = s.Client();
  ASSERT_TRUE(c.Envoyer("GET", "/"));
  auto debut = Horloge::now();
  EXPECT_TRUE(c.FermeParLeServeur(3s));
  EXPECT_GE(Horloge::now() - debut, 250ms);
}

TEST(Serveur, UnCorpsQuiNArrivePasEstCoupe) {
  ServeurDeTest s(Texte("ok"), DelaisCourts());
  ClientHTTP c = s.Client();
  ASSERT_TRUE(c.EnvoyerBrut("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc"));
  EXPECT_TRUE(c.FermeParLeServeur(3s));
}

// A body that brings less than the minimum in a window is cut, long before the body delay; one
// that keeps the pace, however long, is read whole.
TEST(Serveur, UnCorpsQuiGoutteEstCoupeUnCorpsAuRythmeEstLu) {
  plateforme::OptionsServeur o;
  o.DelaiCorps = 30s;
  o.FenetreDebitCorps = 300ms;
  o.DebitCorpsMin = 100;
  ServeurDeTest s([](Reponse& w, const Requete& r) { w.Ecrire(std::to_string(r.Corps.size())); }, o);

  ClientHTTP goutte = s.Client();
  ASSERT_TRUE(goutte.EnvoyerBrut("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"));
  bool coupe = false;
  for (int i = 0; i < 200 && !coupe; ++i) {
    coupe = !goutte.EnvoyerBrut("0123456789") || goutte.FermeParLeServeur(50ms);
  }
  EXPECT_TRUE(coupe);

  ClientHTTP rythme = s.Client();
  ASSERT_TRUE(rythme.EnvoyerBrut("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(rythme.EnvoyerBrut(std::string(200, 'r')));
    std::this_thread::sleep_for(150ms);  // two windows and more in all, each well fed
  }
  auto rep = rythme.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "1000");
}

// A raw client that reads its answer at a pace: `morceau` bytes every `pas`; after `pause_apres`
// bytes it stops reading for `pause`, then reads on as fast as it can. What came before the server
// ended the connection, or before 20 s.
std::string LireAuRythme(unsigned short port, std::string_view requete, std::size_t morceau,
                         std::chrono::milliseconds pas, std::size_t pauseApres = SIZE_MAX,
                         std::chrono::milliseconds pause = 0ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string lu;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(fd, requete.data(), requete.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(requete.size())) {
    ::close(fd);
    return lu;
  }
  timeval attente{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &attente, sizeof attente);
  std::vector<char> tampon(morceau);
  bool enPause = false;
  for (const auto fin = Horloge::now() + 20s; Horloge::now() < fin;) {
    if (!enPause && lu.size() >= pauseApres) {
      enPause = true;
      std::this_thread::sleep_for(pause);
      tampon.resize(1 << 20);
    }
    const ssize_t n = ::recv(fd, tampon.data(), tampon.size(), 0);
    if (n <= 0) { break; }
    lu.append(tampon.data(), static_cast<std::size_t>(n));
    if (!enPause) { std::this_thread::sleep_for(pas); }
  }
  ::close(fd);
  return lu;
}

// An answer's client must take bytes in every window, not the whole answer within a delay: a slow
// steady reader gets a body that takes many times the body delay, and one that stops reading is cut
// after a window, its body incomplete.
TEST(Serveur, UneReponseQuiAvanceNEstJamaisCoupeeUneQuiSArreteLEst) {
  plateforme::OptionsServeur o;
  o.DelaiCorps = 300ms;
  o.FenetreDebitCorps = 400ms;
  const std::string corps(std::size_t{1} << 20, 'l');
  plateforme::Routeur m;
  m.Handle("GET /grande", Texte(corps));
  m.Handle("GET /enorme", Texte(std::string(std::size_t{16} << 20, 'e')));
  ServeurDeTest s(m.CommeHandler(), o);

  const auto debut = Horloge::now();
  const std::string lent = LireAuRythme(s.Port(), "GET /grande HTTP/1.1\r\nHost: x\r\n\r\n", 16 << 10, 50ms);
  EXPECT_GT(Horloge::now() - debut, 2s);  // about 320 KiB a second
  ASSERT_GT(lent.size(), corps.size());
  EXPECT_TRUE(lent.ends_with("\r\n\r\n" + corps));

  // Stopped for three windows: what the socket buffers held comes, then the end, far short of the body.
  const std::string coupe = LireAuRythme(s.Port(), "GET /enorme HTTP/1.1\r\nHost: x\r\n\r\n", 16 << 10, 10ms,
                                         64 << 10, 1200ms);
  EXPECT_GT(coupe.size(), std::size_t{64} << 10);
  EXPECT_LT(coupe.size(), std::size_t{4} << 20);
}

TEST(Serveur, DesClientsLentsPlusNombreuxQueLesTravailleursNeBloquentPersonne) {
  plateforme::OptionsServeur o;
  o.FilsTravail = 2;
  ServeurDeTest s(Texte("ok"), o);
  std::vector<ClientHTTP> lents;
  for (int i = 0; i < 6; ++i) {
    lents.push_back(s.Client());
    ASSERT_TRUE(lents.back().EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\n"));
  }
  for (int i = 0; i < 3; ++i) {
    lents.push_back(s.Client());
    ASSERT_TRUE(lents.back().EnvoyerBrut("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789"));
  }
  ClientHTTP normal = s.Client(2s);
  auto rep = normal.Envoyer("GET", "/");
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "ok");
}

// GET /lent, held in its handler until the test lets it go: `Retenir` sends it and waits until the
// handler is in; `Relacher` lets it go and reads its answer.
struct RouteRetenue {
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::promise<void> entre;

  void Enregistrer(plateforme::Routeur& m) {
    m.Handle("GET /lent", [this](Reponse& w, const Requete&) {
      entre.set_value();
      libere.wait_for(10s);
      w.Ecrire("lent");
    });
  }
  bool Retenir(ClientHTTP& c) {
    return c.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n") &&
           entre.get_future().wait_for(5s) == std::future_status::ready;
  }
  void Relacher(ClientHTTP& c) {
    liberer.set_value();
    auto rep = c.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "lent");
  }
};

// Connections opened together share a network thread; a handler that blocks there would hold up
// the others, which the listener no longer reads meanwhile. Whether they were opened before the
// handler started or after, each of them is served while it blocks, on any route.
TEST(Serveur, UnHandlerQuiBloqueNeRetientPasLesConnexionsDeSonFil) {
  RouteRetenue lente;
  plateforme::Routeur m;
  lente.Enregistrer(m);
  m.Handle("GET /rapide", Texte("rapide"));
  m.Handle("GET /sonde", Texte("ok"), OptionsRoute{.SansAttente = true});
  plateforme::OptionsServeur o;
  o.FilsReseau = 1;  // every new connection on the same thread
  o.FilsTravail = 3;
  o.OptionsPour = [&m](std::string_view methode, std::string_view chemin) { return m.OptionsPour(methode, chemin); };
  ServeurDeTest s(m.CommeHandler(), o);

  ClientHTTP patient = s.Client();
  std::vector<ClientHTTP> voisins;
  for (int i = 0; i < 2; ++i) {
    voisins.push_back(s.Client(2s));
    ASSERT_TRUE(voisins.back().Envoyer("GET", "/sonde"));  // accepted, on the slow one's thread
  }
  ASSERT_TRUE(lente.Retenir(patient));
  voisins.push_back(s.Client(2s));
  for (int tour = 0; tour < 2; ++tour) {
    for (std::size_t i = 0; i < voisins.size(); ++i) {
      auto rep = voisins[i].Envoyer("GET", "/rapide");
      ASSERT_TRUE(rep) << "voisin " << i << " : " << rep.error();
      EXPECT_EQ(rep->Corps, "rapide");
    }
  }
  lente.Relacher(patient);
}

TEST(Serveur, UnHandlerLentNeRetientPasLesAutresConnexions) {
  RouteRetenue lente;
  plateforme::Routeur m;
  lente.Enregistrer(m);
  m.Handle("GET /rapide", Texte("rapide"));
  plateforme::OptionsServeur o;
  o.FilsTravail = 2;
  ServeurDeTest s(m.CommeHandler(), o);

  ClientHTTP patient = s.Client();
  ASSERT_TRUE(lente.Retenir(patient));
  ClientHTTP presse = s.Client(2s);
  for (int i = 0; i < 3; ++i) {
    auto rep = presse.Envoyer("GET", "/rapide");
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "rapide");
  }
  lente.Relacher(patient);
}

// Kept connections that each ran one handler that may block, then went idle, must hold no thread:
// slow handlers coming next fill every worker and the queue behind, and the probe on other kept
// connections still answers at once, as their network threads run none of those handlers.
TEST(Serveur, DesConnexionsInactivesQuiOntBloqueNeLaissentPasLesHandlersLentsSurLesFilsPartages) {
  constexpr unsigned kTravail = 4;
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::atomic<unsigned> entres{0};
  plateforme::Routeur m;
  m.Handle("GET /moi", Texte("moi"));
  m.Handle("GET /lent", [&](Reponse& w, const Requete&) {
    ++entres;
    libere.wait_for(10s);
    w.Ecrire("lent");
  });
  m.Handle("GET /healthz", Texte("ok"), OptionsRoute{.SansAttente = true});
  plateforme::OptionsServeur o;
  o.FilsReseau = 2;
  o.FilsTravail = kTravail;
  o.OptionsPour = [&m](std::string_view methode, std::string_view chemin) { return m.OptionsPour(methode, chemin); };
  ServeurDeTest s(m.CommeHandler(), o);

  std::vector<ClientHTTP> sondes, inactives, lents;
  for (int i = 0; i < 4; ++i) {
    sondes.push_back(s.Client(2s));
    ASSERT_TRUE(sondes.back().Envoyer("GET", "/healthz"));
  }
  for (unsigned i = 0; i < 2 * kTravail; ++i) {
    inactives.push_back(s.Client(2s));
    auto rep = inactives.back().Envoyer("GET", "/moi");
    ASSERT_TRUE(rep) << rep.error();
    ASSERT_EQ(rep->Corps, "moi");
  }
  // As many slow handlers as workers, and two more waiting for one.
  for (unsigned i = 0; i < kTravail + 2; ++i) {
    lents.push_back(s.Client(12s));
    ASSERT_TRUE(lents.back().EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  for (auto fin = Horloge::now() + 2s; entres < kTravail && Horloge::now() < fin;) { std::this_thread::sleep_for(5ms); }
  EXPECT_EQ(entres.load(), kTravail);
  std::this_thread::sleep_for(50ms);  // the two others reach the queue

  for (std::size_t i = 0; i < sondes.size(); ++i) {
    const auto debut = Horloge::now();
    auto rep = sondes[i].Envoyer("GET", "/healthz");
    ASSERT_TRUE(rep) << "sonde " << i << " : " << rep.error();
    EXPECT_EQ(rep->Corps, "ok");
    EXPECT_LT(Horloge::now() - debut, 50ms) << "sonde " << i;
  }
  EXPECT_EQ(entres.load(), kTravail);  // the queue waits for a worker; no other thread took it up
  liberer.set_value();
  for (ClientHTTP& c : lents) {
    auto rep = c.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "lent");
  }
  for (ClientHTTP& c : inactives) {
    auto rep = c.Envoyer("GET", "/moi");
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "moi");
  }
}

// A route that never blocks is served on the network thread: it answers while every worker is held,
// and an exception there is still the clean 500, after which the connection goes on.
// Computation routes have their pool and their bounded queue: filled up, they leave the shared
// workers free, and one more is answered 503 at once.
TEST(Serveur, LesCalculsLourdsNePrennentAucunTravailleurEtLeurFileEstBornee) {
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::atomic<int> entres{0};
  plateforme::Routeur m;
  m.Handle("POST /calcul", [&](Reponse& w, const Requete&) {
    ++entres;
    libere.wait_for(10s);
    w.Ecrire("calculé");
  }, OptionsRoute{.CalculLourd = true});
  m.Handle("GET /autre", Texte("ok"));
  plateforme::OptionsServeur o;
  o.FilsTravail = 1;
  o.FilsCalcul = 1;
  o.CalculsEnAttenteMax = 2;
  o.OptionsPour = [&m](std::string_view methode, std::string_view chemin) { return m.OptionsPour(methode, chemin); };
  ServeurDeTest s(m.CommeHandler(), o);

  // One runs, two wait: more than the one shared worker, which stays free.
  std::vector<ClientHTTP> calculs;
  for (int i = 0; i < 3; ++i) {
    calculs.push_back(s.Client());
    ASSERT_TRUE(calculs.back().EnvoyerBrut("POST /calcul HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    if (i == 0) {
      for (int k = 0; k < 500 && entres.load() == 0; ++k) { std::this_thread::sleep_for(10ms); }
      ASSERT_EQ(entres.load(), 1);
    }
  }
  std::this_thread::sleep_for(100ms);  // the two others reach the queue
  for (int i = 0; i < 3; ++i) {
    auto autre = s.Envoyer("GET", "/autre");
    ASSERT_TRUE(autre) << autre.error();
    EXPECT_EQ(autre->Corps, "ok");
  }
  ClientHTTP deTrop = s.Client();
  ASSERT_TRUE(deTrop.EnvoyerBrut("POST /calcul HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
  auto refus = deTrop.Lire();
  ASSERT_TRUE(refus) << refus.error();
  EXPECT_EQ(refus->Statut, 503);
  EXPECT_EQ(refus->EnTete("Retry-After"), "1");
  EXPECT_EQ(entres.load(), 1);

  liberer.set_value();
  for (ClientHTTP& c : calculs) {
    auto rep = c.Lire();
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "calculé");
  }
}

TEST(Serveur, UneRouteSansAttenteRepondAlorsQueTousLesTravailleursSontPris) {
  CaptureJournal capture;
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::promise<void> entre;
  plateforme::Routeur m;
  m.Handle("GET /lent", [&](Reponse& w, const Requete&) {
    entre.set_value();
    libere.wait_for(10s);
    w.Ecrire("lent");
  });
  m.Handle("GET /sonde", Texte("ok"), OptionsRoute{.SansAttente = true});
  m.Handle("GET /boum", [](Reponse&, const Requete&) -> void { throw std::runtime_error("panne de test"); },
           OptionsRoute{.SansAttente = true});
  plateforme::OptionsServeur o;
  o.FilsTravail = 1;
  o.OptionsPour = [&m](std::string_view methode, std::string_view chemin) { return m.OptionsPour(methode, chemin); };
  ServeurDeTest s(m.CommeHandler(), o);

  ClientHTTP patient = s.Client();
  ASSERT_TRUE(patient.EnvoyerBrut("GET /lent HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(entre.get_future().wait_for(5s), std::future_status::ready);
  ClientHTTP presse = s.Client(2s);
  for (int i = 0; i < 2; ++i) {
    auto rep = presse.Envoyer("GET", "/sonde");
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Corps, "ok");
  }
  auto boum = presse.Envoyer("GET", "/boum");
  ASSERT_TRUE(boum) << boum.error();
  EXPECT_EQ(boum->Statut, 500);
  EXPECT_EQ(boum->Corps, "{\"error\":\"erreur interne\"}\n");
  auto suite = presse.Envoyer("GET", "/sonde");
  ASSERT_TRUE(suite) << suite.error();
  EXPECT_EQ(suite->Corps, "ok");
  liberer.set_value();
  auto rep = patient.Lire();
  ASSERT_TRUE(rep) << rep.error();
  EXPECT_EQ(rep->Corps, "lent");
}

TEST(Serveur, UnHandlerQuiLeveUneExceptionDonne500) {
  CaptureJournal capture;
  plateforme::Routeur m;
  m.Handle("GET /boum", [](Reponse&, const Requete&) -> void { throw std::runtime_error("panne de test"); });
  m.Handle("GET /boum-tard", [](Reponse& w, const Requete&) -> void {
    w.EcrireStatut(202);
    w.Ecrire("partiel");
    throw std::runtime_error("panne tardive");
  });
  m.Handle("GET /ok", Texte("ok"));
  {
    ServeurDeTest s(m.CommeHandler());
    ClientHTTP c = s.Client();
    auto rep = c.Envoyer("GET", "/boum");
    ASSERT_TRUE(rep) << rep.error();
    EXPECT_EQ(rep->Statut, 500);
    EXPECT_EQ(rep->EnTete("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(rep->Corps, "{\"error\":\"erreur interne\"}\n");
    auto suite = c.Envoyer("GET", "/ok");
    ASSERT_TRUE(suite) << suite.error();
    EXPECT_EQ(suite->Corps, "ok");

    // Once something was written it is not sent: with its length it would look whole. The same 500
    // goes instead, and the connection ends with it.
    auto tard = c.Envoyer("GET", "/boum-tard");
    ASSERT_TRUE(tard) << tard.error();
    EXPECT_EQ(tard->Statut, 500);
    EXPECT_EQ(tard->Corps, "{\"error\":\"erreur interne\"}\n");
    EXPECT_TRUE(c.FermeParLeServeur(2s));
  }
  auto journal = capture.Lignes();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_NE(journal[0].find("panne de test"), std::string::npos) << journal[0];
  EXPECT_NE(journal[0].find("/boum"), std::string::npos) << journal[0];
}

TEST(Serveur, DesRequetesConcurrentesSurDeNombreusesConnexions) {
  plateforme::Routeur m;
  m.Handle("GET /echo/{t}/{i}", [](Reponse& w, const Requete& r) {
    std::this_thread::sleep_for(1ms);  // so that requests overlap on the workers
    w.Ecrire(r.Parametre("t") + "-" + r.Parametre("i"));
  });
  plateforme::OptionsServeur o;
  o.FilsTravail = 4;
  ServeurDeTest s(m.CommeHandler(), o);
  constexpr int kFils = 16, kRequetes = 25;
  std::atomic<int> justes{0};
  std::vector<std::thread> fils;
  for (int t = 0; t < kFils; ++t) {
    fils.emplace_back([&, t] {
      ClientHTTP c = s.Client();
      for (int i = 0; i < kRequetes; ++i) {
        auto rep = c.Envoyer("GET", "/echo/" + std::to_string(t) + "/" + std::to_string(i));
        if (rep && rep->Corps == std::to_string(t) + "-" + std::to_string(i)) { ++justes; }
      }
    });
  }
  for (auto& f : fils) { f.join(); }
  EXPECT_EQ(justes.load(), kFils * kRequetes);
}

TEST(Serveur, ServirSertJusquALArret) {
  plateforme::OptionsServeur o;
  o.Adresse = "127.0.0.1:0";
  plateforme::ServeurHTTP s(o, Texte("ok"));
  ASSERT_TRUE(s.Ecouter());
  std::promise<std::string> fin;
  std::thread fil([&] { fin.set_value(s.Servir()); });
  auto rep = ClientHTTP(s.Port()).Envoyer("GET", "/");
  EXPECT_TRUE(rep && rep->Corps == "ok");
  s.Arreter();
  auto f = fin.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(f.get().empty());
  fil.join();
}

// Connections go to the network threads in turn: each of these lands on another one, and every
// thread must serve, whether the server runs from Servir or from Demarrer.
TEST(Serveur, ChaqueFilReseauSertSesConnexions) {
  plateforme::OptionsServeur o;
  o.Adresse = "127.0.0.1:0";
  o.FilsReseau = 4;
  const Handler echo = [](Reponse& w, const Requete& r) { w.Ecrire(r.Chemin); };
  auto verifier = [](unsigned short port) {
    std::vector<ClientHTTP> clients;
    for (int i = 0; i < 9; ++i) { clients.emplace_back(port, 2s); }
    for (int tour = 0; tour < 3; ++tour) {
      for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::string chemin = "/" + std::to_string(i) + "/" + std::to_string(tour);
        auto rep = clients[i].Envoyer("GET", chemin);
        ASSERT_TRUE(rep) << "connexion " << i << " : " << rep.error();
        EXPECT_EQ(rep->Corps, chemin);
      }
    }
  };

  plateforme::ServeurHTTP servi(o, echo);
  ASSERT_TRUE(servi.Ecouter());
  std::promise<std::string> fin;
  std::thread fil([&] { fin.set_value(servi.Servir()); });
  verifier(servi.Port());
  servi.Arreter();
  auto f = fin.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  fil.join();

  ServeurDeTest demarre(echo, o);
  verifier(demarre.Port());
}

// A stop waits for the handlers already running on the workers, whatever network thread their
// connections are on.
TEST(Serveur, ArreterAttendLesHandlersEnCours) {
  std::promise<void> liberer;
  std::shared_future<void> libere = liberer.get_future().share();
  std::atomic<int> entres{0}, finis{0};
  plateforme::OptionsServeur o;
  o.Adresse = "127.0.0.1:0";
  o.FilsReseau = 2;
  o.FilsTravail = 2;
  plateforme::ServeurHTTP s(o, [&](Reponse& w, const Requete&) {
    ++entres;
    libere.wait_for(10s);
    std::this_thread::sleep_for(20ms);
    w.Ecrire("fini");
    ++finis;
  });
  ASSERT_TRUE(s.Ecouter());
  s.Demarrer();
  std::vector<ClientHTTP> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back(s.Port());
    ASSERT_TRUE(clients.back().EnvoyerBrut("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  const auto echeance = Horloge::now() + 5s;
  while (entres.load() < 2 && Horloge::now() < echeance) { std::this_thread::sleep_for(1ms); }
  ASSERT_EQ(entres.load(), 2);

  std::promise<int> finisALArret;
  std::thread arret([&] {
    s.Arreter();
    finisALArret.set_value(finis.load());
  });
  std::this_thread::sleep_for(100ms);
  liberer.set_value();
  auto f = finisALArret.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 2);
  arret.join();
}

TEST(Serveur, EcouteSurToutesLesInterfacesOuDitPourquoiNon) {
  plateforme::OptionsServeur o;
  o.Adresse = ":0";
  plateforme::ServeurHTTP partout(o, [](Reponse& w, const Requete& r) { w.Ecrire(r.AdresseDistante); });
  ASSERT_TRUE(partout.Ecouter());
  ASSERT_NE(partout.Port(), 0);
  partout.Demarrer();
  ClientHTTP c(partout.Port());
  auto rep = c.Envoyer("GET", "/");
  ASSERT_TRUE(rep) << rep.error();
  // An IPv4 peer reads as IPv4 even on a socket that takes both families.
  EXPECT_TRUE(rep->Corps.starts_with("127.0.0.1:")) << rep->Corps;

  o.Adresse = "127.0.0.1:" + std::to_string(partout.Port());
  plateforme::ServeurHTTP occupe(o, Texte(""));
  auto r = occupe.Ecouter();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(o.Adresse), std::string::npos) << r.error();

  for (const char* mauvaise : {"sans-port", "127.0.0.1:99999", "127.0.0.1:http"}) {
    o.Adresse = mauvaise;
    plateforme::ServeurHTTP s(o, Texte(""));
    EXPECT_FALSE(s.Ecouter()) << mauvaise;
  }
  o.Adresse = "localhost:0";
  plateforme::ServeurHTTP local(o, Texte(""));
  EXPECT_TRUE(local.Ecouter());
  partout.Arreter();
}

}  // namespace
