// The spaces, memberships and invitations operations of the composite store, the same tests on the
// memory store and PostgreSQL, with the conditional writes raced by real threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/pages_par_id.hpp"
#include "tests/support/pages_de_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using canal::Adhesion;
using canal::Espace;
using canal::InvitationEspace;
using canal::UsageInvitation;
using soutien::Sorte;

// Adds three accounts and short helpers to the shared store fixture. The helpers record a failure
// and return a neutral value rather than stop, since a fatal assertion cannot be used in a
// function that returns something.
class ContratEspaces : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone. Without this check the
    // lines below would go on and use a store that may not have been built.
    if (HasFatalFailure()) { return; }
    prof = NouveauCompte("prof@exemple.fr", "Marco");
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
  }
  // Without an animator, the space belongs to prof. The level is left unset, and the first test
  // relies on that to check that it reads back as empty text.
  Espace creer(std::string nom, std::string animateur = {}) {
    auto e = depot->CreerEspace(ctx, {.AnimateurID = animateur.empty() ? prof : animateur,
                                      .Type = "cours",
                                      .Nom = std::move(nom),
                                      .Danse = "salsa"});
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    return e ? *e : Espace{};
  }
  // "aucune" is this helper's word for the absence of a row, not a stored status. A failed read
  // gives it too, after recording a failure.
  std::string statut(const std::string& espace, const std::string& compte) {
    auto a = depot->AdhesionDe(ctx, espace, compte);
    EXPECT_TRUE(a);
    return a && *a ? (*a)->Statut : "aucune";
  }
  std::vector<std::string> membres(const std::string& espace) {
    std::vector<std::string> ids;
    // The result is kept in a variable because a loop written directly over value() of a temporary
    // could iterate over a vector already destroyed.
    const auto lus = depot->MembresDeLEspace(ctx, espace).value();
    for (const Adhesion& a : lus) { ids.push_back(a.CompteID); }
    return ids;
  }
  InvitationEspace inviter(const std::string& espace, std::string prenom = "Léa") {
    auto i = depot->CreerInvitations(ctx, espace, {{.Prenom = std::move(prenom)}});
    EXPECT_TRUE(i && i->size() == 1);
    return i && i->size() == 1 ? (*i)[0] : InvitationEspace{};
  }

  std::string prof{}, ana{}, bea{};
};

TEST_P(ContratEspaces, UnEspaceNaitAvecSonAnimateurEtSeRetrouveParSonCodeExact) {
  const Espace e = creer("Salsa jeudi");
  EXPECT_FALSE(e.ID.empty());
  EXPECT_EQ(e.Statut, "actif");
  // Ten characters, each a digit or a letter from A to F: an uppercase hexadecimal code.
  EXPECT_EQ(e.CodeInvitation.size(), 10u);
  EXPECT_TRUE(std::all_of(e.CodeInvitation.begin(), e.CodeInvitation.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }));
  const Espace lu = depot->EspaceParID(ctx, e.ID).value().value();
  EXPECT_EQ(lu.AnimateurID, prof);
  EXPECT_EQ(lu.Type, "cours");
  EXPECT_EQ(lu.Nom, "Salsa jeudi");
  EXPECT_EQ(lu.Danse, "salsa");
  EXPECT_EQ(lu.Niveau, "");  // stored NULL on PostgreSQL
  EXPECT_EQ(lu.CodeInvitation, e.CodeInvitation);
  EXPECT_EQ(TempsRFC3339(lu.CreeLe), TempsRFC3339(e.CreeLe));
  // The animator's membership is written by the creation itself; no join has been called.
  const Adhesion a = depot->AdhesionDe(ctx, e.ID, prof).value().value();
  EXPECT_EQ(a.Role, "animateur");
  EXPECT_EQ(a.Statut, "actif");

  EXPECT_EQ(depot->EspaceParCode(ctx, e.CodeInvitation).value().value().ID, e.ID);
  std::string minuscules = e.CodeInvitation;
  std::transform(minuscules.begin(), minuscules.end(), minuscules.begin(), [](char c) { return std::tolower(c); });
  // A code made of digits alone has no lowercase form, and looking it up would rightly find the
  // space. The check is therefore made when at least one letter changed.
  if (minuscules != e.CodeInvitation) { EXPECT_FALSE(depot->EspaceParCode(ctx, minuscules).value()); }
  EXPECT_FALSE(depot->EspaceParID(ctx, "00000000-0000-4000-8000-000000000000").value());

  // A new code replaces the old one at once; an archived space keeps being found by id and code.
  ASSERT_TRUE(depot->RegenererCodeEspace(ctx, e.ID, "0A1B2C3D4E"));
  EXPECT_FALSE(depot->EspaceParCode(ctx, e.CodeInvitation).value());
  ASSERT_TRUE(depot->ArchiverEspace(ctx, e.ID));
  // Archiving again, or archiving a space that does not exist, succeeds without effect.
  ASSERT_TRUE(depot->ArchiverEspace(ctx, e.ID));
  ASSERT_TRUE(depot->ArchiverEspace(ctx, "00000000-0000-4000-8000-000000000000"));
  EXPECT_EQ(depot->EspaceParCode(ctx, "0A1B2C3D4E").value().value().Statut, "archive");
}

