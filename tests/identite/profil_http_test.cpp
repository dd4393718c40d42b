// The profile routes through the real router and guards, on both roots: each rule's refusal,
// what the owner reads back and what anyone else may see.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/identite/profil_handlers.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/cablage/profil.hpp"
#include "racine/serveur.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine.hpp"

namespace {

namespace json = boost::json;

// Puts a server and a router on top of the store that the base fixture opens, with one account,
// Ana, already signed in. Requests go straight to the router in the same process, without a
// socket.
class ProfilHTTP : public ContratRacine<Depot> {
 protected:
  void SetUp() override {
    ContratRacine<Depot>::SetUp();
    // A fatal failure in the base SetUp only ends that function, so without this check the next
    // line could dereference a store that was not opened.
    if (HasFatalFailure()) { return; }
    // The order matters: the server gets its store before the routes are registered with it, and
    // the account must exist before a session can be opened for its ID.
    s.poserDepot(*depot);
    enregistrerRoutesProfil(mux, s);
    ana = creer("ana@exemple.fr", "Ana");
    jeton = ouvrir(ana.ID);
  }

  // Uses the first name as the public name too, which is why the public view below answers "Ana"
  // and "Béa". The whole account is returned because the tests need its ID.
  Compte creer(std::string email, std::string prenom) {
    Compte c;
    c.Prenom = c.InitialePublique = std::move(prenom);
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    return depot->CreerCompte(ctx, c).value();
  }
  std::string ouvrir(const std::string& compteID) { return soutien::OuvrirSessionDeTest(s, ctx, compteID); }
  // Builds the request by hand and returns what the router wrote. The same path goes into the
  // target, the decoded path and the raw path, so these tests cover neither query strings nor
  // escapes. With connecte false no cookie is sent, and the guards see a visitor without a
  // session.
  Reponse appeler(std::string methode, std::string chemin, std::string corps = {}, bool connecte = true) const {
    Requete r;
    r.Methode = std::move(methode);
    r.Cible = r.Chemin = r.CheminBrut = std::move(chemin);
    if (connecte) { r.EnTetesRecus = {{"Cookie", "velkor_session=" + jeton}}; }
    r.Corps = std::move(corps);
    Reponse w;
    mux.Servir(w, r);
    return w;
  }
  // For bodies that are valid JSON. Malformed ones cannot be held in a json::value and go through
  // appeler as raw text.
  Reponse remplacer(const json::value& corps) const { return appeler("PUT", "/v0/profil", json::serialize(corps)); }

