// The in-memory store through the real router and HTTP server.
#include "racine/transverse/magasin_memoire.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "tests/support/client_http.hpp"

namespace {

using namespace std::chrono_literals;
using Temps = std::chrono::system_clock::time_point;
using soutien::EnTetesHTTP;
using soutien::ReponseHTTP;

constexpr std::int64_t kDepot = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr std::string_view kDateDepot = "Tue, 14 Nov 2023 22:13:20 GMT";

class MagasinMemoireHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    enregistrerRoutesMagasinMemoire(mux, magasin);
    plateforme::OptionsServeur options;
    options.OptionsPour = [this](std::string_view m, std::string_view c) { return mux.OptionsPour(m, c); };
    serveur = std::make_unique<soutien::ServeurDeTest>(mux.CommeHandler(), options);
  }

  // The addresses name the base; the test server is reached on its own port.
  std::string Cible(const std::expected<std::string, Erreur>& url) const {
    EXPECT_TRUE(url);
    EXPECT_TRUE(url->starts_with(magasin.Base() + "/magasin-memoire/")) << *url;
    return url->substr(magasin.Base().size());
  }
  std::string Depot(const std::string& cle, std::chrono::seconds ttl = 600s) {
    return Cible(magasin.URLDepot(ctx, cle, "video/mp4", ttl));
  }
  std::string Lecture(const std::string& cle, std::chrono::seconds ttl = 600s) {
    return Cible(magasin.URLLecture(ctx, cle, ttl));
  }
  ReponseHTTP Envoyer(std::string_view methode, const std::string& cible, const EnTetesHTTP& e = {},
                      std::string_view corps = {}) {
    auto r = serveur->Envoyer(methode, cible, e, corps);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ReponseHTTP{};
  }
  void Deposer(const std::string& cle, std::string_view octets, const EnTetesHTTP& e = {}) {
    ReponseHTTP r = Envoyer("PUT", Depot(cle), e, octets);
    ASSERT_EQ(r.Statut, 200) << r.Corps;
  }

  static void AttendreCORS(const ReponseHTTP& r) {
    EXPECT_EQ(r.EnTete("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.EnTete("Access-Control-Allow-Methods"), "GET, PUT, OPTIONS");
    EXPECT_EQ(r.EnTete("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r.EnTete("Access-Control-Max-Age"), "600");
  }

  std::atomic<std::int64_t> maintenant{kDepot};
  magasinMemoire magasin{"http://127.0.0.1:8481", [this] { return Temps(std::chrono::seconds(maintenant.load())); }};
  plateforme::Routeur mux;
  std::unique_ptr<soutien::ServeurDeTest> serveur{};
  Contexte ctx{};
};

TEST_F(MagasinMemoireHTTP, AllerRetourDUneCleAvecDesBarres) {
  const std::string cle = "depots/compte a/video 1/original.mp4";
  const std::string octets = "des octets\0de vidéo" + std::string(3000, 'x');
  ReponseHTTP depot = Envoyer("PUT", Depot(cle), {{"Content-Type", "video/mp4"}}, octets);
  EXPECT_EQ(depot.Statut, 200);
  EXPECT_EQ(depot.Corps, "");
  AttendreCORS(depot);

  auto d = magasin.Decrire(ctx, cle);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->TailleOctets, static_cast<std::int64_t>(octets.size()));
  EXPECT_EQ(d->TypeContenu, "video/mp4");
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 1 << 20).value(), octets);
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 4).value(), "des ");

  ReponseHTTP lu = Envoyer("GET", Lecture(cle));
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(lu.Corps, octets);
  EXPECT_EQ(lu.EnTete("Content-Type"), "video/mp4");
  EXPECT_EQ(lu.EnTete("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(lu.EnTete("Last-Modified"), kDateDepot);
  EXPECT_EQ(lu.EnTete("Accept-Ranges"), "bytes");
  // Outside /v0/: no no-store header from this route.
  EXPECT_FALSE(lu.AEnTete("Cache-Control"));
  AttendreCORS(lu);

  ReponseHTTP tete = Envoyer("HEAD", Lecture(cle));
  EXPECT_EQ(tete.Statut, 200);
  EXPECT_EQ(tete.EnTete("Content-Length"), std::to_string(octets.size()));
  EXPECT_EQ(tete.EnTete("Content-Type"), "video/mp4");
  EXPECT_EQ(tete.Corps, "");

  // A new upload replaces the object whole.
  Deposer(cle, "court", {{"Content-Type", "video/webm"}});
  EXPECT_EQ(magasin.Decrire(ctx, cle)->TailleOctets, 5);
  EXPECT_EQ(Envoyer("GET", Lecture(cle)).Corps, "court");

  ASSERT_TRUE(magasin.Retirer(ctx, cle));
  EXPECT_TRUE(magasin.Retirer(ctx, cle));  // absent: still no error
  ReponseHTTP absent = Envoyer("GET", Lecture(cle));
  EXPECT_EQ(absent.Statut, 404);
  EXPECT_EQ(absent.Corps, "{\"error\":\"objet absent du magasin\"}\n");
  AttendreCORS(absent);
  EXPECT_TRUE(magasin.Decrire(ctx, cle).error().est(solo::ErrObjetAbsent));
  EXPECT_TRUE(magasin.LireDebut(ctx, cle, 1).error().est(solo::ErrObjetAbsent));
}

TEST_F(MagasinMemoireHTTP, SansTypeServiCommeOctetsSansDevinette) {
  // Bytes that look like a page must not be served as one.
  Deposer("page", "<html><script>alert(1)</script>");
  EXPECT_EQ(magasin.Decrire(ctx, "page")->TypeContenu, "");
  ReponseHTTP lu = Envoyer("GET", Lecture("page"));
  EXPECT_EQ(lu.Statut, 200);
  EXPECT_EQ(lu.EnTete("Content-Type"), "application/octet-stream");
  EXPECT_EQ(lu.EnTete("X-Content-Type-Options"), "nosniff");
}

TEST_F(MagasinMemoireHTTP, PlagesDOctets) {
  Deposer("chiffres", "0123456789", {{"Content-Type", "text/plain"}});
  struct Cas {
    std::string plage;
    int statut;
    std::string corps, contentRange;
  };
  for (const Cas& c : std::vector<Cas>{
           {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
           {"bytes=7-", 206, "789", "bytes 7-9/10"},
           {"bytes=-4", 206, "6789", "bytes 6-9/10"},
           {"bytes=-40", 206, "0123456789", "bytes 0-9/10"},
           {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
           {"bytes= 2-2 ", 206, "2", "bytes 2-2/10"},
           {"bytes=10-, 2-3", 206, "23", "bytes 2-3/10"},  // the range past the end is dropped
           {"bytes=0-1,4-5", 200, "0123456789", ""},       // several ranges: the whole object
           {"bytes=10-", 416, "", "bytes */10"},
           {"bytes=-0", 416, "", "bytes */10"},
           {"bytes=3-1", 416, "", ""},
           {"octets=0-1", 416, "", ""},
           {"bytes=a-b", 416, "", ""},
       }) {
    ReponseHTTP r = Envoyer("GET", Lecture("chiffres"), {{"Range", c.plage}});
    EXPECT_EQ(r.Statut, c.statut) << c.plage;
    if (c.statut != 416) { EXPECT_EQ(r.Corps, c.corps) << c.plage; }
    EXPECT_EQ(r.EnTete("Content-Range"), c.contentRange) << c.plage;
    AttendreCORS(r);
  }
  ReponseHTTP tete = Envoyer("HEAD", Lecture("chiffres"), {{"Range", "bytes=2-5"}});
  EXPECT_EQ(tete.Statut, 206);
  EXPECT_EQ(tete.EnTete("Content-Length"), "4");
}

TEST_F(MagasinMemoireHTTP, RequetesConditionnelles) {
  Deposer("objet", "0123456789", {{"Content-Type", "text/plain"}});
  maintenant = kDepot + 3600;
  const std::string avant = "Tue, 14 Nov 2023 22:13:19 GMT";
  const std::string apres = "Tue, 14 Nov 2023 22:13:21 GMT";
  struct Cas {
    EnTetesHTTP entetes;
    int statut;
  };
  for (const Cas& c : std::vector<Cas>{
           {{{"If-Modified-Since", std::string(kDateDepot)}}, 304},
           {{{"If-Modified-Since", apres}}, 304},
           {{{"If-Modified-Since", avant}}, 200},
           {{{"If-Modified-Since", "Tuesday, 14-Nov-23 22:13:20 GMT"}}, 304},  // RFC 850
           {{{"If-Modified-Since", "Tue Nov 14 22:13:20 2023"}}, 304},        // asctime
           {{{"If-Modified-Since", "hier"}}, 200},
           {{{"If-Unmodified-Since", avant}}, 412},
           {{{"If-Unmodified-Since", std::string(kDateDepot)}}, 200},
           {{{"If-None-Match", "*"}}, 304},
           {{{"If-None-Match", "\"v1\""}, {"If-Modified-Since", apres}}, 200},  // If-None-Match wins
           {{{"If-Match", "\"v1\""}}, 412},
           {{{"If-Match", "*"}}, 200},
           {{{"Range", "bytes=0-1"}, {"If-Range", std::string(kDateDepot)}}, 206},
           {{{"Range", "bytes=0-1"}, {"If-Range", avant}}, 200},
           {{{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}, 200},
       }) {
    ReponseHTTP r = Envoyer("GET", Lecture("objet"), c.entetes);
    EXPECT_EQ(r.Statut, c.statut) << c.entetes[0].first << ": " << c.entetes[0].second;
    if (r.Statut == 200) { EXPECT_EQ(r.Corps, "0123456789"); }
    if (r.Statut == 304) { EXPECT_EQ(r.Corps, ""); }
  }
}

TEST_F(MagasinMemoireHTTP, AdressesRefuseesAvantDeToucherAuxObjets) {
  Deposer("gardee", "contenu");
  const std::string lectureGardee = Lecture("gardee", 60s);
  const std::string depotTardif = Depot("tardive", 60s);

  struct Cas {
    std::string nom, methode, cible;
  };
  const std::string lectureAutre = Lecture("autre");
  std::string cleChangee = Lecture("a/b");
  cleChangee.replace(cleChangee.find("a/b"), 3, "a/c");
  for (const Cas& c : std::vector<Cas>{
           {"lecture servant à déposer", "PUT", Lecture("gardee")},
           {"dépôt servant à lire", "GET", Depot("gardee")},
           {"clé changée", "GET", cleChangee},
           {"sans signature", "GET", "/magasin-memoire/gardee"},
           {"signature tronquée", "GET", lectureGardee.substr(0, lectureGardee.size() - 1)},
           {"échéance changée", "GET", [&] {
              std::string s = lectureGardee;
              auto i = s.find("expire=") + 7;
              s[i] = s[i] == '9' ? '8' : char(s[i] + 1);
              return s;
            }()},
       }) {
    ReponseHTTP r = Envoyer(c.methode, c.cible, {}, c.methode == "PUT" ? "écrasé" : "");
    EXPECT_EQ(r.Statut, 403) << c.nom;
    EXPECT_EQ(r.Corps, "{\"error\":\"adresse invalide ou expirée\"}\n") << c.nom;
    AttendreCORS(r);
  }
  EXPECT_EQ(magasin.LireDebut(ctx, "gardee", 100).value(), "contenu");

  // Still valid at its last second, refused after.
  maintenant = kDepot + 60;
  EXPECT_EQ(Envoyer("GET", lectureGardee).Statut, 200);
  maintenant = kDepot + 61;
  EXPECT_EQ(Envoyer("GET", lectureGardee).Statut, 403);
  EXPECT_EQ(Envoyer("HEAD", lectureGardee).Statut, 403);
  EXPECT_EQ(Envoyer("PUT", depotTardif, {}, "trop tard").Statut, 403);
  EXPECT_TRUE(magasin.Decrire(ctx, "tardive").error().est(solo::ErrObjetAbsent));
}

// An owner's address writes once and only its type; a read serves the type of the key, which is
// the confirmed one, whatever an upload claimed.
TEST_F(MagasinMemoireHTTP, UneAdresseUniqueNEcritQuUneFoisEtLeTypeLuEstCeluiDeLaCle) {
  const std::string cle = "u/a/b/travail.mp4";
  auto adresse = magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s);
  ASSERT_TRUE(adresse);
  EXPECT_EQ(adresse->EnTetes, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "video/mp4"}}));
  const std::string envoi = Cible(adresse->URL);
  const std::string page = "<script>alert(1)</script>" + std::string(20000, ' ');
  struct Cas {
    const char* nom;
    std::string cible;
    EnTetesHTTP entetes;
    std::string corps;
    int statut;
  };
  std::string typeChange = envoi;
  typeChange.replace(typeChange.find("video%2Fmp4"), 11, "text%2Fhtml");
  for (const Cas& c : std::vector<Cas>{
           {"le type de l'adresse changé", typeChange, {{"Content-Type", "text/html"}}, page, 403},
           {"le premier dépôt", envoi, {{"Content-Type", "video/mp4"}}, "mp4", 200},
           {"un second par la même adresse", envoi, {{"Content-Type", "video/mp4"}}, page, 403},
       }) {
    EXPECT_EQ(Envoyer("PUT", c.cible, c.entetes, c.corps).Statut, c.statut) << c.nom;
  }
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 100).value(), "mp4");

  // A newer address replaces one not used yet.
  const std::string ancienne = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  const std::string nouvelle = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  EXPECT_EQ(Envoyer("PUT", ancienne, {{"Content-Type", "video/mp4"}}, "ancienne").Statut, 403);
  EXPECT_EQ(Envoyer("PUT", nouvelle, {{"Content-Type", "video/mp4"}}, "nouvelle").Statut, 200);
  // The key's removal withdraws the address not used yet.
  const std::string retiree = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  ASSERT_TRUE(magasin.Retirer(ctx, cle));
  EXPECT_EQ(Envoyer("PUT", retiree, {{"Content-Type", "video/mp4"}}, "retiree").Statut, 403);
  EXPECT_TRUE(magasin.Decrire(ctx, cle).error().est(solo::ErrObjetAbsent));

  // Through a plain address the stored type may be anything; the read still serves the key's type.
  Deposer(cle, page, {{"Content-Type", "text/html"}});
  ReponseHTTP lu = Envoyer("GET", Lecture(cle));
  EXPECT_EQ(lu.EnTete("Content-Type"), "video/mp4");
  EXPECT_EQ(lu.EnTete("X-Content-Type-Options"), "nosniff");
}