TEST_P(ContratEspaces, LesEspacesDUnCompteSontCeuxDeSesAdhesionsActives) {
  // The three spaces cover the cases for Ana: a member of the first, which is then archived,
  // animator of the second, and gone from the third.
  const Espace premier = creer("Premier");
  const Espace second = creer("Second", ana);
  const Espace troisieme = creer("Troisième");
  ASSERT_TRUE(depot->RejoindreEspace(ctx, premier.ID, ana, "membre").value());
  ASSERT_TRUE(depot->RejoindreEspace(ctx, troisieme.ID, ana, "membre").value());
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, troisieme.ID, ana, "parti").value());
  ASSERT_TRUE(depot->ArchiverEspace(ctx, premier.ID));

  std::vector<std::string> ids;
  const auto espaces = depot->EspacesDuCompte(ctx, ana).value();
  for (const Espace& e : espaces) { ids.push_back(e.ID); }
  EXPECT_EQ(ids, (std::vector<std::string>{premier.ID, second.ID}));  // oldest first, archived kept
  EXPECT_TRUE(depot->EspacesDuCompte(ctx, bea).value().empty());

  // Read a page at a time, each space comes with the role it holds there; one left between two pages is
  // still read, with none.
  const Espace quatrieme = creer("Quatrième");
  ASSERT_TRUE(depot->RejoindreEspace(ctx, quatrieme.ID, ana, "membre").value());
  // Reads the account's spaces one record at a time and gathers the role held in each. The map
  // hides the order, which the whole read above has already checked.
  const auto roles = [&](const std::string& compte) {
    std::map<std::string, std::string> lus;
    auto liste =
        ListeDuDepot(*depot, compte, &canal::DepotEspaces::DebutEspacesDuCompte,
                     &canal::DepotEspaces::EspacesParAdhesions, &canal::EspaceDuMembre::ID, BornePage{.Records = 1});
    while (!liste.Finie()) {
      const auto page = liste.Suivante(ctx);
      EXPECT_TRUE(page);
      if (!page) { break; }
      for (const canal::EspaceDuMembre& m : *page) { lus[m.E.ID] = m.Role; }
      // True after the first page alone, since each page adds one space. Ana leaves the fourth
      // space there, while its entry is in the list but still unread. For Bea the list is empty
      // and the loop body does not run.
      if (lus.size() == 1) { EXPECT_TRUE(depot->TerminerAdhesion(ctx, quatrieme.ID, compte, "parti").value()); }
    }
    return lus;
  };
  // The fourth space is still listed because the list was settled at its start, but its role is
  // empty because the membership had ended by the time its page was read.
  EXPECT_EQ(roles(ana),
            (std::map<std::string, std::string>{{premier.ID, "membre"}, {second.ID, "animateur"}, {quatrieme.ID, ""}}));
  EXPECT_TRUE(roles(bea).empty());
}

