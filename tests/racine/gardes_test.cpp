// The five guards and the service-or-administrator check, through the real router over the memory
// store: who gets in, and the exact refusal of each who does not.
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "internal/identite/sessions.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/porte_service.hpp"
#include "racine/serveur.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::system_clock::time_point;

constexpr const char* kNonConnecte = R"({"error":"non connecté"})"
                                     "\n";
constexpr const char* kSuspendu = R"({"code":"compte_suspendu","error":"compte suspendu"})"
                                  "\n";
constexpr const char* kNonMembre =
    R"x({"code":"membre_non_verifie",)x"
    R"x("error":"action réservée aux membres vérifiés (email et téléphone confirmés)"})x"
    "\n";
constexpr const char* kConditions =
    R"({"code":"conditions_a_accepter","conditions_version_courante":"2026-12",)"
    R"("error":"les conditions de service n'ont pas été acceptées"})"
    "\n";
constexpr const char* kPasAdmin = R"({"error":"accès réservé à l'administration"})"
                                  "\n";
const std::string kSecretService(32, 's');

// Mounts each guard on a route of its own, over one server, one router and one memory store. The
// handlers echo the account they receive, so a body tells whether the guard let the request in,
// and as whom.
class Gardes_ : public ::testing::Test {
 protected:
  void SetUp() override {
    nouveauDepot();
    s.adminEmails = {"admin@exemple.fr"};
    s.service = std::make_shared<const PorteService>(PorteService{kSecretService});
    mux.Handle("GET /session", s.Session(repondre()));
    mux.Handle("GET /auth", s.Auth(repondre()));
    mux.Handle("GET /membre", s.Membre(repondre()));
    mux.Handle("GET /conditions", s.Conditions(repondre()));
    mux.Handle("GET /admin", s.Admin(repondre()));
    // The account pointer is null when the service token opened the route and points to the
    // administrator's account otherwise, so the body shows which proof was accepted.
    mux.Handle("POST /service", s.requireServiceOuAdmin([](Reponse& w, const Requete&, const Compte* c) {
      boost::json::object o;
      o["compte"] = c ? c->ID : "aucun";
      WriteJSON(w, 200, o);
    }));
  }

  // The routes read the store through the server at each request: swapping it empties the world.
  void nouveauDepot() {
    // The clock is passed as a function, not as a value, so moving maintenant ages sessions
    // already in the store. Assigning depot destroys the previous store, so the server must
    // receive the new one before the next request.
    depot = NewDepotMemoire([this] { return maintenant; });
    s.poserDepot(*depot);
  }

  // Answers with the account it was given and the one the request's context carries.
  static HandlerCompte repondre() {
    return [](Reponse& w, const Requete& r, const Compte& c) {
      boost::json::object o;
      o["compte"] = c.ID;
      // An empty "contexte" differs from what accueil expects, so a guard that calls the handler
      // without attaching the account to the request fails the comparison.
      o["contexte"] = r.Ctx().CompteAttache ? r.Ctx().CompteAttache->ID : "";
      WriteJSON(w, 200, o);
    };
  }

  // The defaults describe an account that has verified nothing and accepted nothing. Tests name
  // just the fields they change, in declaration order, as designated initialisers require.
  struct Profil {
    std::string email{};
    bool emailVerifie = false;
    bool telephoneVerifie = false;
    bool conditions = false;
    bool suspendu = false;
  };

