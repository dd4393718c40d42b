// The back office's account routes through the whole route table over real sockets, on both
// roots: who gets in, the list, suspension (never of oneself) and manual verification.
#include "racine/transverse/admin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "racine/config.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/journal_capture.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Sends administration requests to a running server and checks both the answer and the state it
// leaves. Each test starts from the two accounts that SetUp creates: admin, whose session navAdmin
// carries, and ana, an ordinary account with an unverified address. A test changes an account
// through the routes or directly in the depot, then reads the effect back by HTTP, from the depot
// or from the captured log. Bodies are mostly compared as whole strings, so key order and the
// final newline belong to what is checked; this helper builds the plain error body.
std::string erreur(std::string_view message) { return R"({"error":")" + std::string(message) + "\"}\n"; }

// Tests rely on starting with exactly two accounts: the list test expects two rows and the
// statistics test starts from a count of 2. An account added here would shift those numbers.
class AdminHTTP : public soutien::RacineHTTP {
 protected:
  // The base SetUp comes first because it prepares what the rest uses. A fatal assertion inside it
  // returns from that function alone, so HasFatalFailure has to be tested here before going on.
  void SetUp() override {
    RacineHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    // Case and spaces do not matter, empty pieces add nothing.
    s.adminEmails = adminEmailsDepuisEnv(" Admin@Exemple.FR ,, chef@exemple.fr ,");
    Demarrer();
    admin = Creer("admin@exemple.fr", "Adèle", true);
    ana = Creer("ana@exemple.fr", "Ana");
    navAdmin = std::make_unique<Navigateur>(ConnecterDirectement(admin.ID));
  }
  // The identifier goes into the path unchanged, so the same helper serves valid public
  // identifiers and the malformed ones of the 404 test.
  ReponseHTTP suspendre(const std::string& id) {
    return navAdmin->Envoyer("POST", "/v0/admin/comptes/" + id + "/suspendre");
  }
  ReponseHTTP verifier(const std::string& id) {
    return navAdmin->Envoyer("POST", "/v0/admin/comptes/" + id + "/verifier");
  }

  // Both are copies taken at creation. After a suspension or a verification they are out of date,
  // so tests read the account again from the depot.
  Compte admin{}, ana{};
  std::unique_ptr<Navigateur> navAdmin{};
};

// Each of the three accounts lacks something different: chef is listed but unverified, membre has
// e-mail and phone verified but is not listed, ana is neither listed nor verified. Being a
// verified member therefore does not open the back office.
TEST_P(AdminHTTP, SeulUnAdministrateurListeDontLEmailEstVerifieEntre) {
  const Compte chefNonVerifie = Creer("chef@exemple.fr", "Chef");
  const Compte membre = Creer("membre@exemple.fr", "Membre", true);
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, membre.ID));
  for (const Compte& c : {chefNonVerifie, membre, ana}) {
    Navigateur n = ConnecterDirectement(c.ID);
    for (const auto& [methode, chemin] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/v0/admin/comptes"},
             {"GET", "/v0/admin/stats"},
             {"POST", "/v0/admin/comptes/" + EncoderID(Domaine::Compte, ana.ID) + "/suspendre"},
             {"POST", "/v0/admin/comptes/" + EncoderID(Domaine::Compte, ana.ID) + "/verifier"}}) {
      ReponseHTTP r = n.Envoyer(methode, chemin);
      EXPECT_EQ(r.Statut, 403) << c.EmailPrincipal << " " << chemin;
      EXPECT_EQ(r.Corps, erreur("accès réservé à l'administration")) << c.EmailPrincipal << " " << chemin;
    }
  }
  // Without a session the message differs from the 403 above, which separates "not signed in" from
  // "signed in but not allowed".
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/admin/comptes").Corps, erreur("non connecté"));
  // The refused requests included a suspension and a verification of ana. Her unchanged status and
  // e-mail mark show that the refusal came before any write.
  EXPECT_EQ(depot->CompteParID(ctx, ana.ID).value()->Statut, "cree");
  EXPECT_FALSE(depot->CompteParID(ctx, ana.ID).value()->EmailVerifie);

  // Once verified, the listed address is an administrator; its terms do not matter.
  ASSERT_TRUE(depot->MarquerEmailVerifie(ctx, chefNonVerifie.ID));
  EXPECT_EQ(ConnecterDirectement(chefNonVerifie.ID).Envoyer("GET", "/v0/admin/comptes").Statut, 200);
}