TEST_P(ContratEspaces, UneAdhesionResteUneLigneQuiPartRevientMaisNeSortJamaisDeLExclusion) {
  const Espace e = creer("Salsa");
  const Adhesion premiere = depot->RejoindreEspace(ctx, e.ID, ana, "membre").value().value();
  EXPECT_EQ(premiere.Statut, "actif");
  EXPECT_EQ(premiere.Role, "membre");
  ASSERT_TRUE(depot->RejoindreEspace(ctx, e.ID, bea, "membre").value());
  EXPECT_EQ(membres(e.ID), (std::vector<std::string>{prof, ana, bea}));  // by joining time

  EXPECT_TRUE(depot->TerminerAdhesion(ctx, e.ID, ana, "parti").value());
  EXPECT_EQ(membres(e.ID), (std::vector<std::string>{prof, bea}));
  // Makes the return strictly later than the first joining time, which the comparison below needs.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const Adhesion revenue = depot->RejoindreEspace(ctx, e.ID, ana, "membre").value().value();
  // Coming back reactivates the same row rather than adding one, and its joining time is renewed:
  // Ana moves from second to last in the members.
  EXPECT_EQ(revenue.ID, premiere.ID);
  EXPECT_EQ(revenue.Statut, "actif");
  EXPECT_GT(revenue.RejointLe, premiere.RejointLe);
  EXPECT_EQ(membres(e.ID), (std::vector<std::string>{prof, bea, ana}));

  EXPECT_TRUE(depot->TerminerAdhesion(ctx, e.ID, ana, "exclu").value());
  // Joining after an exclusion is a success with nothing inside, not an error. The departure that
  // follows is refused as well, so "parti" cannot be used as a way out of "exclu".
  EXPECT_FALSE(depot->RejoindreEspace(ctx, e.ID, ana, "membre").value());
  EXPECT_FALSE(depot->TerminerAdhesion(ctx, e.ID, ana, "parti").value());
  EXPECT_EQ(statut(e.ID, ana), "exclu");
  // No row: nothing to end, and no error.
  EXPECT_FALSE(depot->TerminerAdhesion(ctx, e.ID, NouveauCompte("cyd@exemple.fr"), "parti").value());
}