  Compte creer(const Profil& p) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = p.email;
    c.Statut = "cree";
    // This version must equal the one quoted in kConditions, otherwise an account meant to be up
    // to date would be refused by the conditions guard.
    if (p.conditions) {
      c.ConditionsVersion = "2026-12";
      c.ConditionsAccepteesLe = maintenant;
    }
    // The returned value is the copy received at creation. The marks set below go to the store
    // alone, so callers rely on its ID and not on its verified or suspended state.
    Compte cree = depot->CreerCompte(ctx, c).value();
    if (p.emailVerifie) { EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, cree.ID)); }
    if (p.telephoneVerifie) { EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, cree.ID)); }
    if (p.suspendu) { EXPECT_TRUE(depot->SuspendreCompte(ctx, cree.ID)); }
    return cree;
  }

  std::string ouvrir(const std::string& compteID) { return soutien::OuvrirSessionDeTest(s, ctx, compteID); }

  // Calls the router directly, without a socket. One text serves as target, path and raw path, so
  // callers pass a plain path with no query or escapes. The request and the answer are local to
  // the call, which lets a test call it from several threads.
  Reponse appeler(std::string methode, std::string chemin, EnTetes entetes = {}) const {
    Requete r;
    r.Methode = std::move(methode);
    r.Cible = r.Chemin = r.CheminBrut = std::move(chemin);
    r.EnTetesRecus = std::move(entetes);
    Reponse w;
    mux.Servir(w, r);
    return w;
  }
  Reponse appelerAvec(const std::string& chemin, const std::string& jeton) const {
    return appeler("GET", chemin, {{"Cookie", "velkor_session=" + jeton}});
  }

  Instant maintenant = std::chrono::system_clock::now();
  Contexte ctx{};
  // Members are destroyed in reverse order: the router with its handlers first, then the server,
  // then the store they read. Moving depot below them would reverse that.
  std::unique_ptr<Depot> depot{};
  Serveur s{};
  plateforme::Routeur mux{};
};

// Both fields hold the same ID, since the account given to the handler and the one attached to the
// context must be one and the same. For "x" the text is {"compte":"x","contexte":"x"} and a
// newline.
std::string accueil(const std::string& id) { return R"({"compte":")" + id + R"(","contexte":")" + id + "\"}\n"; }

TEST_F(Gardes_, SansSessionValideToutEstRefuseEn401) {
  const std::string jeton = ouvrir(creer({.email = "ana@exemple.fr"}).ID);
  for (const char* chemin : {"/session", "/auth", "/membre", "/conditions", "/admin"}) {
    // Three ways to have no session: no cookie, a cookie with an empty token, and a live token
    // with one character added. The last fails on the mismatch, not because the store holds no
    // session.
    for (const EnTetes& e : {EnTetes{}, EnTetes{{"Cookie", "velkor_session="}},
                             EnTetes{{"Cookie", "velkor_session=" + jeton + "x"}}}) {
      Reponse w = appeler("GET", chemin, e);
      EXPECT_EQ(w.Statut(), 401) << chemin;
      EXPECT_EQ(w.Corps(), kNonConnecte) << chemin;
    }
  }
}

// Crosses account states with the five guards and shows that they are not steps of one ladder:
// accepted conditions pass Conditions without a verified phone, and a verified administrator
// passes Admin while Membre and Conditions still refuse him.
TEST_F(Gardes_, ChaqueGardeSesPropresRefus) {
  struct Cas {
    const char* nom;
    Profil profil;
    // Expected body per route: session, auth, membre, conditions, admin; empty = let in.
    std::array<const char*, 5> refus;
  };
  // The suspended row meets the other requirements, administrator's address included, so
  // suspension is the only ground its four refusals can have. Session alone lets it in.
  const Cas cas[] = {
      {"nouveau", {.email = "neuf@exemple.fr"}, {"", "", kNonMembre, kConditions, kPasAdmin}},
      {"membre à jour",
       {.email = "membre@exemple.fr", .emailVerifie = true, .telephoneVerifie = true, .conditions = true},
       {"", "", "", "", kPasAdmin}},
      {"conditions sans téléphone",
       {.email = "tel@exemple.fr", .emailVerifie = true, .conditions = true},
       {"", "", kNonMembre, "", kPasAdmin}},
      {"administrateur sans les conditions",
       {.email = "admin@exemple.fr", .emailVerifie = true},
       {"", "", kNonMembre, kConditions, ""}},
      {"administrateur listé mais email non vérifié",
       {.email = "admin@exemple.fr", .telephoneVerifie = true, .conditions = true},
       {"", "", kNonMembre, "", kPasAdmin}},
      {"suspendu",
       {.email = "admin@exemple.fr", .emailVerifie = true, .telephoneVerifie = true, .conditions = true,
        .suspendu = true},
       {"", kSuspendu, kSuspendu, kSuspendu, kSuspendu}},
  };
  const char* chemins[] = {"/session", "/auth", "/membre", "/conditions", "/admin"};
  for (const Cas& c : cas) {
    nouveauDepot();  // several cases share the administrator's address
    const Compte compte = creer(c.profil);
    const std::string jeton = ouvrir(compte.ID);
    // The index ties chemins to the columns of refus: both must keep the same order and the same
    // length of five.
    for (std::size_t i = 0; i < 5; ++i) {
      Reponse w = appelerAvec(chemins[i], jeton);
      // The first character of the expected refusal decides: an empty string reads as zero, so the
      // route must answer 200 with the account's own body. Otherwise it must answer 403 with
      // exactly that text.
      const std::string attendu = *c.refus[i] ? c.refus[i] : accueil(compte.ID);
      EXPECT_EQ(w.Statut(), *c.refus[i] ? 403 : 200) << c.nom << " " << chemins[i];
      EXPECT_EQ(w.Corps(), attendu) << c.nom << " " << chemins[i];
      EXPECT_EQ(w.EnTete("Set-Cookie"), "") << "a guard never sends the cookie again";
    }
  }
}

