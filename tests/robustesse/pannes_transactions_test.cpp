// PostgreSQL cut under the writes that span several rows: the server in process over a store whose
// pool reaches the base through a relay the test cuts. The cut comes before a request starts (the
// whole request fails) or at a later moment of each one, from its first statement to its answer. Whatever the moment,
// the rows of one operation are all there or all absent, every refusal keeps the error shape, and once the base is back
// the same server finishes the work.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <fmt/core.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "plateforme/pg/pool.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/helloasso.hpp"
#include "racine/transverse/rgpd.hpp"
#include "racine/serveur.hpp"
#include "tests/support/helloasso_de_test.hpp"
#include "tests/support/magasin_qui_note.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/processus.hpp"
#include "tests/support/racine.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// The test base, the relay in front of it and the pool the store uses, which goes through the relay.
struct BaseRelayee {
  std::unique_ptr<pgtest::BaseDeTest> base{};
  std::unique_ptr<soutien::Relais> relais{};
  std::unique_ptr<pg::Pool> pool{};
};
BaseRelayee* relayee = nullptr;  // the current test's

const std::string kCle(32, '\x22');

Racine<Depot> RacineRelayee() {
  return {"PgRelaye", []() -> std::expected<RacineOuverte<Depot>, std::string> {
            auto b = pgtest::NouvelleBase();
            if (!b) { return std::unexpected(b.error()); }
            auto v = std::make_shared<BaseRelayee>();
            v->base = std::move(*b);
            auto port = v->base->Pool().UneLigne(Contexte{}, "SELECT current_setting('port')::int");
            if (!port) { return std::unexpected(port.error().Message()); }
            v->relais = std::make_unique<soutien::Relais>(static_cast<unsigned short>((*port)->Entier(0)));
            auto pool = pg::Pool::Ouvrir({.Conninfo = fmt::format("host=127.0.0.1 port={} user=postgres dbname={}",
                                                                  v->relais->Port(), v->base->Nom()),
                                          .Taille = 4});
            if (!pool) { return std::unexpected(pool.error().Message()); }
            v->pool = std::move(*pool);
            relayee = v.get();
            auto depot = std::make_unique<DepotPg>(*v->pool, std::make_shared<coffreDesJetons>(kCle));
            return RacineOuverte<Depot>{std::move(v), std::move(depot)};
          }};
}

// {"error": "..."}, with a "code" at most: the shape of every refusal.
bool FormeDErreur(const ReponseHTTP& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.Corps, ec);
  if (ec || !v.is_object() || !v.as_object().contains("error") || !v.as_object().at("error").is_string()) {
    return false;
  }
  for (const auto& kv : v.as_object()) {
    if (kv.key() != "error" && kv.key() != "code") { return false; }
  }
  return r.Statut >= 400;
}

class PanneEnTransaction : public soutien::RacineHTTP {
 protected:
  // Reads the base directly, never through the relay.
  std::int64_t Compter(std::string_view sql, const std::string& id) {
    auto r = relayee->base->Pool().UneLigne(ctx, sql, id);
    EXPECT_TRUE(r) << sql << " : " << (r ? "" : r.error().Message());
    return r && *r ? (*r)->Entier(0) : -1;
  }

  // Sends the request on a thread of its own and cuts the base `apres` after it left; the base is
  // back, and the pool reconnected, when it returns.
  ReponseHTTP CouperPendant(const std::function<ReponseHTTP()>& envoyer, std::chrono::microseconds apres) {
    ReponseHTTP r;
    std::thread t([&] { r = envoyer(); });
    std::this_thread::sleep_for(apres);
    relayee->relais->Refuser();
    t.join();
    relayee->relais->Retablir();
    for (int ok = 0, essai = 0; ok < 5 && essai < 100; ++essai) { ok = relayee->pool->Ping(ctx) ? ok + 1 : 0; }
    return r;
  }