  // Members are destroyed in reverse order, so the router, whose routes were registered with this
  // server, goes before the server does. Keep the router declared after it.
  Serveur s{};
  plateforme::Routeur mux{};
  Compte ana{};
  // Ana's session token. Every connected request is made as Ana, including those that look at
  // someone else's profile.
  std::string jeton{};
};

// The exact body for an account without a profile: key order, the closing newline and the one
// default that is true all count, since it is compared as a whole string.
constexpr const char* kVide =
    R"({"presentation":"","genre":"","taille_cm":0,"visibilite_regionale":false,"zones":[],"danses":[],)"
    R"("materiel":[],"confirmer_suppression_video":true})"
    "\n";

TEST_P(ProfilHTTP, AvantToutRemplacementLeProfilEstVideEtSansSessionRienNeSeLit) {
  // Nothing has been stored yet, and the answer is still 200 with the defaults rather than 404.
  Reponse w = appeler("GET", "/v0/profil");
  EXPECT_EQ(w.Statut(), 200);
  EXPECT_EQ(w.Corps(), kVide);
  EXPECT_EQ(appeler("GET", "/v0/profil", {}, false).Statut(), 401);
  EXPECT_EQ(appeler("PUT", "/v0/profil", "{}", false).Statut(), 401);
  // Ana's own public address answers 200 when she is connected, so this 401 can only come from the
  // missing cookie.
  EXPECT_EQ(appeler("GET", "/v0/profils/" + EncoderID(Domaine::Compte, ana.ID), {}, false).Statut(), 401);
}

TEST_P(ProfilHTTP, UnRemplacementNormaliseCeQuIlStockeEtLeRendTel) {
  // One body for all the normalising rules: text is trimmed, dance and equipment names are lowered
  // as well, blank equipment is dropped and an unknown key is ignored. The four equipment entries
  // come down to one: the first two become the same "miroir" and the last two are blank.
  Reponse w = remplacer(json::parse(R"({
    "presentation": "  Salsa et bachata  ", "genre": " femme ", "taille_cm": 168, "visibilite_regionale": true,
    "zones": [{"libelle": " maison ", "quartier": " Croix-Rousse "}],
    "danses": [{"danse": "Bachata", "niveau": "debutant", "annees": 1},
               {"danse": "Salsa", "niveau": "avance", "annees": 8, "role_danse": "follower", "musicalite": 4,
                "ecoles": " Salsa Lyon "},
               {"danse": " salsa ", "niveau": "intermediaire", "annees": 3, "musicalite": 0}],
    "materiel": ["Miroir", "miroir", "", "  "],
    "inconnu": 1})"));
  ASSERT_EQ(w.Statut(), 200) << w.Corps();
  auto v = json::parse(w.Corps()).as_object();
  EXPECT_EQ(v.at("presentation"), "Salsa et bachata");
  EXPECT_EQ(v.at("genre"), "femme");
  EXPECT_EQ(v.at("taille_cm"), 168);
  EXPECT_EQ(v.at("visibilite_regionale"), true);
  EXPECT_EQ(v.at("confirmer_suppression_video"), true);  // absent keeps the default
  EXPECT_EQ(json::serialize(v.at("zones")), R"([{"libelle":"maison","quartier":"Croix-Rousse"}])");
  EXPECT_EQ(json::serialize(v.at("materiel")), R"(["miroir"])");
  // " salsa " replaced "Salsa" with its own values; musicality 0 shows no musicality key. Both
  // roots agree here: the names are given in recall-key order.
  EXPECT_EQ(json::serialize(v.at("danses")),
            R"([{"danse":"bachata","niveau":"debutant","annees":1,"role_danse":"","ecoles":""},)"
            R"({"danse":"salsa","niveau":"intermediaire","annees":3,"role_danse":"","ecoles":""}])");
  // Byte for byte the same as the answer to the PUT, so that answer shows what was stored and not
  // what was sent.
  EXPECT_EQ(appeler("GET", "/v0/profil").Corps(), w.Corps());

  // Most keys are missing here on purpose. The route replaces the whole profile, so a missing key
  // goes back to its default and does not keep the earlier value.
  Reponse sans = remplacer(json::parse(
      R"({"confirmer_suppression_video": false,
          "danses": [{"danse": "zouk", "niveau": "avance", "annees": 2, "role_danse": "les_deux", "musicalite": 4}]})"));
  ASSERT_EQ(sans.Statut(), 200) << sans.Corps();
  auto s2 = json::parse(sans.Corps()).as_object();
  EXPECT_EQ(s2.at("confirmer_suppression_video"), false);
  // 168 was stored by the first request; leaving the key out brings it back to 0.
  EXPECT_EQ(s2.at("taille_cm"), 0);
  // A musicality from 1 to 4 adds two keys, the value and the self-assessed mark. The dance above
  // with 0 had neither.
  EXPECT_EQ(json::serialize(s2.at("danses")),
            R"([{"danse":"zouk","niveau":"avance","annees":2,"role_danse":"les_deux","ecoles":"",)"
            R"("musicalite":4,"musicalite_auto_evaluee":true}])");
}

TEST_P(ProfilHTTP, ChaqueRegleRefuseEn400SansRienEcrire) {
  // A profile that is not empty is stored first, so that a refused request that wrote anything, or
  // cleared anything, would change what is read at the end.
  ASSERT_EQ(remplacer(json::parse(R"({"presentation": "avant"})")).Statut(), 200);
  const std::string avant = appeler("GET", "/v0/profil").Corps();
  const std::string danse = R"({"danse": "salsa", "niveau": "avance", "annees": 1})";
  // The body is raw text because some cases are not JSON at all. The message is the full text the
  // client must receive.
  struct Cas {
    std::string corps{}, message{};
  };
  // The first cases share one message, whether the text is not JSON, has the wrong shape or holds
  // a number that is no integer; the twenty-digit height is beyond 64 bits. Several cases also fix
  // the order of the rules: a blank name is reported before the bad level beside it. Unlike names,
  // levels and roles are neither trimmed nor lowered, so " avance" and "Leader" are refused.
  const std::vector<Cas> cas{
      {"", "corps JSON invalide"},
      {"[1]", "corps JSON invalide"},
      {R"({"taille_cm": "grand"})", "corps JSON invalide"},
      {R"({"taille_cm": 1.5})", "corps JSON invalide"},
      {R"({"taille_cm": 99999999999999999999})", "corps JSON invalide"},
      {R"({"zones": {}})", "corps JSON invalide"},
      // Three zones are refused before their content is looked at.
      {R"({"zones": [{}, {}, {}]})", "au plus 2 zones d'entraînement (RG-3)"},
      {R"({"zones": [{"libelle": "maison", "quartier": "  "}]})", "chaque zone exige un libellé et un quartier"},
      {R"({"danses": [{"danse": "  ", "niveau": "bogus"}]})", "chaque danse doit être nommée"},
      {R"({"danses": [{"danse": "salsa", "niveau": "Debutant"}]})", "niveau invalide (debutant|intermediaire|avance)"},
      {R"({"danses": [{"danse": "salsa", "niveau": " avance"}]})", "niveau invalide (debutant|intermediaire|avance)"},
      {R"({"danses": [{"danse": "salsa", "niveau": "avance", "role_danse": "Leader"}]})",
       "rôle invalide (leader|follower|les_deux)"},
      {R"({"danses": [{"danse": "salsa", "niveau": "avance", "musicalite": 5}]})",
       "musicalité entre 1 et 4 (0 = non renseignée)"},
      {R"({"danses": [{"danse": "salsa", "niveau": "avance", "musicalite": -1}]})",
       "musicalité entre 1 et 4 (0 = non renseignée)"},
      {R"({"danses": [{"danse": "salsa", "niveau": "avance", "annees": -1}]})", "années de pratique invalides"},
      // Numbers a smallint column could not hold are the client's mistake, never a 500.
      {R"({"danses": [{"danse": "salsa", "niveau": "avance", "annees": 40000}]})", "années de pratique invalides"},
      {R"({"taille_cm": 40000})", "taille en centimètres entre 1 et 300 (0 = non renseignée)"},
      {R"({"taille_cm": -5})", "taille en centimètres entre 1 et 300 (0 = non renseignée)"},
      // The first failing dance answers, after the valid ones before it.
      {R"({"danses": [)" + danse + R"(, {"danse": "tango", "niveau": "expert"}]})",
       "niveau invalide (debutant|intermediaire|avance)"},
  };
  for (const Cas& c : cas) {
    Reponse w = appeler("PUT", "/v0/profil", c.corps);
    EXPECT_EQ(w.Statut(), 400) << c.corps;
    // The whole body is compared, so accents and apostrophes must reach the client unescaped. The
    // request body is printed on failure to tell which case broke.
    EXPECT_EQ(w.Corps(), R"({"error":")" + c.message + "\"}\n") << c.corps;
  }
  // Read once after all the cases: one write by any of them is enough to fail here.
  EXPECT_EQ(appeler("GET", "/v0/profil").Corps(), avant);
}