// A refused upload is answered on its header: no 100 Continue, not a byte of its body read.
TEST_F(MagasinMemoireHTTP, UnDepotRefuseLestSurSonEnTete) {
  const std::string cle = "u/a/b/travail.mp4";
  const std::string utilisee = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  Envoyer("PUT", utilisee, {{"Content-Type", "video/mp4"}}, "mp4");
  std::string fausse = Depot(cle);
  fausse.back() = fausse.back() == '0' ? '1' : '0';
  const std::string expiree = Depot(cle, 10s);
  maintenant = kDepot + 1000;
  struct Cas {
    const char* nom;
    std::string cible, type;
  };
  for (const Cas& c : std::vector<Cas>{{"signature fausse", fausse, "video/mp4"},
                                       {"adresse expirée", expiree, "video/mp4"},
                                       {"adresse unique déjà utilisée", utilisee, "video/mp4"},
                                       {"autre type que celui de l'adresse", utilisee, "text/html"}}) {
    soutien::ClientHTTP client = serveur->Client();
    // 100 MiB announced and never sent: only an answer on the header alone can come back.
    ASSERT_TRUE(client.EnvoyerBrut("PUT " + c.cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + c.type +
                                   "\r\nExpect: 100-continue\r\nContent-Length: 104857600\r\n\r\n"));
    auto r = client.Lire(false, true);
    ASSERT_TRUE(r) << c.nom << " : " << r.error();
    EXPECT_EQ(r->Statut, 403) << c.nom;
    AttendreCORS(*r);
    EXPECT_TRUE(client.FermeParLeServeur(3s)) << c.nom;
  }
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 100).value(), "mp4");

  // Past the address's own bound, refused on its announced length as well.
  {
    const std::string bornee =
        Cible(magasin.URLDepotUnique(ctx, "u/a/b/vignette.jpg", "image/jpeg", 262144, 600s)->URL);
    soutien::ClientHTTP client = serveur->Client();
    ASSERT_TRUE(client.EnvoyerBrut("PUT " + bornee + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\n"
                                   "Expect: 100-continue\r\nContent-Length: 262145\r\n\r\n"));
    auto r = client.Lire(false, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Statut, 413);
    EXPECT_TRUE(client.FermeParLeServeur(3s));
    EXPECT_TRUE(magasin.Decrire(ctx, "u/a/b/vignette.jpg").error().est(solo::ErrObjetAbsent));
  }

  // A valid address is still invited to send.
  soutien::ClientHTTP client = serveur->Client();
  ASSERT_TRUE(client.EnvoyerBrut("PUT " + Depot(cle) + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                 "Content-Length: 3\r\n\r\n"));
  auto interim = client.Lire(false, true);
  ASSERT_TRUE(interim) << interim.error();
  EXPECT_EQ(interim->Statut, 100);
}

