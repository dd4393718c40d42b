// What the listener reads and writes on the wire, without a socket: headers parsed by the parser
// the listener uses, then judged; answers serialised as they go out.
#include "plateforme/http/cadrage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/asio/buffer.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace http = boost::beast::http;
using namespace plateforme::ecoute;

// The header of `brut` as the listener's parser reads it; none when the parser itself refuses it.
std::optional<http::request<http::string_body>> EnTete(std::string_view brut) {
  http::request_parser<http::string_body> p;
  p.eager(false);
  boost::beast::error_code ec;
  p.put(boost::asio::buffer(brut.data(), brut.size()), ec);
  if (ec && ec != http::error::need_more) { return std::nullopt; }
  if (!p.is_header_done()) { return std::nullopt; }
  return p.release();
}

struct CasEnTete {
  std::string_view nom, brut;
  std::string_view refus;  // the 400's status line; empty: accepted
  std::string_view cheminBrut{}, chemin{}, requete{};
};

TEST(Cadrage, UnEnTeteEstAccepteOuRefuseSelonUneSeuleLecture) {
  const CasEnTete cas[] = {
      {"simple", "GET /a%20b/c%2Fd?x=1 HTTP/1.1\r\nHost: x\r\n\r\n", "", "/a%20b/c%2Fd", "/a b/c/d", "x=1"},
      {"forme absolue", "GET http://h:80/p/q?r HTTP/1.1\r\nHost: h:80\r\n\r\n", "", "/p/q", "/p/q", "r"},
      {"absolue sans chemin", "GET http://h HTTP/1.1\r\nHost: h\r\n\r\n", "", "/", "/", ""},
      {"astérisque", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "", "*", "*", ""},
      {"HTTP/1.0 sans hôte", "GET / HTTP/1.0\r\n\r\n", "", "/", "/", ""},
      {"hôte IPv6 et port", "GET / HTTP/1.1\r\nHost: [::1]:8481\r\n\r\n", "", "/", "/", ""},
      {"chunked en capitales", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: CHUNKED\r\n\r\n", "", "/", "/", ""},
      {"sans hôte", "GET / HTTP/1.1\r\n\r\n", "400 Bad Request: missing required Host header"},
      {"deux hôtes", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "400 Bad Request"},
      {"hôte double joint", "GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", "400 Bad Request"},
      {"hôte avec identité", "GET / HTTP/1.1\r\nHost: u@h\r\n\r\n", "400 Bad Request"},
      {"codage inconnu", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", "400 Bad Request"},
      {"chunked puis autre", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
       "400 Bad Request"},
      {"codage et longueur", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       "400 Bad Request"},
      {"codage en HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", "400 Bad Request"},
      {"pourcentage mal formé", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", "400 Bad Request"},
      {"cible relative", "GET a/b HTTP/1.1\r\nHost: x\r\n\r\n", "400 Bad Request"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto m = EnTete(c.brut);
    if (!m) {  // the parser's own refusal, which the listener answers 400 too
      EXPECT_EQ(c.refus, "400 Bad Request");
      continue;
    }
    auto lue = ExaminerEnTete(*m);
    if (!c.refus.empty()) {
      ASSERT_FALSE(lue);
      EXPECT_EQ(lue.error(), c.refus);
      continue;
    }
    ASSERT_TRUE(lue) << lue.error();
    EXPECT_EQ(lue->CheminBrut, c.cheminBrut);
    EXPECT_EQ(lue->Chemin, c.chemin);
    EXPECT_EQ(lue->ChaineRequete, c.requete);
  }
}

struct CasSortie {
  std::string_view nom;
  int statut;
  EnTetes entetes;
  std::string corps;
  Forme forme;
  bool fermer;
  std::string_view attendu;  // the header after the status line, Date aside
};

// Header values cannot split an answer; Connection, Transfer-Encoding and Content-Length are the
// listener's, a HEAD answer keeps the length its handler announced, and no body goes with 204.
TEST(Cadrage, UneReponseSortAvecLesSeulsEnTetesQueLeListenerPermet) {
  const CasSortie cas[] = {
      {"simple", 200, {{"Content-Type", "text/plain"}}, "ok", {}, false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n"},
      {"injection", 201, {{"X-A", "a\r\nSet-Cookie: b=1"}}, "", {}, false,
       "HTTP/1.1 201 Created\r\nX-A: a  Set-Cookie: b=1\r\nContent-Length: 0\r\n\r\n"},
      {"noms réservés et invalides", 200,
       {{"Connection", "keep-alive"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "99"}, {"Mauvais Nom", "x"}},
       "abc", {}, true, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n"},
      {"HEAD annoncé", 200, {{"Content-Length", "7"}}, "", {.head = true}, false,
       "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n"},
      {"204 sans longueur", 204, {}, "", {}, false, "HTTP/1.1 204 No Content\r\n\r\n"},
      {"HTTP/1.0 gardée", 200, {}, "", {.garder = true, .http10 = true}, false,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"statut hors plage", 42, {}, "", {}, false, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {"statut sans nom", 799, {}, "", {}, false, "HTTP/1.1 799 status code 799\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Reponse w;
    for (const auto& [nom, valeur] : c.entetes) { w.AjouterEnTete(nom, valeur); }
    w.EcrireStatut(c.statut);
    if (!c.corps.empty()) { w.Ecrire(c.corps); }
    Sortie s = Serialiser(w, c.forme, c.fermer);
    const auto date = s.tete.find("Date: ");
    ASSERT_NE(date, std::string::npos);
    s.tete.erase(date, s.tete.find("\r\n", date) + 2 - date);
    EXPECT_EQ(s.tete, c.attendu);
    EXPECT_EQ(s.corps, c.forme.head ? "" : c.corps);
  }
}

TEST(Cadrage, LaCibleSeLitOuSeRefuse) {
  EXPECT_EQ(Cible("/x?")->ChaineRequete, "");
  EXPECT_EQ(Cible("/%C3%A9")->Chemin, "/é");
  EXPECT_FALSE(Cible(""));
  EXPECT_FALSE(Cible("http://h/%"));
}

// The origin is the front end's byte for byte, even from a header the parser gave up on.
TEST(Cadrage, LOrigineAdmiseSeReconnaitAvantMemeLEnTeteEntier) {
  const plateforme::OrigineCroisee c{.Origine = "https://app.example",
                                     .Communs = {{"Access-Control-Allow-Origin", "https://app.example"}},
                                     .SiDelai = {{"Access-Control-Expose-Headers", "Retry-After"}}};
  auto m = EnTete("GET / HTTP/1.1\r\nHost: x\r\nOrigin: https://app.example\r\n\r\n");
  ASSERT_TRUE(m);
  EXPECT_TRUE(Admise(c, *m));
  EXPECT_FALSE(Admise(plateforme::OrigineCroisee{}, *m));
  const http::request_header<> vide;
  EXPECT_TRUE(AdmiseAvantLEnTete(c, vide, "GET / HTTP/1.1\r\norigin:  https://app.example \r\nX: y"));
  EXPECT_FALSE(AdmiseAvantLEnTete(c, vide, "GET / HTTP/1.1\r\n\r\nOrigin: https://app.example\r\n"));
  EXPECT_FALSE(AdmiseAvantLEnTete(c, vide, "GET / HTTP/1.1\r\nOrigin: https://app.example.evil\r\n"));
  EXPECT_EQ(LignesCORS(c, true, true),
            "Access-Control-Allow-Origin: https://app.example\r\nAccess-Control-Expose-Headers: Retry-After\r\n");
  EXPECT_EQ(LignesCORS(c, false, true), "");
  EXPECT_TRUE(Sature(LignesCORS(c, true, true)).find("Retry-After: 1\r\nAccess-Control-Allow-Origin") !=
              std::string::npos);
}

// A handler that throws before writing gets the clean 500 and the connection goes on; one that
// threw midway, or whose source failed, gets the same 500, never the part it wrote (which would
// look whole with its length), and its connection ends; a stop begun during the handler ends it.
TEST(Cadrage, UnHandlerQuiEchoueOuUnArretPendantLuiFermentCommeIlFaut) {
  const plateforme::OrigineCroisee c{.Origine = "o", .Communs = {{"Access-Control-Allow-Origin", "o"}}};
  std::atomic<bool> arret{false};
  Requete r;
  struct SourceQuiEchoue final : SourceDeReponse {
    std::expected<bool, Erreur> Suivant(std::string& morceau, std::size_t) override {
      morceau += "moitié";
      if (++appels > 1) { return std::unexpected(Erreur("lecture perdue")); }
      return true;
    }
    int appels = 0;
  };
  struct Cas {
    const char* nom;
    Handler h;
    bool fermer;
  };
  const Cas cas[] = {
      {"avant", [](Reponse&, const Requete&) { throw std::runtime_error("x"); }, false},
      {"pendant",
       [](Reponse& w, const Requete&) {
         w.Ecrire("partiel");
         throw std::runtime_error("x");
       },
       true},
      {"source", [](Reponse& w, const Requete&) { w.Tirer(std::make_unique<SourceQuiEchoue>()); }, true},
  };
  for (const Cas& k : cas) {
    Reponse w;
    auto servie = Executer(k.h, w, r, {}, arret, c, true);
    EXPECT_EQ(servie.fermer, k.fermer) << k.nom;
    EXPECT_EQ(w.Statut(), 500) << k.nom;
    EXPECT_EQ(w.Corps(), "{\"error\":\"erreur interne\"}\n") << k.nom;
    EXPECT_EQ(w.EnTete("Access-Control-Allow-Origin"), "o") << k.nom;
  }
  Reponse w;
  auto arrete = Executer([&](Reponse&, const Requete&) { arret = true; }, w, r, {}, arret, c, false);
  EXPECT_TRUE(arrete.fermer);
  EXPECT_NE(Serialiser(w, {}, arrete.fermer).tete.find("Connection: close\r\n"), std::string::npos);
}

}  // namespace