TEST_P(ProfilHTTP, LaVuePubliqueNeMontreQueLeNomLaPresentationEtLesDanses) {
  const Compte bea = creer("bea@exemple.fr", "Béa");
  const std::string idBea = EncoderID(Domaine::Compte, bea.ID);
  // Before any profile: the public name alone.
  Reponse w = appeler("GET", "/v0/profils/" + idBea);
  EXPECT_EQ(w.Statut(), 200);
  EXPECT_EQ(w.Corps(), R"({"pseudonyme":"Béa","presentation":"","danses":[]})"
                       "\n");

  // Every private field gets a value other than its default, so one that slipped into the public
  // view would be visible.
  ASSERT_EQ(remplacer(json::parse(R"({"presentation": "Bonjour", "genre": "femme", "taille_cm": 170,
      "visibilite_regionale": true, "zones": [{"libelle": "maison", "quartier": "Vaise"}],
      "danses": [{"danse": "kizomba", "niveau": "avance", "annees": 3, "musicalite": 2}],
      "materiel": ["miroir"], "confirmer_suppression_video": false})"))
                .Statut(),
            200);
  // Ana is looking at her own profile here, yet the public route still leaves out her gender,
  // height, zones, equipment and settings: what is shown depends on the route, not on who asks.
  Reponse p = appeler("GET", "/v0/profils/" + EncoderID(Domaine::Compte, ana.ID));
  EXPECT_EQ(p.Statut(), 200);
  EXPECT_EQ(p.Corps(), R"({"pseudonyme":"Ana","presentation":"Bonjour","danses":[{"danse":"kizomba","niveau":"avance",)"
                       R"("annees":3,"role_danse":"","ecoles":"","musicalite":2,"musicalite_auto_evaluee":true}]})"
                       "\n");

  // Three ways to miss: a real account's ID encoded for another domain, an ID whose tail is not a
  // UUID, and a well-formed ID that belongs to no account. All get the same status and body, so
  // the answer does not tell them apart.
  for (const std::string& id : {EncoderID(Domaine::Video, bea.ID), std::string("comp_pas-un-uuid"),
                                EncoderID(Domaine::Compte, "00000000-0000-4000-8000-000000000000")}) {
    Reponse introuvable = appeler("GET", "/v0/profils/" + id);
    EXPECT_EQ(introuvable.Statut(), 404) << id;
    EXPECT_EQ(introuvable.Corps(), R"({"error":"profil introuvable"})"
                                   "\n");
  }
}

// The fixture has its own name, so it needs its own instantiation: without one, none of its tests
// would run on either store.
INSTANTIATE_TEST_SUITE_P(Racines, ProfilHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