  std::vector<std::string> horsForme{};
  void Noter(const ReponseHTTP& r, int attendu) {
    if (r.Statut != attendu && !FormeDErreur(r)) { horsForme.push_back(std::to_string(r.Statut) + " " + r.Corps); }
  }
};

constexpr std::string_view kConfirme = R"({"confirmation":"supprimer mon compte"})";

struct CompteEffacable {
  Compte c{};
  std::unique_ptr<Navigateur> nav{};
  std::vector<std::string> cles{};  // its videos' object keys
  int reponse = 0;                  // the erasure's answer, when it was sent
};

// An account with two stored videos and a space it leads: the erasure archives the space, deletes
// the rows and only then empties the store.
TEST_P(PanneEnTransaction, UnEffacementCoupeLaisseLeCompteEntierOuLeRetireEntierEtNeVideLeMagasinQuApres) {
  auto m = std::make_unique<soutien::MagasinQuiNote>();
  soutien::MagasinQuiNote* magasin = m.get();
  s.stockage = std::move(m);
  Demarrer();
  constexpr int kComptes = 30;
  std::vector<CompteEffacable> comptes(kComptes);
  for (int i = 0; i < kComptes; ++i) {
    CompteEffacable& e = comptes[i];
    e.c = Creer(fmt::format("efface{}@exemple.fr", i), "Eve");
    for (int k = 0; k < 2; ++k) {
      auto v = depot->CreerVideo(ctx, {.CompteID = e.c.ID, .Titre = "cours", .Source = "fichier", .DureeS = 30});
      ASSERT_TRUE(v) << v.error().Message();
      e.cles.push_back(fmt::format("u/{}/{}/travail.webm", e.c.ID, v->ID));
      ASSERT_TRUE(relayee->base->Pool().Executer(ctx, "UPDATE video SET objet_cle = $2 WHERE id = $1::uuid", v->ID,
                                                 e.cles.back()));
    }
    ASSERT_TRUE(depot->CreerEspace(ctx, {.AnimateurID = e.c.ID, .Type = "cours", .Nom = "salsa"}));
    e.nav = std::make_unique<Navigateur>(ConnecterDirectement(e.c.ID));
  }

  // The first accounts find the base gone before their request starts; the others meet cuts at any moment.
  relayee->relais->Refuser();
  for (int i = 0; i < 3; ++i) {
    ReponseHTTP r = comptes[i].nav->Envoyer("DELETE", "/v0/auth/moi", kConfirme);
    // A session that cannot be read is no session: 401, or 500 when the erasure itself fails.
    EXPECT_TRUE(r.Statut == 401 || r.Statut == 500) << r.Statut << " " << r.Corps;
    Noter(r, 204);
    comptes[i].reponse = r.Statut;
  }
  relayee->relais->Retablir();
  for (int i = 3; i < kComptes; ++i) {
    Navigateur& n = *comptes[i].nav;
    ReponseHTTP r = CouperPendant([&] { return n.Envoyer("DELETE", "/v0/auth/moi", kConfirme); },
                                  std::chrono::milliseconds(i - 3));
    Noter(r, 204);
    comptes[i].reponse = r.Statut;
  }

  const std::set<std::string> retirees(magasin->retirees.begin(), magasin->retirees.end());
  for (CompteEffacable& e : comptes) {
    SCOPED_TRACE(e.c.EmailPrincipal + " answered " + std::to_string(e.reponse));
    const std::int64_t present = Compter("SELECT count(*) FROM compte WHERE id = $1::uuid", e.c.ID);
    const std::int64_t videos = Compter("SELECT count(*) FROM video WHERE compte_id = $1::uuid", e.c.ID);
    const std::int64_t actifs =
        Compter("SELECT count(*) FROM espace WHERE animateur_id = $1::uuid AND statut = 'actif'", e.c.ID);
    const std::int64_t espaces = Compter("SELECT count(*) FROM espace WHERE animateur_id = $1::uuid", e.c.ID);
    if (present == 1) {
      EXPECT_NE(e.reponse, 204);
      EXPECT_EQ(videos, 2);
      EXPECT_EQ(actifs, 1) << "the space was archived by an erasure that did not happen";
      for (const std::string& cle : e.cles) { EXPECT_FALSE(retirees.contains(cle)) << cle << " removed, account kept"; }
    } else {
      EXPECT_EQ(present, 0);
      EXPECT_EQ(videos, 0);
      EXPECT_EQ(espaces, 0);
      if (e.reponse == 204) {
        for (const std::string& cle : e.cles) { EXPECT_TRUE(retirees.contains(cle)) << cle << " left in the store"; }
      }
    }
  }
  EXPECT_TRUE(horsForme.empty()) << horsForme.size() << " answers out of shape, first: " << horsForme.front();

  // The base back, the same server erases what is left; an account whose erasure was committed
  // without its answer arriving no longer has a session.
  const auto parti = [&](const CompteEffacable& e) {
    return Compter("SELECT count(*) FROM compte WHERE id = $1::uuid", e.c.ID) == 0;
  };
  for (CompteEffacable& e : comptes) {
    if (e.reponse == 204) { continue; }
    ReponseHTTP r;
    for (int essai = 0; essai < 20 && r.Statut != 204 && !(r.Statut == 401 && parti(e)); ++essai) {
      r = e.nav->Envoyer("DELETE", "/v0/auth/moi", kConfirme);
    }
    EXPECT_TRUE(r.Statut == 204 || r.Statut == 401) << r.Statut << " " << r.Corps;
    EXPECT_TRUE(parti(e));
    if (r.Statut == 204) {
      const std::set<std::string> apres(magasin->retirees.begin(), magasin->retirees.end());
      for (const std::string& cle : e.cles) { EXPECT_TRUE(apres.contains(cle)) << cle; }
    }
  }
}