// A refused body spends its one-shot address: the next one, however right, writes nothing. A
// refusal that does not come from the address itself (its signature) leaves it open.
TEST_F(MagasinMemoireHTTP, UnCorpsRefuseEpuiseSonAdresseUnique) {
  const std::string cle = "u/a/b/vignette.jpg";
  struct Cas {
    const char* nom;
    std::string type, corps;
    bool signatureFausse;
    int statut;
    bool epuisee;
  };
  for (const Cas& c : std::vector<Cas>{
           {"un autre type", "text/html", "jpg", false, 403, true},
           {"au-delà de sa taille", "image/jpeg", std::string(101, 'j'), false, 413, true},
           {"une signature fausse", "image/jpeg", "jpg", true, 403, false},
       }) {
    std::string cible = Cible(magasin.URLDepotUnique(ctx, cle, "image/jpeg", 100, 600s)->URL);
    const std::string bonne = cible;
    if (c.signatureFausse) { cible.back() = cible.back() == '0' ? '1' : '0'; }
    EXPECT_EQ(Envoyer("PUT", cible, {{"Content-Type", c.type}}, c.corps).Statut, c.statut) << c.nom;
    ReponseHTTP ensuite = Envoyer("PUT", bonne, {{"Content-Type", "image/jpeg"}}, "jpg");
    EXPECT_EQ(ensuite.Statut, c.epuisee ? 403 : 200) << c.nom << " : " << ensuite.Corps;
    EXPECT_EQ(magasin.Decrire(ctx, cle).has_value(), !c.epuisee) << c.nom;
    ASSERT_TRUE(magasin.Retirer(ctx, cle));
  }
}