TEST_F(Gardes_, LaSuspensionCompteDesLaRequeteSuivante) {
  const Compte c = creer({.email = "ana@exemple.fr"});
  // One token serves before and after the suspension, so the change can only come from the
  // account's state being read again at each request.
  const std::string jeton = ouvrir(c.ID);
  ASSERT_EQ(appelerAvec("/auth", jeton).Statut(), 200);
  ASSERT_TRUE(depot->SuspendreCompte(ctx, c.ID));
  EXPECT_EQ(appelerAvec("/auth", jeton).Corps(), kSuspendu);
  // The routes behind Session alone (the sessions screen, the export, the erasure) stay open.
  EXPECT_EQ(appelerAvec("/session", jeton).Statut(), 200);
}

TEST_F(Gardes_, LaVerificationCompteDesLaRequeteSuivante) {
  // The address is already on the administrators' list; only its verification is missing. Once
  // marked, the same session passes, with no new sign-in.
  const Compte c = creer({.email = "admin@exemple.fr"});
  const std::string jeton = ouvrir(c.ID);
  ASSERT_EQ(appelerAvec("/admin", jeton).Corps(), kPasAdmin);
  ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, c.ID));
  EXPECT_EQ(appelerAvec("/admin", jeton).Statut(), 200);
}

TEST_F(Gardes_, UneSessionEchueNeSignePlusPersonne) {
  const std::string jeton = ouvrir(creer({.email = "ana@exemple.fr"}).ID);
  // Follows a session's thirty days on the store's clock: accepted at day 29, refused at 30 days
  // and one second. The request made at day 29 must not prolong it, or the later one would still
  // pass.
  maintenant += std::chrono::days(29);
  EXPECT_EQ(appelerAvec("/session", jeton).Statut(), 200);
  maintenant += std::chrono::days(1) + 1s;
  Reponse w = appelerAvec("/session", jeton);
  EXPECT_EQ(w.Statut(), 401);
  EXPECT_EQ(w.Corps(), kNonConnecte);
}

