// The sessions screen through the whole route table over real sockets, on both roots: what the
// listing shows (and never shows), closing one session, closing all the others.
#include "racine/cablage/sessions_visibles.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/secrets.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Checks the session routes as a browser meets them: status, body and Set-Cookie header, for
// requests sent by several signed-in browsers to one server. Browsers get their session from
// ConnecterDirectement, while sessions already expired or about to expire are written straight to
// the store with a chosen expiry. Deletions are then confirmed from outside, by listing what
// remains, repeating the request or using the closed session again. Error bodies are compared
// whole, so this constant carries the final newline.
const std::string kIntrouvable = R"({"error":"session introuvable"})"
                                 "\n";

class SessionsVisiblesHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    Demarrer();
    ana = Creer("ana@exemple.fr");
  }
  json::array sessions(Navigateur& n) {
    ReponseHTTP r = n.Envoyer("GET", "/v0/auth/sessions");
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    // An error body need not have a "sessions" key, and at() would throw without it; the empty
    // array lets the calling test go on to its own checks.
    if (r.Statut != 200) { return {}; }
    return json::parse(r.Corps).at("sessions").as_array();
  }
  // A session of `compte` straight in the store, already expired.
  void sessionEchue(const std::string& compte, const std::string& graine) {
    identite::Session s;
    s.JetonHash = Sha256Hex(graine);
    s.CompteID = compte;
    s.ExpireLe = std::chrono::system_clock::now() - 1min;
    // ASSERT is allowed here because the helper returns void; a failure leaves the helper only,
    // and the calling test goes on.
    ASSERT_TRUE(depot->CreerSession(ctx, s));
  }
  Compte ana{};
};

TEST_P(SessionsVisiblesHTTP, LaListeMontreLesSessionsVivantesSansJetonNiEmpreinte) {
  Navigateur ailleurs = ConnecterDirectement(ana.ID, "Téléphone/1.0");
  // Opened second, so it must be listed first; the spaces around its label must be gone.
  Navigateur ici = ConnecterDirectement(ana.ID, "  Firefox/130.0  ");
  sessionEchue(ana.ID, "échue");
  Navigateur autre = ConnecterDirectement(Creer("bea@exemple.fr", "Béa").ID, "Autre/1.0");

  ReponseHTTP r = ici.Envoyer("GET", "/v0/auth/sessions");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const json::array liste = json::parse(r.Corps).at("sessions").as_array();
  // Four sessions exist; the expired one and the other account's are left out.
  ASSERT_EQ(liste.size(), 2u);
  // Newest opening first, keys in byte order.
  const json::object& premiere = liste[0].as_object();
  EXPECT_EQ(premiere.at("appareil"), "Firefox/130.0");
  EXPECT_EQ(premiere.at("courante"), true);
  EXPECT_EQ(liste[1].at("appareil"), "Téléphone/1.0");
  EXPECT_EQ(liste[1].at("courante"), false);
  std::vector<std::string> cles;
  for (const auto& kv : premiere) { cles.emplace_back(kv.key()); }
  // The whole key list is compared, so a field added to the answer fails here until the
  // expectation is changed, and none is exposed unnoticed.
  EXPECT_EQ(cles, (std::vector<std::string>{"appareil", "courante", "cree_le", "dernier_vu", "expire_le", "id"}));
  EXPECT_TRUE(std::string(premiere.at("id").as_string()).starts_with("sessauth_"));
  // Neither the token nor its digest ever leaves the server.
  for (const std::string& secret : {ici.Jeton(), identite::HashJeton(ici.Jeton()), ailleurs.Jeton(),
                                    identite::HashJeton(ailleurs.Jeton())}) {
    EXPECT_EQ(r.Corps.find(secret), std::string::npos);
  }

  EXPECT_EQ(sessions(autre).size(), 1u);
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/auth/sessions").Corps,
            R"({"error":"non connecté"})"
            "\n");
}