// A body sent without a length is cut as soon as it passes its address's size: the answer comes
// while the client is still sending, and the address is spent.
TEST_F(MagasinMemoireHTTP, UnCorpsSansLongueurEstCoupeALaTailleDeSonAdresse) {
  const std::string cle = "u/a/b/vignette.jpg";
  const std::string cible = Cible(magasin.URLDepotUnique(ctx, cle, "image/jpeg", 262144, 600s)->URL);
  auto morceau = [](std::size_t n) { return fmt::format("{:x}\r\n{}\r\n", n, std::string(n, 'j')); };
  soutien::ClientHTTP client = serveur->Client();
  // 300 KiB and no last chunk: only a refusal before the body's end can come back.
  ASSERT_TRUE(client.EnvoyerBrut("PUT " + cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n" + morceau(200 << 10) + morceau(100 << 10)));
  auto r = client.Lire();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Statut, 413);
  EXPECT_EQ(r->Corps, "{\"error\":\"objet au-delà du plafond du magasin mémoire\"}\n");
  EXPECT_TRUE(client.FermeParLeServeur(3s));
  EXPECT_TRUE(magasin.Decrire(ctx, cle).error().est(solo::ErrObjetAbsent));

  // Within its size, a body without a length goes through (to another key: the refused body's
  // connection may still hold its own, see UnCorpsQuiNAboutitPasRendSaCleAvecSaConnexion).
  const std::string cleEntiere = "u/a/c/vignette.jpg";
  const std::string autre = Cible(magasin.URLDepotUnique(ctx, cleEntiere, "image/jpeg", 262144, 600s)->URL);
  soutien::ClientHTTP entier = serveur->Client();
  ASSERT_TRUE(entier.EnvoyerBrut("PUT " + autre + " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n" + morceau(262144) + "0\r\n\r\n"));
  auto ok = entier.Lire();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->Statut, 200) << ok->Corps;
  EXPECT_EQ(magasin.Decrire(ctx, cleEntiere)->TailleOctets, 262144);
}