TEST_P(ContratEspaces, LesInvitationsSEmettentSeRevoquentEtNeServentQuUneFois) {
  const Espace e = creer("Salsa");
  // The fields are surname, first name and address, in that order. The second guest has a first
  // name alone, which is accepted.
  auto lot = depot->CreerInvitations(ctx, e.ID, {{"Durand", "Léa", "lea@exemple.fr"}, {"", "Invité·e", ""}}).value();
  ASSERT_EQ(lot.size(), 2u);
  EXPECT_EQ(lot[0].Nom, "Durand");
  EXPECT_EQ(lot[1].Prenom, "Invité·e");
  for (const InvitationEspace& i : lot) {
    EXPECT_EQ(i.EspaceID, e.ID);
    EXPECT_EQ(i.Etat, "emise");
    EXPECT_EQ(i.Jeton.size(), 32u);
    // 720 hours is 30 days, counted from the invitation's own issue time.
    EXPECT_EQ(i.ExpireLe - i.EmiseLe, std::chrono::hours(720));
    EXPECT_EQ(i.UtiliseePar, "");
    EXPECT_FALSE(i.UtiliseeLe);
    EXPECT_EQ(i.CommandeVueID, "");
  }
  EXPECT_NE(lot[0].Jeton, lot[1].Jeton);
  // Separates the issue times, so the later invitation comes first for certain. The two of the
  // batch are not compared with each other.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const InvitationEspace tardive = inviter(e.ID);
  const auto liste = depot->InvitationsDeLEspace(ctx, e.ID).value();
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(liste[0].ID, tardive.ID);  // most recent first
  EXPECT_TRUE(depot->InvitationsDeLEspace(ctx, creer("Autre").ID).value().empty());
  EXPECT_EQ(depot->InvitationParJeton(ctx, lot[0].Jeton).value().value().ID, lot[0].ID);
  EXPECT_FALSE(depot->InvitationParJeton(ctx, "inconnu").value());

  // Six decimals is the finest a PostgreSQL timestamp keeps, so the instant can be compared for
  // equality on both roots after being stored.
  const auto quand = *LireRFC3339("2026-10-01T12:00:00.123456Z");
  // One call both consumes the invitation and writes the membership: Ana becomes active without a
  // separate join.
  EXPECT_EQ(depot->UtiliserInvitation(ctx, lot[0].ID, e.ID, ana, quand).value(), UsageInvitation::Rejoint);
  EXPECT_EQ(statut(e.ID, ana), "actif");
  const InvitationEspace utilisee = depot->InvitationParJeton(ctx, lot[0].Jeton).value().value();
  EXPECT_EQ(utilisee.Etat, "utilisee");
  EXPECT_EQ(utilisee.UtiliseePar, ana);
  EXPECT_EQ(utilisee.UtiliseeLe, quand);
  // The second account is turned away and gets no membership, which the status check after it
  // confirms.
  EXPECT_EQ(depot->UtiliserInvitation(ctx, lot[0].ID, e.ID, bea, quand).value(), UsageInvitation::DejaServie);
  EXPECT_EQ(statut(e.ID, bea), "aucune");

  // A used invitation stays used and says so; a revoked one cannot be used.
  EXPECT_FALSE(depot->RevoquerInvitation(ctx, lot[0].ID).value());
  EXPECT_EQ(depot->InvitationParJeton(ctx, lot[0].Jeton).value()->Etat, "utilisee");
  EXPECT_TRUE(depot->RevoquerInvitation(ctx, lot[1].ID).value());
  // Revoking answers false for a used invitation and true otherwise: when it is already revoked,
  // as here, and even when it does not exist, as at the end of the test.
  EXPECT_TRUE(depot->RevoquerInvitation(ctx, lot[1].ID).value());
  EXPECT_EQ(depot->InvitationParJeton(ctx, lot[1].Jeton).value()->Etat, "revoquee");
  // A revoked invitation gives the same answer as a used one, so the result alone does not tell
  // them apart.
  EXPECT_EQ(depot->UtiliserInvitation(ctx, lot[1].ID, e.ID, bea, quand).value(), UsageInvitation::DejaServie);
  EXPECT_TRUE(depot->RevoquerInvitation(ctx, "00000000-0000-4000-8000-000000000000").value());
}

// The join of an excluded account writes nothing: the invitation is still there for someone else.
TEST_P(ContratEspaces, UneInvitationNEstConsommeeQueParUneAdhesionEcrite) {
  const Espace e = creer("Salsa");
  ASSERT_TRUE(depot->RejoindreEspace(ctx, e.ID, ana, "membre").value());
  ASSERT_TRUE(depot->TerminerAdhesion(ctx, e.ID, ana, "exclu").value());
  const InvitationEspace i = inviter(e.ID);
  EXPECT_EQ(depot->UtiliserInvitation(ctx, i.ID, e.ID, ana, std::chrono::system_clock::now()).value(),
            UsageInvitation::Exclu);
  EXPECT_EQ(statut(e.ID, ana), "exclu");
  const InvitationEspace relue = depot->InvitationParJeton(ctx, i.Jeton).value().value();
  // The refusal is decided before the invitation is marked, or undone with it: neither the state
  // nor the user has changed, and Bea can still join with it below.
  EXPECT_EQ(relue.Etat, "emise");
  EXPECT_EQ(relue.UtiliseePar, "");
  EXPECT_EQ(depot->UtiliserInvitation(ctx, i.ID, e.ID, bea, std::chrono::system_clock::now()).value(),
            UsageInvitation::Rejoint);
}