TEST_P(SessionsVisiblesHTTP, FermerLaSessionCouranteExpireLeCookie) {
  Navigateur ici = ConnecterDirectement(ana.ID);
  Navigateur ailleurs = ConnecterDirectement(ana.ID);
  const json::array avant = sessions(ici);
  ASSERT_EQ(avant.size(), 2u);
  // Filled according to the courante flag: each string keeps the last match, which is enough with
  // two sessions of which one is current.
  std::string courante, autre;
  for (const auto& v : avant) {
    (v.at("courante").as_bool() ? courante : autre) = std::string(v.at("id").as_string());
  }

  // Another of its sessions: 204, this browser keeps its cookie, the other one is signed out.
  ReponseHTTP r = ici.Envoyer("DELETE", "/v0/auth/sessions/" + autre);
  EXPECT_EQ(r.Statut, 204);
  EXPECT_EQ(r.Corps, "");
  EXPECT_FALSE(r.AEnTete("Set-Cookie"));
  EXPECT_EQ(ailleurs.Envoyer("GET", "/v0/auth/sessions").Statut, 401);
  // Closing it a second time answers like an unknown identifier.
  EXPECT_EQ(ici.Envoyer("DELETE", "/v0/auth/sessions/" + autre).Corps, kIntrouvable);

  // Kept before the deletion, whose answer expires the cookie.
  const std::string jeton = ici.Jeton();
  ReponseHTTP fin = ici.Envoyer("DELETE", "/v0/auth/sessions/" + courante);
  EXPECT_EQ(fin.Statut, 204);
  EXPECT_EQ(fin.EnTete("Set-Cookie"), "velkor_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  // A fresh browser presents the old token, which shows that the session is gone on the server and
  // not merely the cookie in the first browser.
  Navigateur rejoue = NouveauNavigateur();
  rejoue.PoserJeton(jeton);
  ReponseHTTP apres = rejoue.Envoyer("GET", "/v0/auth/sessions");
  EXPECT_EQ(apres.Statut, 401);
  EXPECT_EQ(apres.Corps, R"({"error":"non connecté"})"
                         "\n");
}

TEST_P(SessionsVisiblesHTTP, LaSessionDUnAutreCompteOuUnIdentifiantEtrangerSontIntrouvables) {
  Navigateur ici = ConnecterDirectement(ana.ID);
  Navigateur bea = ConnecterDirectement(Creer("bea@exemple.fr", "Béa").ID);
  const std::string deBea(sessions(bea).at(0).at("id").as_string());
  const std::string uuidDeBea = DecoderID(Domaine::SessionAuth, deBea).value();
  // Five identifiers that must look alike from outside: another account's real session, its UUID
  // under the account prefix, the right prefix on something that is no UUID, a well-formed
  // identifier of no session, and the bare UUID. One common answer keeps a caller from learning
  // that another account's session exists.
  for (const std::string& id : {deBea, EncoderID(Domaine::Compte, uuidDeBea), std::string("sessauth_pas-un-uuid"),
                                EncoderID(Domaine::SessionAuth, "00000000-0000-4000-8000-000000000000"), uuidDeBea}) {
    ReponseHTTP r = ici.Envoyer("DELETE", "/v0/auth/sessions/" + id);
    EXPECT_EQ(r.Statut, 404) << id;
    EXPECT_EQ(r.Corps, kIntrouvable) << id;
  }
  EXPECT_EQ(sessions(bea).size(), 1u);
}

TEST_P(SessionsVisiblesHTTP, UneSessionEchueDuCompteSeFermeAussi) {
  Navigateur ici = ConnecterDirectement(ana.ID);
  identite::Session s;
  s.JetonHash = Sha256Hex("bientôt échue");
  s.CompteID = ana.ID;
  // One second leaves time to read the identifier from the listing, which stops showing the
  // session once it expires; the 1100 ms sleep then passes that instant.
  s.ExpireLe = std::chrono::system_clock::now() + 1s;
  ASSERT_TRUE(depot->CreerSession(ctx, s));
  std::string id;
  for (const auto& v : sessions(ici)) {
    if (!v.at("courante").as_bool()) { id = std::string(v.at("id").as_string()); }
  }
  ASSERT_FALSE(id.empty());
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(sessions(ici).size(), 1u);
  EXPECT_EQ(ici.Envoyer("DELETE", "/v0/auth/sessions/" + id).Statut, 204);
  EXPECT_EQ(ici.Envoyer("DELETE", "/v0/auth/sessions/" + id).Statut, 404);
}

TEST_P(SessionsVisiblesHTTP, FermerPartoutCompteLesAutresEtLesEchuesEtGardeCelleCi) {
  Navigateur ici = ConnecterDirectement(ana.ID);
  Navigateur a = ConnecterDirectement(ana.ID);
  Navigateur b = ConnecterDirectement(ana.ID);
  sessionEchue(ana.ID, "échue");
  Navigateur bea = ConnecterDirectement(Creer("bea@exemple.fr", "Béa").ID);

  ReponseHTTP r = ici.Envoyer("POST", "/v0/auth/sessions/fermer-partout");
  EXPECT_EQ(r.Statut, 200);
  // fermees is 3: browsers a and b plus the expired session, which the listing would not show. The
  // sessions of ici and bea are not counted.
  EXPECT_EQ(r.Corps, R"({"celle_ci":"gardée — tu es toujours connecté ici","fermees":3})"
                     "\n");
  EXPECT_FALSE(r.AEnTete("Set-Cookie"));
  const json::array restantes = sessions(ici);
  ASSERT_EQ(restantes.size(), 1u);
  EXPECT_EQ(restantes[0].at("courante"), true);
  EXPECT_EQ(a.Envoyer("GET", "/v0/auth/sessions").Statut, 401);
  EXPECT_EQ(b.Envoyer("GET", "/v0/auth/sessions").Statut, 401);
  EXPECT_EQ(sessions(bea).size(), 1u);
}

TEST_P(SessionsVisiblesHTTP, UnCompteSuspenduVoitEtFermeEncoreSesSessions) {
  Navigateur ici = ConnecterDirectement(ana.ID);
  Navigateur ailleurs = ConnecterDirectement(ana.ID);
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana.ID));
  // Suspension blocks this route but not the session routes, so the owner can still close a
  // session left open elsewhere.
  EXPECT_EQ(ici.Envoyer("GET", "/v0/auth/moi").Statut, 403);
  EXPECT_EQ(sessions(ici).size(), 2u);
  EXPECT_EQ(ici.Envoyer("POST", "/v0/auth/sessions/fermer-partout").Statut, 200);
  // 401 and not 403: the closed session no longer identifies an account, suspended or not.
  EXPECT_EQ(ailleurs.Envoyer("GET", "/v0/auth/sessions").Statut, 401);
}

INSTANTIATE_TEST_SUITE_P(Racines, SessionsVisiblesHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
