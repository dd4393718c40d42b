// The executable as a front end on another origin meets it: the system Chromium, driven by
// tests/pairs/parcours_front.js, loads a page from another port and goes through the server with
// fetch and the session cookie, on both stores, with the cookie's Secure flag off and on. Every step
// needs the CORS answers of the running server (preflights, headers on every answer, credentials),
// which no in-process test of the route table can see.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pair_node.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"

namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The steps the script reports for each run, in its order.
const std::vector<std::string> kEtapes{
    "inscription", "moi-sans-session", "connexion",      "moi",            "video-creee",  "refus-400",   "refus-404",
    "refus-413",   "depot-reserve",    "octets-envoyes", "depot-confirme", "octets-relus", "deconnexion",
};

// One run: a server of its own for a page on `hote`, the page and the API on two ports of it.
struct Parcours {
  std::string nom{}, hote{};
  bool secure = false;
};
const std::vector<Parcours> kParcours{
    // Plain http on the loopback: the cookie without Secure (SameSite=Lax), sent back because the
    // page and the API, on two ports of one host, are the same site.
    {"clair", "127.0.0.1", false},
    // Secure with SameSite=None: over plain http the browser keeps such a cookie only from a secure
    // context, which http://localhost is.
    {"secure", "localhost", true},
};

// The database is a migrated copy, so start-up applies nothing; the bound is a loaded machine's.
constexpr auto kDemarrage = 60s;
// One browser for every run of the store; an exchange under the sanitizers takes several times its
// usual length, so the bound is far from what a run needs.
constexpr auto kParcoursMax = 240s;

enum class Magasin { Memoire, Pg };
std::string nomDe(Magasin m) { return m == Magasin::Pg ? "Pg" : "Memoire"; }
void PrintTo(Magasin m, std::ostream* os) { *os << nomDe(m); }

class NavigateurReel : public ::testing::TestWithParam<Magasin> {};

TEST_P(NavigateurReel, UnFrontSurUneAutreOrigineVaDeLInscriptionALaDeconnexion) {
  std::vector<std::string> commun{"VELKOR_MAGASIN_MEMOIRE=1"};
  std::unique_ptr<pgtest::BaseDeTest> base;
  if (GetParam() == Magasin::Pg) {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
    commun.push_back("DATABASE_URL=" + base->Conninfo());
  }
  const unsigned short portPage = soutien::PortLibre();
  std::vector<std::unique_ptr<soutien::Processus>> serveurs;
  json::array parcours;
  std::vector<std::string> attendues;
  for (const Parcours& p : kParcours) {
    const std::string page = fmt::format("http://{}:{}", p.hote, portPage);
    const unsigned short port = soutien::PortLibre();
    std::vector<std::string> env = commun;
    env.push_back(fmt::format("VELKOR_API_ADDR=127.0.0.1:{}", port));
    env.push_back("VELKOR_API_CORS_ORIGIN=" + page);  // also an origin the writes' check admits
    env.push_back(fmt::format("VELKOR_API_COOKIE_SECURE={}", p.secure ? 1 : 0));
    serveurs.push_back(std::make_unique<soutien::Processus>(VELKOR_BINAIRE, env));
    auto lignes = soutien::SansPrefixe(serveurs.back()->LignesJusqua("velkor-api sur", kDemarrage));
    ASSERT_TRUE(!lignes.empty() && lignes.back().starts_with("velkor-api sur"))
        << p.nom << " :\n" << fmt::format("{}", fmt::join(lignes, "\n"));
    // The address line comes just before the listener opens.
    ASSERT_TRUE(soutien::ConnecterAuServeur(port, 10s).Connecte()) << p.nom;
    parcours.push_back(json::object{{"nom", p.nom},
                                    {"api", fmt::format("http://{}:{}", p.hote, port)},
                                    {"page", page},
                                    {"secure", p.secure}});
    for (const std::string& e : kEtapes) { attendues.push_back(p.nom + " " + e); }
  }

  auto sortie = ExecuterNode(
      "parcours_front.js", {json::serialize(json::object{{"port_page", portPage}, {"parcours", parcours}})},
      kParcoursMax);
  ASSERT_TRUE(sortie) << sortie.error();
  std::vector<std::string> vues;
  for (const std::string& l : sortie->Lignes) {
    if (l.starts_with("ok ")) {
      vues.push_back(l.substr(3));
    } else if (l.starts_with("echec ")) {
      ADD_FAILURE() << l;
      vues.push_back(l.substr(6, l.find(" : ") - 6));
    } else {
      ADD_FAILURE() << "ligne inattendue du parcours : " << l;
    }
  }
  // Every step reported, none skipped: a script that stopped early fails here.
  EXPECT_EQ(vues, attendues);
  EXPECT_EQ(sortie->Statut, 0);
}

INSTANTIATE_TEST_SUITE_P(Magasins, NavigateurReel, ::testing::Values(Magasin::Memoire, Magasin::Pg),
                         [](const ::testing::TestParamInfo<Magasin>& cas) { return nomDe(cas.param); });

}  // namespace