// A body that took its key on its header and never reached the store gives the key back with its
// connection, the store's clock not moved: cut by its client after 1 MiB of 10 MiB, its owner's
// retry from a new connection writes through the same address at once; refused 413 as a body
// without a length past its address's size, the address is spent (the store cannot tell that cut
// from a client that left) and the owner's new address writes at once.
TEST_F(MagasinMemoireHTTP, UnCorpsQuiNAboutitPasRendSaCleAvecSaConnexion) {
  constexpr std::size_t kMio = 1 << 20;
  const std::string cle = "u/a/b/travail.mp4";
  const EnTetesHTTP mp4{{"Content-Type", "video/mp4"}};
  auto morceau = [](std::size_t n) { return fmt::format("{:x}\r\n{}\r\n", n, std::string(n, 'c')); };
  // The listener sees the connection end a moment after the client: the retry waits for that, never
  // for the store's delay.
  auto desQueLibre = [&](const std::string& cible, std::string_view corps) {
    const auto fin = std::chrono::steady_clock::now() + 3s;
    ReponseHTTP r = Envoyer("PUT", cible, mp4, corps);
    while (r.Statut == 409 && std::chrono::steady_clock::now() < fin) {
      std::this_thread::sleep_for(10ms);
      r = Envoyer("PUT", cible, mp4, corps);
    }
    return r;
  };
  struct Cas {
    const char* nom;
    std::size_t tailleAdresse;
    std::string cadrage, corps;  // the body's header line, and what is sent of it
    int statutMemeAdresse;
  };
  for (const Cas& c : std::vector<Cas>{
           {"coupé après 1 Mio", 10 * kMio, "Content-Length: 10485760", std::string(kMio, 'c'), 200},
           {"sans longueur, refusé 413", kMio, "Transfer-Encoding: chunked", morceau(kMio) + morceau(32 << 10), 403},
       }) {
    const std::string adresse =
        Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", static_cast<std::int64_t>(c.tailleAdresse), 600s)->URL);
    {
      soutien::ClientHTTP client = serveur->Client();
      ASSERT_TRUE(client.EnvoyerBrut("PUT " + adresse + " HTTP/1.1\r\nHost: x\r\nContent-Type: video/mp4\r\n" +
                                     "Expect: 100-continue\r\n" + c.cadrage + "\r\n\r\n"));
      auto invite = client.Lire(false, true);
      ASSERT_TRUE(invite) << c.nom << " : " << invite.error();
      ASSERT_EQ(invite->Statut, 100) << c.nom;
      ASSERT_TRUE(client.EnvoyerBrut(c.corps)) << c.nom;
      if (c.statutMemeAdresse == 200) {
        // The key is held while the body comes.
        EXPECT_EQ(Envoyer("PUT", Depot(cle), mp4, "autre").Statut, 409) << c.nom;
      } else {
        auto refus = client.Lire();
        ASSERT_TRUE(refus) << c.nom << " : " << refus.error();
        EXPECT_EQ(refus->Statut, 413) << c.nom;
      }
    }
    const std::string octets(c.statutMemeAdresse == 200 ? 10 * kMio : 3, 'o');
    ReponseHTTP meme = desQueLibre(adresse, octets);
    EXPECT_EQ(meme.Statut, c.statutMemeAdresse) << c.nom << " : " << meme.Corps;
    if (meme.Statut != 200) {
      const std::string nouvelle = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 10 * kMio, 600s)->URL);
      EXPECT_EQ(Envoyer("PUT", nouvelle, mp4, octets).Statut, 200) << c.nom;
    }
    EXPECT_EQ(magasin.Decrire(ctx, cle).value().TailleOctets, static_cast<std::int64_t>(octets.size())) << c.nom;
    EXPECT_EQ(maintenant.load(), kDepot) << c.nom;
    ASSERT_TRUE(magasin.Retirer(ctx, cle));
  }
}

