// The full-access administration routes and the storage lane's two routes, through the server's
// route table over real sockets, on both stores.
#include "racine/cablage/acces_complet.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;

// Each case starts with an administrator, an ordinary verified account and a listening server, all
// on the store under test. Requests go through envoyer, while depot is read or changed directly to
// set up state or confirm what a request really stored. The server is declared last, so it is
// destroyed before s and mux, from which its route table was built.
class AccesCompletHTTP : public ContratRacine<Depot> {
 protected:
  void SetUp() override {
    ContratRacine<Depot>::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the lines below would go on and use a store that may not have been opened.
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    s.cookieSecure = false;
    s.adminEmails = {"admin@exemple.fr"};
    admin = ouvrir(creer("Admin@Exemple.fr", true));
    dancer = ouvrir(creer("ana@exemple.fr", true));
    serveur = std::make_unique<soutien::ServeurDeTest>(routes(s, mux));
  }

  // Returns the store's own ID, which has no domain prefix. The address is left unverified unless
  // verifie is true, since verification is a separate call after creation.
  std::string creer(std::string email, bool verifie) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    std::string id = depot->CreerCompte(ctx, c).value().ID;
    if (verifie) { EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, id)); }
    return id;
  }
  std::string ouvrir(const std::string& compteID) { return soutien::OuvrirSessionDeTest(s, ctx, compteID); }
  // An empty jeton sends no cookie, which is how the tests act as a visitor without a session, and
  // an empty corps sends no Content-Type. If the exchange itself fails, the failure is recorded
  // and a default response comes back, so the caller's comparisons still run.
  ReponseHTTP envoyer(std::string_view methode, const std::string& cible, const std::string& jeton,
                      std::string_view corps = {}) {
    soutien::EnTetesHTTP e;
    if (!jeton.empty()) { e.emplace_back("Cookie", "velkor_session=" + jeton); }
    if (!corps.empty()) { e.emplace_back("Content-Type", "application/json"); }
    auto r = serveur->Envoyer(methode, cible, e, corps);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ReponseHTTP{};
  }
  // Builds expected text with the same view and encoder as the program, so comparing with it shows
  // which grant was returned, not that the format is right. The literal in the list test pins the
  // format.
  std::string vue(const bornes::AccesComplet& a) { return EncoderJSON(accesCompletVue(a)); }

  Serveur s{};
  plateforme::Routeur mux{};
  std::string admin{}, dancer{};
  std::unique_ptr<soutien::ServeurDeTest> serveur{};
};

TEST_P(AccesCompletHTTP, LaListeRendLesVuesDansLOrdreEtSeulLAdministrateurLaLit) {
  // The first value() unwraps the read and the second the optional grant, so a store without the
  // founder's seeded grant throws here and fails the test.
  const auto fondateur = depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)).value().value();
  ReponseHTTP r = envoyer("GET", "/v0/admin/acces-complet", admin);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"acces_complet":[)" + vue(fondateur) + "]}\n");
  // Pins the key order and the text of the view. The raw strings use the delimiter x because the
  // motif holds a closing parenthesis just before a quote, which would end a plain raw string.
  EXPECT_EQ(vue(fondateur),
            R"({"id":")" + EncoderID(Domaine::AccesComplet, fondateur.ID) +
                R"x(","email":"fondateur@velkor.example","motif":"fondateur — amorçage (arbitrage A-5 du )x"
                R"x(2026-08-06)","accorde_le":")x" +
                TempsRFC3339(fondateur.AccordeLe) + R"("})");
  EXPECT_TRUE(EncoderID(Domaine::AccesComplet, fondateur.ID).starts_with("accecomp_"));

  // Removes the only grant directly in the store, so that the next read shows an empty list
  // encoded as [] and not as null.
  ASSERT_TRUE(depot->RetirerAccesComplet(ctx, fondateur.ID));
  EXPECT_EQ(envoyer("GET", "/v0/admin/acces-complet", admin).Corps, "{\"acces_complet\":[]}\n");

  // The body is a valid grant request, so the refusals can only come from who is asking: 403 for a
  // session without the role, 401 for no session.
  for (const char* methode : {"GET", "POST"}) {
    ReponseHTTP refuse = envoyer(methode, "/v0/admin/acces-complet", dancer, R"({"email":"x@exemple.fr"})");
    EXPECT_EQ(refuse.Statut, 403) << methode;
    EXPECT_EQ(refuse.Corps, "{\"error\":\"accès réservé à l'administration\"}\n");
    EXPECT_EQ(envoyer(methode, "/v0/admin/acces-complet", "", R"({"email":"x@exemple.fr"})").Statut, 401);
  }
  // This grant was already removed above, and an administrator would get 404 for it. The 403 shows
  // that the role is checked before the grant is looked up.
  EXPECT_EQ(envoyer("DELETE", "/v0/admin/acces-complet/" + EncoderID(Domaine::AccesComplet, fondateur.ID), dancer)
                .Statut,
            403);
  // The star unwraps the read and leaves the optional: the refused POSTs stored nothing.
  EXPECT_FALSE(*depot->AccesCompletParEmail(ctx, "x@exemple.fr"));
}