TEST_F(Gardes_, LeCookieSuitLeDrapeauSecure) {
  const std::string id = creer({.email = "ana@exemple.fr"}).ID;
  for (bool secure : {true, false}) {
    s.cookieSecure = secure;
    Requete r;
    r.EnTetesRecus = {{"User-Agent", "Firefox"}};
    auto ouverte = s.ouvrirSession(ctx, r, id);
    ASSERT_TRUE(ouverte);
    const std::string cookie = *ouverte;
    // The prefix "velkor_session=" takes 15 characters, so the token is cut from position 15 and
    // its expected length is 43. A token of another length would break the comparison below.
    const std::string jeton = cookie.substr(15, 43);
    // Max-Age is 30 × 86400 = 2592000 seconds, the same life as the session in the store.
    // SameSite=None goes with Secure because browsers reject None without it; the other variant
    // uses Lax.
    EXPECT_EQ(cookie, "velkor_session=" + jeton + "; Path=/; Max-Age=2592000; HttpOnly" +
                          (secure ? "; Secure; SameSite=None" : "; SameSite=Lax"));
    EXPECT_EQ(appelerAvec("/session", jeton).Statut(), 200);

    // A browser replaces a cookie only when name and path match, so both repeat those of the
    // session cookie. Max-Age=0 then expires it at once.
    EXPECT_EQ(s.cookieSessionEfface(), std::string("velkor_session=; Path=/; Max-Age=0; HttpOnly") +
                                                (secure ? "; Secure" : "") + "; SameSite=Lax");
  }
}

// The service token is enough by itself: with it the handler gets no account, even when somebody's
// cookie comes along. Without a valid token the session decides: 401 if there is none, 403 if its
// account is not an administrator.
TEST_F(Gardes_, LeJetonDeServiceOuLAdministrateur) {
  const std::string admin = creer({.email = "admin@exemple.fr", .emailVerifie = true}).ID;
  const std::string autre = creer({.email = "ana@exemple.fr"}).ID;
  const std::string jetonAdmin = ouvrir(admin), jetonAutre = ouvrir(autre);
  std::string faux = kSecretService;
  // Same length as the secret and different in the last character alone, so a check of the length
  // or of a prefix would let it through.
  faux.back() = 't';
  struct Cas {
    const char* nom;
    EnTetes entetes;
    int statut;
    std::string corps;
  };
  // The second row writes "bearer" in lower case and puts two spaces after it: the scheme's case
  // and the extra blank must not matter.
  const Cas cas[] = {
      {"jeton seul", {{"Authorization", "Bearer " + kSecretService}}, 200, R"({"compte":"aucun"})"
                                                                           "\n"},
      {"jeton et cookie d'un autre",
       {{"Authorization", "bearer  " + kSecretService}, {"Cookie", "velkor_session=" + jetonAutre}},
       200,
       R"({"compte":"aucun"})"
       "\n"},
      {"faux jeton sans cookie", {{"Authorization", "Bearer " + faux}}, 401, kNonConnecte},
      {"faux jeton, administrateur",
       {{"Authorization", "Bearer " + faux}, {"Cookie", "velkor_session=" + jetonAdmin}},
       200,
       R"({"compte":")" + admin + "\"}\n"},
      {"cookie d'un non-administrateur", {{"Cookie", "velkor_session=" + jetonAutre}}, 403, kPasAdmin},
  };
  for (const Cas& c : cas) {
    Reponse w = appeler("POST", "/service", c.entetes);
    EXPECT_EQ(w.Statut(), c.statut) << c.nom;
    EXPECT_EQ(w.Corps(), c.corps) << c.nom;
  }
  // A closed gate proves nothing, even the right secret.
  s.service.reset();
  EXPECT_EQ(appeler("POST", "/service", {{"Authorization", "Bearer " + kSecretService}}).Statut(), 401);
}