// While a body is on its way to a key, any other PUT to that key is refused on its header and
// spends nothing; the body under way then writes.
TEST_F(MagasinMemoireHTTP, UnSeulCorpsALaFoisParCle) {
  const std::string cle = "u/a/b/travail.mp4";
  const std::string cible = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  soutien::ClientHTTP enCours = serveur->Client();
  ASSERT_TRUE(enCours.EnvoyerBrut("PUT " + cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: video/mp4\r\n"
                                  "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  auto invite = enCours.Lire(false, true);
  ASSERT_TRUE(invite) << invite.error();
  ASSERT_EQ(invite->Statut, 100);

  struct Cas {
    const char* nom;
    std::string cible, type;
  };
  for (const Cas& c : std::vector<Cas>{{"la même adresse", cible, "video/mp4"},
                                       {"la même adresse, un autre type", cible, "text/html"},
                                       {"une adresse simple de la même clé", Depot(cle), "video/mp4"}}) {
    soutien::ClientHTTP client = serveur->Client();
    ASSERT_TRUE(client.EnvoyerBrut("PUT " + c.cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + c.type +
                                   "\r\nContent-Length: 104857600\r\n\r\n"));
    auto r = client.Lire();
    ASSERT_TRUE(r) << c.nom << " : " << r.error();
    EXPECT_EQ(r->Statut, 409) << c.nom;
    EXPECT_EQ(r->Corps, "{\"error\":\"un autre envoi vers cet objet est en cours\"}\n") << c.nom;
    AttendreCORS(*r);
    EXPECT_TRUE(client.FermeParLeServeur(3s)) << c.nom;
  }
  // Other keys are not held.
  Deposer("u/a/b/autre.mp4", "autre");

  ASSERT_TRUE(enCours.EnvoyerBrut("0123456789"));
  auto fin = enCours.Lire();
  ASSERT_TRUE(fin) << fin.error();
  EXPECT_EQ(fin->Statut, 200) << fin->Corps;
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 100).value(), "0123456789");
  // The key is free again once its body was handed over.
  Deposer(cle, "suivant");
}