TEST_P(ContratEspaces, DeuxUsagesSimultanesDUneInvitationDonnentUneSeuleAdhesion) {
  const Espace e = creer("Salsa");
  // One round could pass by luck of scheduling. Each of the eight has its own accounts and
  // invitation, so nothing carries over from one to the next.
  for (int tour = 0; tour < 8; ++tour) {
    const std::string c1 = NouveauCompte("c1-" + std::to_string(tour) + "@exemple.fr");
    const std::string c2 = NouveauCompte("c2-" + std::to_string(tour) + "@exemple.fr");
    const InvitationEspace i = inviter(e.ID);
    // Holds each thread until both have arrived, so that the two uses start as close together as
    // possible.
    std::latch depart(2);
    UsageInvitation u1{}, u2{};
    auto utiliser = [&](const std::string& c, UsageInvitation& u) {
      depart.arrive_and_wait();
      u = depot->UtiliserInvitation(ctx, i.ID, e.ID, c, std::chrono::system_clock::now()).value();
    };
    // std::thread copies its arguments, so the references must be wrapped: without std::ref, u1
    // and u2 could not receive the results. Both threads are joined before the round's variables
    // go away.
    std::thread t1(utiliser, std::cref(c1), std::ref(u1)), t2(utiliser, std::cref(c2), std::ref(u2));
    t1.join();
    t2.join();
    // Each comparison counts as 0 or 1, so a sum of 1 means exactly one winner. The lines after it
    // check that the sole membership, and the account named on the invitation, agree with that
    // winner.
    EXPECT_EQ((u1 == UsageInvitation::Rejoint) + (u2 == UsageInvitation::Rejoint), 1);
    EXPECT_EQ((statut(e.ID, c1) == "actif") + (statut(e.ID, c2) == "actif"), 1);
    EXPECT_EQ(depot->InvitationParJeton(ctx, i.Jeton).value()->UtiliseePar, u1 == UsageInvitation::Rejoint ? c1 : c2);
  }
}

// Whichever write lands first, an exclusion raced by a rejoin or a departure stands.
TEST_P(ContratEspaces, UneExclusionTientFaceAUnRetourOuUnDepartSimultane) {
  const Espace e = creer("Salsa");
  for (int tour = 0; tour < 8; ++tour) {
    const std::string c = NouveauCompte("m-" + std::to_string(tour) + "@exemple.fr");
    ASSERT_TRUE(depot->RejoindreEspace(ctx, e.ID, c, "membre").value());
    // Odd rounds start from a member who has left and race the exclusion with a return; even
    // rounds start from an active member and race it with a departure.
    if (tour % 2 == 1) { ASSERT_TRUE(depot->TerminerAdhesion(ctx, e.ID, c, "parti").value()); }
    std::latch depart(2);
    std::thread exclure([&] {
      depart.arrive_and_wait();
      // Only the success of the call is checked, not its answer, which for the competing call
      // depends on who came first. If the departure lands first, the exclusion must still apply to
      // a member already gone; if it lands second, it must change nothing.
      EXPECT_TRUE(depot->TerminerAdhesion(ctx, e.ID, c, "exclu"));
    });
    std::thread autre([&] {
      depart.arrive_and_wait();
      // A member who left comes back; an active one leaves.
      if (tour % 2 == 1) {
        EXPECT_TRUE(depot->RejoindreEspace(ctx, e.ID, c, "membre"));
      } else {
        EXPECT_TRUE(depot->TerminerAdhesion(ctx, e.ID, c, "parti"));
      }
    });
    exclure.join();
    autre.join();
    EXPECT_EQ(statut(e.ID, c), "exclu") << "tour " << tour;
  }
}