TEST_P(AccesCompletHTTP, AccorderRendLaVueNormaliseeEtRefuseCeQuiNeVaPas) {
  // The key is matched whatever its case, the unknown key is ignored, and the address is trimmed
  // and put in lower case before it is stored. The motif keeps its spaces as sent.
  ReponseHTTP r = envoyer("POST", "/v0/admin/acces-complet", admin,
                          R"({"EMAIL": "  Zoe@Exemple.FR ", "motif": " partenaire <b> ", "autre": 1})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const auto stocke = depot->AccesCompletParEmail(ctx, "zoe@exemple.fr").value().value();
  EXPECT_EQ(stocke.Motif, " partenaire <b> ");
  EXPECT_EQ(r.Corps, vue(stocke) + "\n");
  // The angle brackets are stored as typed and escaped only in the JSON output.
  EXPECT_NE(r.Corps.find(R"("email":"zoe@exemple.fr","motif":" partenaire \u003cb\u003e ")"), std::string::npos)
      << r.Corps;

  struct Cas {
    std::string corps{};
    int statut = 0;
    std::string message{};
  };
  // The 409 depends on the grant made above and shows that duplicates are compared after
  // normalisation. An address of spaces trims to nothing and gets the same answer as a missing
  // one, while a number or a top-level array counts as an invalid body.
  const std::vector<Cas> cas{
      {R"({"email":"ZOE@exemple.fr"})", 409, "cet email a déjà l'accès complet"},
      {R"({"email":"   "})", 400, "email requis"},
      {R"({"motif":"sans adresse"})", 400, "email requis"},
      {R"({"email":42})", 400, "corps JSON invalide"},
      {R"(["zoe@exemple.fr"])", 400, "corps JSON invalide"},
      {"{", 400, "corps JSON invalide"},
  };
  for (const Cas& c : cas) {
    ReponseHTTP refuse = envoyer("POST", "/v0/admin/acces-complet", admin, c.corps);
    EXPECT_EQ(refuse.Statut, c.statut) << c.corps;
    EXPECT_EQ(refuse.Corps, "{\"error\":\"" + c.message + "\"}\n") << c.corps;
  }
  // Two is the founder's seeded grant plus zoe's: none of the refused bodies added a row.
  EXPECT_EQ(depot->ListerAccesComplet(ctx)->size(), 2u);
}

TEST_P(AccesCompletHTTP, RetirerNAccepteQueLesIdentifiantsDuDomaineEtUneSeuleFois) {
  const auto fondateur = depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)).value().value();
  const std::string introuvable = "{\"error\":\"accès complet introuvable\"}\n";
  // Another domain's prefix on the very same UUID is no grant: the store keeps it.
  for (const std::string& id : {EncoderID(Domaine::Video, fondateur.ID), fondateur.ID, std::string("accecomp_zzz"),
                                EncoderID(Domaine::AccesComplet, "00000000-0000-4000-8000-000000000000")}) {
    // A wrong prefix, a bare UUID, a malformed ID and a well-formed but unknown one all get the
    // same 404, so the answer does not tell these cases apart.
    ReponseHTTP r = envoyer("DELETE", "/v0/admin/acces-complet/" + id, admin);
    EXPECT_EQ(r.Statut, 404) << id;
    EXPECT_EQ(r.Corps, introuvable) << id;
  }
  EXPECT_TRUE(*depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)));

  const std::string publique = EncoderID(Domaine::AccesComplet, fondateur.ID);
  ReponseHTTP r = envoyer("DELETE", "/v0/admin/acces-complet/" + publique, admin);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"id":")" + publique + R"(","retire":true})" "\n");
  EXPECT_FALSE(*depot->AccesCompletParEmail(ctx, std::string(EmailFondateur)));
  // Removal is not idempotent for the caller: the second request gets 404.
  EXPECT_EQ(envoyer("DELETE", "/v0/admin/acces-complet/" + publique, admin).Corps, introuvable);
}