// A body that stops coming holds its key only for the listener's body delay; one announced within
// its address's size spends nothing then, and whichever body comes whole first writes.
TEST_F(MagasinMemoireHTTP, UnCorpsQuiNArrivePasLacheSaCle) {
  const std::string cle = "u/a/b/travail.mp4";
  const std::string cible = Cible(magasin.URLDepotUnique(ctx, cle, "video/mp4", 1 << 20, 600s)->URL);
  soutien::ClientHTTP lent = serveur->Client();
  ASSERT_TRUE(lent.EnvoyerBrut("PUT " + cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: video/mp4\r\n"
                               "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  auto invite = lent.Lire(false, true);
  ASSERT_TRUE(invite) << invite.error();
  ASSERT_EQ(invite->Statut, 100);
  ASSERT_TRUE(lent.EnvoyerBrut("01234"));

  maintenant += 59;
  EXPECT_EQ(Envoyer("PUT", cible, {{"Content-Type", "video/mp4"}}, "relance").Statut, 409);
  maintenant += 2;
  ReponseHTTP relance = Envoyer("PUT", cible, {{"Content-Type", "video/mp4"}}, "relance");
  EXPECT_EQ(relance.Statut, 200) << relance.Corps;
  ASSERT_TRUE(lent.EnvoyerBrut("56789"));
  auto tard = lent.Lire();
  ASSERT_TRUE(tard) << tard.error();
  EXPECT_EQ(tard->Statut, 403);
  EXPECT_EQ(magasin.LireDebut(ctx, cle, 100).value(), "relance");
}

// An unreadable query value gets the route table's refusal, whether the check runs on the header
// alone or with the body: the same answer whatever reached the server first.
TEST_F(MagasinMemoireHTTP, UneRequeteIllisibleEstRefuseeCommeParLaTable) {
  const std::string cle = "u/a/b/travail.mp4";
  const std::string illisible =
      R"({"error":"paramètre de requête illisible : texte UTF-8 sans caractère nul attendu"})"
      "\n";
  for (const char* ajout : {"&x=%00", "&x=%FF"}) {
    const std::string cible = Depot(cle) + ajout;
    soutien::ClientHTTP client = serveur->Client();
    ASSERT_TRUE(client.EnvoyerBrut("PUT " + cible + " HTTP/1.1\r\nHost: x\r\nContent-Type: video/mp4\r\n"
                                   "Expect: 100-continue\r\nContent-Length: 104857600\r\n\r\n"));
    auto r = client.Lire(false, true);
    ASSERT_TRUE(r) << ajout << " : " << r.error();
    EXPECT_EQ(r->Statut, 400) << ajout;
    EXPECT_EQ(r->Corps, illisible) << ajout;
    AttendreCORS(*r);
    ReponseHTTP entier = Envoyer("PUT", cible, {{"Content-Type", "video/mp4"}}, "mp4");
    EXPECT_EQ(entier.Statut, 400) << ajout;
    EXPECT_EQ(entier.Corps, illisible) << ajout;
  }
  EXPECT_FALSE(magasin.Decrire(ctx, cle));
}

// Readers send from the stored object itself: two reads show the same bytes, not two copies.
TEST_F(MagasinMemoireHTTP, LesLecteursPartagentLaMemeCopie) {
  Deposer("partagee", std::string(100000, 'p'));
  const std::string cible = Lecture("partagee");
  auto lire = [&](std::string_view plage) {
    Requete r;
    r.Methode = "GET";
    r.Parametres["cle"] = "partagee";
    r.ChaineRequete = cible.substr(cible.find('?') + 1);
    if (!plage.empty()) { r.EnTetesRecus.emplace_back("Range", std::string(plage)); }
    Reponse w;
    magasin.handleGet(w, r);
    EXPECT_TRUE(w.Corps().empty());
    return std::make_pair(w.CorpsPartage(), w.GardeDuCorps());
  };
  auto [une, gardeUne] = lire("");
  auto [autre, gardeAutre] = lire("");
  auto [plage, gardePlage] = lire("bytes=10-19");
  EXPECT_EQ(une.size(), 100000u);
  EXPECT_EQ(une.data(), autre.data());
  EXPECT_EQ(plage.data(), une.data() + 10);
  EXPECT_EQ(plage.size(), 10u);
  // The answer keeps its bytes alive after the object is replaced or removed.
  ASSERT_TRUE(magasin.Retirer(ctx, "partagee"));
  EXPECT_EQ(une, std::string(100000, 'p'));
}

TEST_F(MagasinMemoireHTTP, CleVideEtPreflight) {
  ReponseHTTP vide = Envoyer("PUT", "/magasin-memoire/", {}, "x");
  EXPECT_EQ(vide.Statut, 400);
  EXPECT_EQ(vide.Corps, "{\"error\":\"clé illisible\"}\n");
  AttendreCORS(vide);

  for (std::string chemin : {"/magasin-memoire/", "/magasin-memoire/a/b/c"}) {
    ReponseHTTP r = Envoyer("OPTIONS", chemin);
    EXPECT_EQ(r.Statut, 204) << chemin;
    EXPECT_EQ(r.Corps, "");
    AttendreCORS(r);
  }
}

TEST_F(MagasinMemoireHTTP, PlafondDeLObjet) {
  // 208 MiB: stored at the ceiling; one byte above is refused on its announced length, with the store's text.
  std::string octets(magasinMemoirePlafondObjet, 'v');
  auto plein = serveur->Client(120s).Envoyer("PUT", Depot("plein"), {}, octets);
  ASSERT_TRUE(plein) << plein.error();
  EXPECT_EQ(plein->Statut, 200) << plein->Corps;
  auto d = magasin.Decrire(ctx, "plein");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->TailleOctets, static_cast<std::int64_t>(magasinMemoirePlafondObjet));
  ASSERT_TRUE(magasin.Retirer(ctx, "plein"));

  auto annonce = serveur->Client(10s);
  ASSERT_TRUE(
      annonce.EnvoyerBrut("PUT " + Depot("annonce") + " HTTP/1.1\r\nHost: x\r\nContent-Length: 218103809\r\n\r\n"));
  auto refus = annonce.Lire();
  ASSERT_TRUE(refus) << refus.error();
  EXPECT_EQ(refus->Statut, 413);
  EXPECT_EQ(refus->Corps, "{\"error\":\"objet au-delà du plafond du magasin mémoire\"}\n");
  EXPECT_TRUE(magasin.Decrire(ctx, "annonce").error().est(solo::ErrObjetAbsent));
}

}  // namespace