TEST_P(AdminHTTP, LaListeMontreChaqueCompteDuPlusAncienAuPlusRecent) {
  // Suspending ana first makes her row differ from a new account's, so the status in the list has
  // to come from the stored account.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana.ID));
  ReponseHTTP r = navAdmin->Envoyer("GET", "/v0/admin/comptes");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The array is held by value because the parsed document is a temporary that ends with this
  // statement.
  const json::array comptes = json::parse(r.Corps).at("comptes").as_array();
  ASSERT_EQ(comptes.size(), 2u);
  EXPECT_EQ(comptes[0].at("id").as_string(), EncoderID(Domaine::Compte, admin.ID));
  // Read again for the creation date as the depot stores it, which the expected row must reproduce
  // exactly.
  const Compte lue = depot->CompteParID(ctx, ana.ID).value().value();
  // Boost.JSON objects keep insertion order, so serializing the parsed row gives back the key
  // order of the answer. A field added, removed or moved fails here.
  EXPECT_EQ(json::serialize(comptes[1]),
            R"({"cree_le":")" + TempsRFC3339(lue.CreeLe) +
                R"(","email":"ana@exemple.fr","email_verifie":false,"id":")" + EncoderID(Domaine::Compte, ana.ID) +
                R"(","initiale_publique":"Ana","membre_verifie":false,"prenom":"Ana","statut":"suspendu",)"
                R"("telephone_verifie":false})");
}

TEST_P(AdminHTTP, LesStatistiquesComptentLesComptesLesMembresVerifiesEtLesSuspendus) {
  auto stats = [&] { return navAdmin->Envoyer("GET", "/v0/admin/stats"); };
  // The administrator has only its e-mail verified; Ana nothing.
  ReponseHTTP r = stats();
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // Two accounts and no verified member: a verified e-mail alone, as admin has, does not count in
  // comptes_verifies.
  EXPECT_EQ(r.Corps, R"({"comptes":2,"comptes_suspendus":0,"comptes_verifies":0,"lieux":0})"
                     "\n");
  // One verified member, one account with only its e-mail verified, one suspended with nothing.
  const Compte membre = Creer("membre@exemple.fr", "Membre", true);
  // Creer already verified the e-mail; the phone mark completes the pair and makes this account
  // the single verified member.
  ASSERT_TRUE(depot->MarquerTelephoneVerifie(ctx, membre.ID));
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana.ID));
  EXPECT_EQ(stats().Corps, R"({"comptes":3,"comptes_suspendus":1,"comptes_verifies":1,"lieux":0})"
                           "\n");
  // A deleted account counts among the accounts only; a suspended member among both others.
  Compte efface;
  efface.Prenom = efface.InitialePublique = "Eve";
  efface.EmailPrincipal = "eve@exemple.fr";
  // The account is built by hand so that it starts out as "supprime". It raises comptes from 3 to
  // 4 and touches no other counter.
  efface.Statut = "supprime";
  ASSERT_TRUE(depot->CreerCompte(ctx, efface));
  // Suspension does not remove membership: comptes_suspendus goes from 1 to 2 (ana and membre)
  // while comptes_verifies stays at 1.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, membre.ID));
  EXPECT_EQ(stats().Corps, R"({"comptes":4,"comptes_suspendus":2,"comptes_verifies":1,"lieux":0})"
                           "\n");
}

TEST_P(AdminHTTP, UnAdministrateurNeSeSuspendPasLuiMeme) {
  ReponseHTTP r = suspendre(EncoderID(Domaine::Compte, admin.ID));
  EXPECT_EQ(r.Statut, 400);
  EXPECT_EQ(r.Corps, erreur("un administrateur ne se suspend pas lui-même"));
  // The refusal must leave the session usable and the stored status unchanged, otherwise the last
  // administrator could lock the back office.
  EXPECT_EQ(navAdmin->Envoyer("GET", "/v0/admin/comptes").Statut, 200);
  EXPECT_EQ(depot->CompteParID(ctx, admin.ID).value()->Statut, "cree");
}

TEST_P(AdminHTTP, UnIdentifiantIllisibleOuSansCompteRepond404) {
  // In order: a real UUID under the video domain, the account prefix without a UUID, a bare UUID
  // without prefix, and a well-formed identifier that no account has. All four get the same answer
  // on both routes, so the body does not tell which case applied.
  for (const std::string& id : {EncoderID(Domaine::Video, ana.ID), std::string("comp_pas-un-uuid"), ana.ID,
                                EncoderID(Domaine::Compte, "00000000-0000-4000-8000-000000000000")}) {
    for (ReponseHTTP r : {suspendre(id), verifier(id)}) {
      EXPECT_EQ(r.Statut, 404) << id;
      EXPECT_EQ(r.Corps, erreur("compte introuvable")) << id;
    }
  }
}