TEST_P(AccesCompletHTTP, LaVoieDeDepotSAnnonceSansSessionActiveOuNon) {
  const std::string sansMagasin =
      R"({"actif":false,"depot_expire_s":900,"taille_max_octets":209715200,)"
      R"("types_acceptes":["video/mp4","video/quicktime","video/webm"],"vignette_taille_max_octets":262144,)"
      R"("vignette_types_acceptes":["image/jpeg","image/webp"]})"
      "\n";
  ReponseHTTP r = envoyer("GET", "/v0/stockage", "");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, sansMagasin);
  // The store is read at each call: one armed after the table was built shows at once.
  s.stockage = std::make_unique<magasinMemoire>("http://127.0.0.1:1");
  r = envoyer("GET", "/v0/stockage", "");
  // Cuts the 14 characters of the inactive opening from the first expected body and puts the
  // active one in their place, so everything after that flag must stay identical.
  EXPECT_EQ(r.Corps, R"({"actif":true)" + sansMagasin.substr(std::string(R"({"actif":false)").size()));
}

TEST_P(AccesCompletHTTP, LUsageMontreLePalierQueLAdresseVerifieeDonne) {
  // The volume limit equals three videos of the largest size: 3 × 16777216 = 50331648.
  const std::string borne = R"("bornes":{"duree_max_s":210,"taille_max_octets":16777216,"videos_max":3,)"
                            R"("volume_max_octets":50331648})";
  EXPECT_EQ(envoyer("GET", "/v0/stockage/usage", "").Statut, 401);
  ReponseHTTP r = envoyer("GET", "/v0/stockage/usage", dancer);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"acces_complet":false,)" + borne + R"(,"fichiers":0,"volume_octets":0})" "\n");

  ASSERT_EQ(envoyer("POST", "/v0/admin/acces-complet", admin, R"({"email":"ANA@exemple.fr"})").Statut, 201);
  // The session opened in SetUp is reused, so the grant takes effect without a new login. The
  // bornes key disappears altogether instead of being sent empty.
  EXPECT_EQ(envoyer("GET", "/v0/stockage/usage", dancer).Corps,
            R"({"acces_complet":true,"fichiers":0,"volume_octets":0})" "\n");

  // The same grant for an address nobody has verified frees nothing.
  const std::string bea = ouvrir(creer("bea@exemple.fr", false));
  ASSERT_EQ(envoyer("POST", "/v0/admin/acces-complet", admin, R"({"email":"bea@exemple.fr"})").Statut, 201);
  EXPECT_EQ(envoyer("GET", "/v0/stockage/usage", bea).Corps,
            R"({"acces_complet":false,)" + borne + R"(,"fichiers":0,"volume_octets":0})" "\n");
}

// The last argument turns each store's nom into the test suffix. GoogleTest requires these
// suffixes to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Racines, AccesCompletHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