// A space's members, its invitations and an account's spaces read a page at a time give the whole
// read's records in its order; a member whose account goes between two pages is skipped, and a record
// created meanwhile is not in the list.
TEST_P(ContratEspaces, LesListesEnPagesSontCellesDeLaLectureEntiere) {
  const Espace e = creer("mardi");
  // Shared by the three cases and never reset, so names and addresses stay distinct throughout the
  // test.
  int n = 0;
  std::map<std::string, std::string> compteDe;  // membership to its account
  std::map<std::string, std::string> espaceDe;  // membership to its space
  // One kind of list: how to add a record, how to read the whole of it, and how to read it by
  // pages with a callback run in between. The functions capture the test's local variables by
  // reference and must not outlive it.
  struct Cas {
    std::string nom;
    std::function<std::string()> creer;
    std::function<std::vector<std::string>()> entiere;
    std::function<std::vector<std::string>(const std::function<void()>&)> enPages;
    bool retirable;  // an invitation is never removed but with its space
  };
  const std::vector<Cas> cas = {
      {"membres",
       [&] {
         const std::string qui = NouveauCompte("membre" + std::to_string(++n) + "@exemple.fr", "Ivo");
         const std::string id = depot->RejoindreEspace(ctx, e.ID, qui, "membre").value().value().ID;
         // Remembered because the pages give membership identifiers, while removing a member means
         // deleting the account.
         compteDe[id] = qui;
         return id;
       },
       [&] { return soutien::IDsDe(depot->MembresDeLEspace(ctx, e.ID).value()); },
       [&](const std::function<void()>& entre) {
         return soutien::IDsDesPages(
             ListeDuDepot(*depot, e.ID, &canal::DepotEspaces::DebutMembresDeLEspace,
                          &canal::DepotEspaces::AdhesionsParIDs, &canal::Adhesion::ID, soutien::kPagesDeDeux),
             ctx, entre);
       },
       true},
      {"invitations", [&] { return inviter(e.ID, "Léa" + std::to_string(++n)).ID; },
       [&] { return soutien::IDsDe(depot->InvitationsDeLEspace(ctx, e.ID).value()); },
       [&](const std::function<void()>& entre) {
         return soutien::IDsDesPages(
             ListeDuDepot(*depot, e.ID, &canal::DepotCanal::DebutInvitationsDeLEspace,
                          &canal::DepotCanal::InvitationsParIDs, &canal::InvitationEspace::ID, soutien::kPagesDeDeux),
             ctx, entre);
       },
       false},
      // A space is never removed: its animator's erasure leaves it archived, still in its members' lists.
      {"espaces du compte",
       [&] {
         ++n;
         // The animator alternates between Bea and Marco, so the list is seen to depend on Ana's
         // memberships and not on who runs the space.
         const Espace x = creer("Cours " + std::to_string(n), n % 2 == 0 ? bea : prof);
         // The paged read of an account's spaces gives membership identifiers, whereas the whole
         // read gives space identifiers. This map brings the first back to the second.
         espaceDe[depot->RejoindreEspace(ctx, x.ID, ana, "membre").value().value().ID] = x.ID;
         return x.ID;
       },
       [&] { return soutien::IDsDe(depot->EspacesDuCompte(ctx, ana).value()); },
       [&](const std::function<void()>& entre) {
         std::vector<std::string> ids;
         for (const std::string& a :
              soutien::IDsDesPages(ListeDuDepot(*depot, ana, &canal::DepotEspaces::DebutEspacesDuCompte,
                                                &canal::DepotEspaces::EspacesParAdhesions, &canal::EspaceDuMembre::ID,
                                                soutien::kPagesDeDeux),
                                   ctx, entre)) {
           // The lookup throws for an identifier that was not recorded, so an unexpected
           // membership cannot pass unnoticed.
           ids.push_back(espaceDe.at(a));
         }
         return ids;
       },
       false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    for (int i = 0; i < 5; ++i) { c.creer(); }
    // Six members, the animator first and then the five created; five invitations; five spaces,
    // since Ana has not joined the one made at the top of the test.
    const std::vector<std::string> avant = c.entiere();
    ASSERT_GE(avant.size(), 5u);  // the animator is a member too
    EXPECT_EQ(c.enPages([] {}), avant);
    std::string cree;
    const auto entre = [&] {
      // The fourth record falls outside the first page of two, so it is still unread when the
      // callback runs after that page. Among the members it is one of the five created, hence
      // present in compteDe, where the animator is not.
      if (c.retirable) { ASSERT_TRUE(depot->SupprimerCompte(ctx, compteDe.at(avant[3]))); }
      cree = c.creer();
    };
    // The record created in between is missing from the pages in all three cases; the removed
    // member is missing as well, with the others in their original order.
    EXPECT_EQ(c.enPages(entre), c.retirable ? soutien::Sans(avant, avant[3]) : avant);
    // A whole read made afterwards does see the changes: the members lose one and gain one, so 6
    // stays 6, while the invitations and the spaces go from 5 to 6.
    EXPECT_EQ(c.entiere().size(), avant.size() + (c.retirable ? 0 : 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratEspaces, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