TEST_P(AdminHTTP, UnCompteSuspenduEstRefuseDesSaRequeteSuivanteMaisGardeSesSessions) {
  Navigateur navAna = ConnecterDirectement(ana.ID);
  ASSERT_EQ(navAna.Envoyer("GET", "/v0/auth/moi").Statut, 200);

  ReponseHTTP r = suspendre(EncoderID(Domaine::Compte, ana.ID));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(r.Corps, R"({"id":")" + EncoderID(Domaine::Compte, ana.ID) + R"(","statut":"suspendu"})"
                                                                          "\n");
  // The same session as the successful request above, with no new sign-in: the suspension takes
  // effect on a session already open.
  ReponseHTTP moi = navAna.Envoyer("GET", "/v0/auth/moi");
  EXPECT_EQ(moi.Statut, 403);
  EXPECT_EQ(moi.Corps, R"({"code":"compte_suspendu","error":"compte suspendu"})"
                       "\n");
  // Its session still resolves: the sessions screen (behind Session only) lists it.
  ReponseHTTP liste = navAna.Envoyer("GET", "/v0/auth/sessions");
  EXPECT_EQ(liste.Statut, 200);
  EXPECT_EQ(json::parse(liste.Corps).at("sessions").as_array().size(), 1u);
  EXPECT_EQ(depot->SessionsDuCompte(ctx, ana.ID).value().size(), 1u);

  // Again: 200, still suspended.
  EXPECT_EQ(suspendre(EncoderID(Domaine::Compte, ana.ID)).Statut, 200);
  // Suspending twice is not an error and does not toggle the status back.
  EXPECT_EQ(depot->CompteParID(ctx, ana.ID).value()->Statut, "suspendu");
}

// The account is listed and verified and gets in once, so the later 403 can come from the
// suspension alone. Its body is the suspended one, not the "reserved for administration" one.
TEST_P(AdminHTTP, UnAdministrateurSuspenduPerdLeBackOfficeAussitot) {
  const Compte chef = Creer("chef@exemple.fr", "Chef", true);
  Navigateur navChef = ConnecterDirectement(chef.ID);
  ASSERT_EQ(navChef.Envoyer("GET", "/v0/admin/comptes").Statut, 200);
  ASSERT_EQ(suspendre(EncoderID(Domaine::Compte, chef.ID)).Statut, 200);
  ReponseHTTP r = navChef.Envoyer("GET", "/v0/admin/comptes");
  EXPECT_EQ(r.Statut, 403);
  EXPECT_EQ(r.Corps, R"({"code":"compte_suspendu","error":"compte suspendu"})"
                     "\n");
}

TEST_P(AdminHTTP, LaVerificationManuelleFaitUnMembreVerifieEtLeJournalise) {
  Navigateur navAna = ConnecterDirectement(ana.ID);
  ASSERT_EQ(json::parse(navAna.Envoyer("GET", "/v0/auth/moi").Corps).at("membre_verifie"), false);
  const std::string id = EncoderID(Domaine::Compte, ana.ID);
  std::vector<std::string> lignes;
  {
    // The capture lives in its own block so that it holds the log of this one verification; the
    // lines are copied out before it is destroyed.
    CaptureJournal capture;
    ReponseHTTP r = verifier(id);
    ASSERT_EQ(r.Statut, 200) << r.Corps;
    EXPECT_EQ(r.Corps, R"({"email_verifie":true,"id":")" + id + R"(","membre_verifie":true,"telephone_verifie":true})"
                                                                "\n");
    lignes = capture.Lignes();
  }
  // The log names the account by its raw identifier and the administrator by address, whereas the
  // HTTP answer gives the encoded identifier.
  EXPECT_NE(
      std::find(lignes.begin(), lignes.end(), "admin: compte " + ana.ID + " vérifié par l'équipe (admin@exemple.fr)"),
      lignes.end());

  const json::object vue = json::parse(navAna.Envoyer("GET", "/v0/auth/moi").Corps).as_object();
  EXPECT_EQ(vue.at("email_verifie"), true);
  EXPECT_EQ(vue.at("telephone_verifie"), true);
  EXPECT_EQ(vue.at("membre_verifie"), true);
  EXPECT_EQ(vue.at("statut"), "cree");  // verification does not change the status
  // Verifying an account that is already verified succeeds again.
  EXPECT_EQ(verifier(id).Statut, 200);

  // A suspended account verified stays suspended; an administrator may verify itself.
  const Compte bea = Creer("bea@exemple.fr", "Béa");
  ASSERT_TRUE(depot->SuspendreCompte(ctx, bea.ID));
  EXPECT_EQ(verifier(EncoderID(Domaine::Compte, bea.ID)).Statut, 200);
  EXPECT_EQ(depot->CompteParID(ctx, bea.ID).value()->Statut, "suspendu");
  EXPECT_EQ(verifier(EncoderID(Domaine::Compte, admin.ID)).Statut, 200);
}

// Runs each test once per depot. The lambda's result becomes part of the test name, so nom must be
// unique and made of characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Racines, AdminHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