// Sixteen requests of one account held in their handler: the seventeenth is refused before its own
// handler runs, another account still gets in, and every way out of a handler gives its place back.
TEST_F(Gardes_, UnCompteNeTientPasPlusDeSeizePlacesAUneFois) {
  // mu guards dedans and lacher, and cv announces their changes. entrees is atomic because the
  // handler raises it before taking the lock.
  std::mutex mu;
  std::condition_variable cv;
  int dedans = 0;
  bool lacher = false;
  std::atomic<int> entrees{0};
  mux.Handle("GET /tenue", s.Auth([&](Reponse& w, const Requete&, const Compte&) {
    ++entrees;
    std::unique_lock verrou(mu);
    ++dedans;
    cv.notify_all();
    // Waiting releases mu, which lets the other requests enter the handler and be counted while
    // this one keeps its place.
    cv.wait(verrou, [&] { return lacher; });
    WriteVide(w, 204);
  }));
  mux.Handle("GET /jette", s.Auth([](Reponse&, const Requete&, const Compte&) -> void {
    throw std::runtime_error("panne");
  }));
  const std::string anaID = creer({.email = "ana@exemple.fr"}).ID;
  const std::string ana = ouvrir(anaID);
  const std::string bea = ouvrir(creer({.email = "bea@exemple.fr"}).ID);

  std::vector<std::thread> tenues;
  // Sized before the threads start, so nothing is reallocated while they run. Each thread writes
  // its own slot, and the vector is read after the joins.
  std::vector<int> statuts(kPlacesParCompte, 0);
  for (int i = 0; i < kPlacesParCompte; ++i) {
    // i is captured by value, since the loop moves on while the thread is starting.
    tenues.emplace_back([&, i] { statuts[i] = appelerAvec("/tenue", ana).Statut(); });
  }
  {
    std::unique_lock verrou(mu);
    // The checks below need the places full: a thread still on its way to the handler would leave
    // one free, and the next request could be let in.
    ASSERT_TRUE(cv.wait_for(verrou, 10s, [&] { return dedans == kPlacesParCompte; }));
  }
  // Places are counted by account and not by route, so those held on /tenue also close /auth to
  // ana.
  Reponse refusee = appelerAvec("/auth", ana);
  EXPECT_EQ(refusee.Statut(), 429);
  EXPECT_EQ(refusee.EnTete("Retry-After"), "1");
  EXPECT_EQ(refusee.Corps(), R"({"error":"trop de requêtes en cours pour ce compte — réessaie dans un instant"})"
                             "\n");
  // Were this request let in, it would wait for lacher, which this same thread sets further down,
  // and the test would hang.
  EXPECT_EQ(appelerAvec("/tenue", ana).Statut(), 429);
  EXPECT_EQ(entrees.load(), kPlacesParCompte) << "the refused request never reached its handler";
  EXPECT_EQ(appelerAvec("/auth", bea).Statut(), 200);
  {
    // Set under mu so that a handler cannot find it false and then miss the notification before it
    // starts to wait.
    std::lock_guard verrou(mu);
    lacher = true;
  }
  cv.notify_all();
  for (std::thread& t : tenues) { t.join(); }
  EXPECT_EQ(statuts, std::vector<int>(kPlacesParCompte, 204));

  // One call more than there are places: if a throwing handler kept its place, sixteen calls would
  // use them up and the seventeenth would answer 429 instead of throwing.
  for (int i = 0; i < kPlacesParCompte + 1; ++i) { EXPECT_THROW(appelerAvec("/jette", ana), std::runtime_error); }
  EXPECT_EQ(s.places->Tenues(anaID), 0);
  EXPECT_EQ(appelerAvec("/auth", ana).Statut(), 200);
}