// A re-read records each paid order and its invitations in one step: after cuts at any moment, an
// order viewed has all its invitations and one not viewed has none; the next re-read with the base
// back records the rest once.
TEST_P(PanneEnTransaction, UneRelectureCoupeeNEcritJamaisUneCommandeSansTousSesBillets) {
  soutien::HelloAssoDeTest fake("client-velkor", "secret-du-client", "salsa-club");
  auto c = std::make_shared<ConfigHelloAsso>();
  c->ClientID = "client-velkor";
  c->ClientSecret = "secret-du-client";
  c->RedirectURL = "https://api.exemple.fr/v0/helloasso/retour";
  c->BaseAuth = c->BaseAPI = fake.Base();
  c->HTTP = plateforme::ClientHttp({.DelaiConnexion = 1s, .DelaiTotal = 2s});
  c->OrigineApp = [] { return std::string("https://app.exemple.fr"); };
  s.helloasso = c;
  Demarrer();
  const Compte prof = Creer("prof@exemple.fr", "Paula", true);
  Navigateur nav = ConnecterDirectement(prof.ID);

  // Linked through the real flow: start, consent at the fake, return with its code.
  ReponseHTTP debut = nav.Envoyer("GET", "/v0/helloasso/lier");
  std::string cookie;
  for (const std::string& v : debut.Valeurs("Set-Cookie")) {
    if (v.starts_with("velkor_helloasso=")) { cookie = v.substr(0, v.find(';')); }
  }
  auto p = soutien::ParametresDAdresse(fake.Autoriser(debut.EnTete("Location")));
  ASSERT_EQ(nav.Envoyer("GET", "/v0/helloasso/retour?code=" + p["code"] + "&state=" + p["state"], "",
                        {{"Cookie", cookie}})
                .Statut,
            302);
  auto liaisons = json::parse(nav.Envoyer("GET", "/v0/helloasso/liaisons").Corps).at("liaisons").as_array();
  ASSERT_EQ(liaisons.size(), 1u);
  const std::string liaison(liaisons[0].at("id").as_string());

  std::vector<std::string> espaces;
  for (const char* nom : {"salsa", "bachata"}) {
    auto e = depot->CreerEspace(ctx, {.AnimateurID = prof.ID, .Type = "cours", .Nom = nom});
    ASSERT_TRUE(e) << e.error().Message();
    espaces.push_back(EncoderID(Domaine::Espace, e->ID));
  }
  ASSERT_EQ(
      nav.Envoyer(
             "PUT", "/v0/helloasso/liaisons/" + liaison + "/projections",
             fmt::format(R"({{"projections":[{{"form_slug":"stage-ete","tarif":"Plein","espace_ids":["{}","{}"]}}]}})",
                         espaces[0], espaces[1]))
          .Statut,
      200);
  constexpr int kCommandes = 40;
  std::vector<std::string> commandes;
  for (int i = 0; i < kCommandes; ++i) {
    commandes.push_back(fmt::format(
        R"({{"id":{},"formSlug":"stage-ete","payer":{{"firstName":"Léa","lastName":"Martin","email":"lea{}@exemple.fr"}},)"
        R"("items":[{{"name":"Plein"}}],"payments":[{{"state":"Authorized"}}]}})",
        9000 + i, i));
  }
  fake.DefinirCommandes(commandes);

  // The viewed orders with the number of invitations each one issued.
  auto vues = [&] {
    std::map<std::string, std::int64_t> n;
    auto l = relayee->base->Pool().Requete(
        ctx,
        "SELECT c.order_id, count(i.id)::int FROM commande_vue c LEFT JOIN invitation_espace i "
        "ON i.commande_vue_id = c.id GROUP BY c.order_id");
    EXPECT_TRUE(l) << l.error().Message();
    if (l) {
      for (pg::Ligne x : *l) { n[x.Texte(0)] = x.Entier(1); }
    }
    return n;
  };
  const std::string relire = "/v0/helloasso/liaisons/" + liaison + "/relire";
  relayee->relais->Refuser();
  ReponseHTTP refusee = nav.Envoyer("POST", relire);
  EXPECT_TRUE(refusee.Statut == 401 || refusee.Statut == 500) << refusee.Statut << " " << refusee.Corps;
  Noter(refusee, 200);
  relayee->relais->Retablir();
  for (int apres : {2, 5, 10, 20, 40, 80}) {
    ReponseHTTP r = CouperPendant([&] { return nav.Envoyer("POST", relire); }, std::chrono::milliseconds(apres));
    Noter(r, 200);
    // After each cut: every viewed order with both its invitations.
    for (const auto& [order, billets] : vues()) { EXPECT_EQ(billets, 2) << "order " << order << " written in part"; }
  }

  EXPECT_EQ(Compter("SELECT count(*) FROM invitation_espace WHERE commande_vue_id IS NULL AND espace_id IN "
                    "(SELECT id FROM espace WHERE animateur_id = $1::uuid)",
                    prof.ID),
            0);
  EXPECT_TRUE(horsForme.empty()) << horsForme.size() << " answers out of shape, first: " << horsForme.front();

  ReponseHTTP fin;
  for (int essai = 0; essai < 20 && fin.Statut != 200; ++essai) { fin = nav.Envoyer("POST", relire); }
  ASSERT_EQ(fin.Statut, 200) << fin.Corps;
  EXPECT_EQ(json::parse(fin.Corps).at("commandes_lues").as_int64(), kCommandes);
  const auto toutes = vues();
  EXPECT_EQ(toutes.size(), static_cast<std::size_t>(kCommandes));
  for (const auto& [order, billets] : toutes) { EXPECT_EQ(billets, 2) << "order " << order; }
}

INSTANTIATE_TEST_SUITE_P(Racines, PanneEnTransaction, ::testing::Values(RacineRelayee()),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