// Auth and AuthAvec share the cookie, the session's place, the personas' rule, the checks and their
// order: over one table of sessions they answer alike. The route's own read goes with the session
// read, once and only when a cookie carries a token, and reaches the handler as it was read.
TEST_F(Gardes_, AuthAvecRepondCommeAuth) {
  int lectures = 0;
  std::vector<std::string> recus;
  std::optional<Erreur> panne;  // the read's failure, when set
  // The read receives the token's hash and returns two things together: the session's account or
  // error, and the route's own data. Here that data is the hash itself, so recus tells which read
  // reached the handler.
  mux.Handle("GET /avec", s.AuthAvec<std::string>(
                              [&](const Requete& r, const std::string& hashJeton) -> LuAvecSession<std::string> {
                                ++lectures;
                                if (panne) { return {.Session = std::unexpected(*panne)}; }
                                return {.Session = sessions(s).CompteDuJeton(r.Ctx(), hashJeton), .Lu = hashJeton};
                              },
                              [&](Reponse& w, const Requete& r, const Compte& c, std::string& lu) {
                                recus.push_back(lu);
                                // Reuses the handler of /auth, so the two bodies can be compared
                                // directly.
                                repondre()(w, r, c);
                              }));
  const std::string ana = ouvrir(creer({.email = "ana@exemple.fr"}).ID);
  const std::string membre = ouvrir(
      creer({.email = "membre@exemple.fr", .emailVerifie = true, .telephoneVerifie = true, .conditions = true}).ID);
  const std::string suspendu = ouvrir(creer({.email = "sue@exemple.fr", .suspendu = true}).ID);
  // An open session whose address lies in the personas' domain: the expected answer is 401, as if
  // nobody were signed in, and not the 403 of a suspended account.
  const std::string persona = ouvrir(creer({.email = "ana@recette.velkor.invalid"}).ID);
  struct Cas {
    const char* nom;
    std::optional<std::string> jeton;  // none: no cookie
    int statut;
  };
  const Cas cas[] = {
      {"aucun cookie", std::nullopt, 401}, {"jeton vide", "", 401},
      {"jeton inconnu", ana + "x", 401},   {"compte suspendu", suspendu, 403},
      {"domaine des personas", persona, 401},  // without the acceptance mode
      {"nouveau compte", ana, 200},       {"membre à jour", membre, 200},
  };
  int attendues = 0;
  std::vector<std::string> laissees;
  for (const Cas& c : cas) {
    const EnTetes entetes = c.jeton ? EnTetes{{"Cookie", "velkor_session=" + *c.jeton}} : EnTetes{};
    Reponse auth = appeler("GET", "/auth", entetes), avec = appeler("GET", "/avec", entetes);
    EXPECT_EQ(auth.Statut(), c.statut) << c.nom;
    EXPECT_EQ(avec.Statut(), auth.Statut()) << c.nom;
    EXPECT_EQ(avec.Corps(), auth.Corps()) << c.nom;
    EXPECT_EQ(avec.EnTetesEnvoyes(), auth.EnTetesEnvoyes()) << c.nom;
    // The first two rows carry no token and cause no read. The other five cause one each, even
    // when the answer is a refusal, so lectures ends at 5 while laissees holds 2.
    if (c.jeton && !c.jeton->empty()) { ++attendues; }
    // The rows answered 200 do carry a token, which is why it can be dereferenced without a check.
    if (c.statut == 200) { laissees.push_back(identite::HashJeton(*c.jeton)); }
    EXPECT_EQ(lectures, attendues) << c.nom;
  }
  // Equality of the whole vectors covers order and number too: each admitted request reached the
  // handler once with its own hash, and no refused one did.
  EXPECT_EQ(recus, laissees);
  // A failed read signs nobody in, as the session's own read would, and says why in the log.
  panne = Erreur("base injoignable");
  // Starts after the table's requests, so that the single line expected below is the one about the
  // failed read.
  CaptureJournal capture;
  Reponse w = appelerAvec("/avec", membre);
  EXPECT_EQ(w.Statut(), 401);
  EXPECT_EQ(w.Corps(), kNonConnecte);
  EXPECT_EQ(recus.size(), laissees.size());
  const auto lignes = capture.Lignes();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_NE(lignes[0].find("base injoignable"), std::string::npos) << lignes[0];
}

TEST(EstAdmin, AdresseListeeNormaliseeEtVerifiee) {
  Serveur s;
  s.adminEmails = {"admin@exemple.fr"};
  Compte c;
  c.EmailPrincipal = " Admin@Exemple.FR ";
  c.EmailVerifie = true;
  EXPECT_TRUE(s.estAdmin(&c));
  c.EmailVerifie = false;
  EXPECT_FALSE(s.estAdmin(&c));
  EXPECT_FALSE(s.estAdmin(nullptr));
  // Verified again, so that the emptied list is the only reason left to refuse.
  c.EmailVerifie = true;
  s.adminEmails.clear();
  EXPECT_FALSE(s.estAdmin(&c));
}

}  // namespace
