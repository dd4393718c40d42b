// The ticketing store on both roots: links and their tokens, projections, viewed orders and the
// invitations a paid order yields or a refund revokes. On PostgreSQL, what the table holds too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/canal/depot_memoire.hpp"
#include "internal/canal/depot_pg.hpp"
#include "internal/magasin/magasin.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/liste_en_pages.hpp"
#include "racine/transverse/helloasso.hpp"
#include "tests/support/pg_test.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

using namespace std::chrono_literals;
using canal::CommandeVue;
using canal::Instant;
using canal::InvitationDeBillet;
using canal::LiaisonHelloAsso;
using canal::ProjectionBilletterie;
using soutien::Sorte;

// The key is fixed, so every vault built here opens what another one sealed. It has 32 bytes, like
// the different key used further down to show a refusal.
std::shared_ptr<const canal::CoffreJetons> Coffre() {
  return std::make_shared<coffreDesJetons>(std::string(32, '\x2a'));
}

// Runs each test over one store reached through two interfaces: depot for the ticketing operations
// and espaces for the spaces. Just one of mem and base is set, according to the parameter, so a
// helper that touches storage directly must ask SurPg first.
class ContratBilletterie : public ::testing::TestWithParam<Sorte> {
 protected:
  void SetUp() override {
    if (GetParam() == Sorte::Memoire) {
      mem = std::make_unique<magasin::Memoire>();
      auto m = std::make_unique<canal::EspacesMemoire>(mem->Canal);
      // The plain pointer is taken before the ownership moves. Moving a unique_ptr leaves the
      // object where it is, so espaces stays valid for as long as depot owns the store.
      espaces = m.get();
      depot = std::move(m);
      return;
    }
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
    // The vault is passed here because a PostgreSQL store built without one refuses to create a
    // link, as the last test of this file shows.
    auto p = std::make_unique<canal::EspacesPg>(base->Pool(), Coffre());
    espaces = p.get();
    depot = std::move(p);
  }

  bool SurPg() const { return GetParam() == Sorte::Pg; }
  // For the PostgreSQL root alone, since base is null on the memory one. A failed query is
  // recorded and gives an empty set of rows, so a caller that indexes the result relies on the
  // query having succeeded.
  pg::Lignes Sql(std::string_view sql, const auto&... a) {
    auto r = base->Pool().Requete(ctx, sql, a...);
    EXPECT_TRUE(r) << sql << " : " << (r ? "" : r.error().Message());
    return r ? *r : pg::Lignes{};
  }
  std::string Compte(const std::string& email) {
    // The memory root needs no account row: a fresh identifier is enough and the address is
    // ignored.
    if (!SurPg()) { return NouvelUUID(); }
    auto l = Sql(
        "INSERT INTO compte (prenom, initiale_publique, email_principal) VALUES ('Ana', 'A', $1) RETURNING id::text",
        email);
    return l.empty() ? "" : l[0].Texte(0);
  }
  // Goes through the store's own creation rather than a direct insert, so the same code serves
  // both roots. The error text is read only on failure, because the streamed part of the assertion
  // is not evaluated otherwise.
  std::string Espace(const std::string& animateur, const std::string& nom = "Salsa du mardi") {
    auto e = espaces->CreerEspace(ctx, {.AnimateurID = animateur, .Type = "cours", .Nom = nom});
    EXPECT_TRUE(e) << e.error().Message();
    return e ? e->ID : std::string();
  }
  // The stored state of an invitation and the order it is attached to.
  std::pair<std::string, std::string> Invitation(const std::string& id) {
    // An unknown identifier gives two empty strings on both roots. The coalesce in the query does
    // the same for an invitation without an order, so NULL and the memory root's empty text
    // compare equal.
    if (!SurPg()) {
      auto it = mem->Canal.InvitationsEspace.find(id);
      if (it == mem->Canal.InvitationsEspace.end()) { return {}; }
      return {it->second.Etat, it->second.CommandeVueID};
    }
    auto l = Sql("SELECT etat, coalesce(commande_vue_id::text, '') FROM invitation_espace WHERE id = $1::uuid", id);
    return l.empty() ? std::pair<std::string, std::string>{} : std::pair{l[0].Texte(0), l[0].Texte(1)};
  }
  // Changes the stored state without going through the store, so no membership is written. It is
  // enough for the refund test, which looks at the invitation's state alone.
  void MarquerUtilisee(const std::string& id) {
    if (!SurPg()) {
      mem->Canal.InvitationsEspace.at(id).Etat = "utilisee";
      return;
    }
    Sql("UPDATE invitation_espace SET etat = 'utilisee', utilisee_le = now() WHERE id = $1::uuid", id);
  }
  // The refresh token is derived from the access token, so one argument changes both: "acces-2"
  // comes with "rafraichi-acces-2". The expiry is constant, and a test can compare it exactly.
  LiaisonHelloAsso Lier(const std::string& compte, const std::string& slug, const std::string& acces = "acces-1") {
    auto l = depot->CreerLiaisonHelloAsso(ctx, {.CompteID = compte, .OrganizationSlug = slug, .JetonAcces = acces,
                                                .JetonRafraichi = "rafraichi-" + acces,
                                                .ExpireLe = *LireRFC3339("2026-12-16T10:00:00Z")});
    EXPECT_TRUE(l) << l.error().Message();
    return l ? *l : LiaisonHelloAsso{};
  }

  Contexte ctx{};
  std::unique_ptr<magasin::Memoire> mem{};
  std::unique_ptr<pgtest::BaseDeTest> base{};
  // Declared after mem and base so that it is destroyed before the storage it works on.
  std::unique_ptr<canal::DepotBilletterie> depot{};
  canal::DepotCanal* espaces = nullptr;  // the same store, seen as the spaces' port
};

TEST_P(ContratBilletterie, UneNouvelleLiaisonDuMemeCoupleRafraichitLesJetonsSurPlace) {
  const std::string ana = Compte("ana@exemple.fr"), bea = Compte("bea@exemple.fr");
  const LiaisonHelloAsso premiere = Lier(ana, "salsa-club", "acces-1");
  // Without this pause the two calls could fall on the same instant, and the equality of LieeLe
  // below would hold even if the second call had rewritten it.
  std::this_thread::sleep_for(5ms);
  const LiaisonHelloAsso seconde = Lier(ana, "salsa-club", "acces-2");
  EXPECT_EQ(seconde.ID, premiere.ID);
  EXPECT_EQ(seconde.LieeLe, premiere.LieeLe);
  EXPECT_EQ(seconde.JetonAcces, "acces-2");
  EXPECT_EQ(seconde.JetonRafraichi, "rafraichi-acces-2");
  ASSERT_TRUE(seconde.ExpireLe);
  EXPECT_EQ(*seconde.ExpireLe, *LireRFC3339("2026-12-16T10:00:00Z"));

  const LiaisonHelloAsso autre = Lier(ana, "tango-club");
  const LiaisonHelloAsso deBea = Lier(bea, "salsa-club");
  // The couple is the account and the organisation together: the same slug under another account
  // is a separate link.
  EXPECT_NE(deBea.ID, premiere.ID);
  auto liste = depot->LiaisonsHelloAssoDuCompte(ctx, ana).value();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].ID, premiere.ID);  // oldest link first
  EXPECT_EQ(liste[1].ID, autre.ID);
  auto lue = depot->LiaisonHelloAssoParID(ctx, premiere.ID).value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->JetonAcces, "acces-2");  // callers always handle clear values
  EXPECT_FALSE(depot->LiaisonHelloAssoParID(ctx, NouvelUUID()).value());
}

// A link as the pages are compared with the whole read: its tokens too, opened on every page.
using Fiche = std::tuple<std::string, std::string, Instant, std::string, std::string>;
// Keeps the order it is given, so comparing two results checks the sequence as well as the
// contents.
std::vector<Fiche> fiches(const std::vector<LiaisonHelloAsso>& lues) {
  std::vector<Fiche> f;
  for (const LiaisonHelloAsso& l : lues) {
    f.emplace_back(l.ID, l.OrganizationSlug, l.LieeLe, l.JetonAcces, l.JetonRafraichi);
  }
  return f;
}

TEST_P(ContratBilletterie, LesLiaisonsEnPagesSontLaListeEntiereDansSonOrdre) {
  const std::string ana = Compte("ana@exemple.fr"), bea = Compte("bea@exemple.fr");
  // Five links with ten-byte slugs, the first three linked at one instant: their identifiers order them.
  std::vector<std::string> egales;
  // Slugs run from "aaaaaaaaaa" to "eeeeeeeeee", and the identifiers of a, b and c are kept for
  // the shared instant set below.
  for (char c : std::string("abcde")) {
    const LiaisonHelloAsso l = Lier(ana, std::string(10, c), std::string("acces-") + c);
    if (egales.size() < 3) { egales.push_back(l.ID); }
  }
  // A link of another account, which must appear in none of the reads below.
  Lier(bea, "club-de-bea");
  // Earlier than the real creation time of the last two links, so the three that share it come
  // first in the list.
  const Instant t = *LireRFC3339("2020-01-01T00:00:00Z");
  if (SurPg()) {
    Sql("UPDATE liaison_helloasso SET liee_le = $1::timestamptz WHERE id = ANY($2::uuid[])", t, egales);
  } else {
    for (const std::string& id : egales) { mem->Canal.LiaisonsHelloAsso.at(id).LieeLe = t; }
  }
  const std::vector<Fiche> entiere = fiches(depot->LiaisonsHelloAssoDuCompte(ctx, ana).value());
  ASSERT_EQ(entiere.size(), 5u);
  // The tie is broken by identifier. Sorting the text gives PostgreSQL's uuid order, since
  // lowercase hexadecimal of a fixed shape sorts like the bytes it spells.
  std::sort(egales.begin(), egales.end());
  for (std::size_t i = 0; i < egales.size(); ++i) { EXPECT_EQ(std::get<0>(entiere[i]), egales[i]); }

  // The first member function opens the list and settles which links belong to it; the second
  // reads the links of a page from their identifiers. The bound decides where a page stops.
  const auto enPages = [&](const BornePage& b) {
    return ListeDuDepot(*depot, ana, &canal::DepotBilletterie::DebutLiaisonsHelloAssoDuCompte,
                        &canal::DepotBilletterie::LiaisonsHelloAssoParIDs, &LiaisonHelloAsso::ID, b);
  };
  // A failed page is recorded and returned empty, which lets the calling loop go on to its own
  // limit instead of reading a missing value.
  const auto suivante = [&](ListeEnPages<LiaisonHelloAsso>& l) {
    auto page = l.Suivante(ctx);
    EXPECT_TRUE(page) << (page ? "" : page.error().Message());
    return page ? fiches(*page) : std::vector<Fiche>{};
  };
  struct Cas {
    BornePage borne;
    // Expected pages for the five links: no explicit bound gives one; two records a page gives 2,
    // 2 and 1, so three; 25 bytes gives 3 and 2, so two. In the last case the third link takes the
    // page from 20 to 30 bytes and is still included.
    int pages;
  };
  // Ten bytes a link: a page of 25 bytes takes three.
  for (const Cas& c : {Cas{{}, 1}, Cas{{.Records = 2}, 3}, Cas{{.Records = 256, .Octets = 25}, 2}}) {
    SCOPED_TRACE(c.pages);
    auto l = enPages(c.borne);
    std::vector<Fiche> lues;
    int pages = 0;
    // The limit of ten keeps a list that does not finish from hanging the test; the page count
    // then fails the check below.
    for (; !l.Finie() && pages < 10; ++pages) {
      const std::vector<Fiche> page = suivante(l);
      lues.insert(lues.end(), page.begin(), page.end());
    }
    // Equality of the vectors rules out a link lost, repeated or moved at a page boundary.
    EXPECT_EQ(lues, entiere);
    EXPECT_EQ(pages, c.pages);
  }

  // Between two pages, one link is created and one taken: the list keeps its start's set.
  auto l = enPages({.Records = 2});
  // The first page holds entries 0 and 1, so the list is open and entry 2 is the next one to be
  // read.
  std::vector<Fiche> lues = suivante(l);
  Lier(ana, "nouvelle-organisation");
  // Entry 2 is removed while still unread: the list has to step over it without failing.
  ASSERT_TRUE(depot->SupprimerLiaisonHelloAsso(ctx, std::get<0>(entiere[2])));
  while (!l.Finie() && lues.size() < 10) {
    const std::vector<Fiche> page = suivante(l);
    lues.insert(lues.end(), page.begin(), page.end());
  }
  // The removed link is missing and the rest follow in order. The new organisation is absent too,
  // although it was stored before the second page was read.
  EXPECT_EQ(lues, (std::vector<Fiche>{entiere[0], entiere[1], entiere[3], entiere[4]}));
}

TEST_P(ContratBilletterie, LesProjectionsSontUnEnsembleRemplaceEnEntier) {
  const std::string ana = Compte("ana@exemple.fr");
  const std::string e1 = Espace(ana, "Salsa"), e2 = Espace(ana, "Bachata");
  const LiaisonHelloAsso l = Lier(ana, "salsa-club");
  // Four entries, of which the first and third are identical. The "cours" form at the same price
  // goes to two spaces, and both are kept because the space is part of what makes a projection
  // distinct: three remain.
  ASSERT_TRUE(depot->RemplacerProjections(ctx, l.ID,
                                          {{.FormSlug = "stage", .Tarif = "Solo", .EspaceID = e1},
                                           {.FormSlug = "cours", .Tarif = "Duo", .EspaceID = e2},
                                           {.FormSlug = "stage", .Tarif = "Solo", .EspaceID = e1},
                                           {.FormSlug = "cours", .Tarif = "Duo", .EspaceID = e1}}));
  auto p = depot->ProjectionsDeLaLiaison(ctx, l.ID).value();
  ASSERT_EQ(p.size(), 3u);  // the triple given twice is there once
  // Projections come back by form slug, "cours" before "stage". The first two share a slug and
  // differ by space, so no expectation is placed on which of them leads.
  EXPECT_EQ(p[0].FormSlug, "cours");
  EXPECT_EQ(p[2].FormSlug, "stage");
  EXPECT_EQ(p[2].EspaceID, e1);
  // The entries were given without a link: the store fills it in from the argument.
  EXPECT_EQ(p[2].LiaisonID, l.ID);

  // Nothing of the previous three may survive this call; a merge would leave four.
  ASSERT_TRUE(depot->RemplacerProjections(ctx, l.ID, {{.FormSlug = "atelier", .Tarif = "Plein", .EspaceID = e2}}));
  p = depot->ProjectionsDeLaLiaison(ctx, l.ID).value();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Tarif, "Plein");
  // An empty set is a valid replacement and clears the link's projections.
  ASSERT_TRUE(depot->RemplacerProjections(ctx, l.ID, {}));
  EXPECT_TRUE(depot->ProjectionsDeLaLiaison(ctx, l.ID).value().empty());
}

TEST_P(ContratBilletterie, UneCommandeVueEstUniqueParOrganisationDuCompteEtSonEtatSeMet) {
  const std::string ana = Compte("ana@exemple.fr");
  const LiaisonHelloAsso l = Lier(ana, "salsa-club"), m = Lier(ana, "tango-club");
  // The order number has 21 digits, more than an unsigned 64-bit integer can hold, and a double
  // could not tell it from the neighbour ending in 00 that is looked up below. It therefore has to
  // stay text from end to end.
  const CommandeVue c{.LiaisonID = l.ID, .OrderID = "123456789012345678901", .PayeurNom = "Ana Lopez",
                      .PayeurEmail = "ana@exemple.fr", .Etat = "payee"};
  auto cree = depot->CreerCommandeVue(ctx, c);
  ASSERT_TRUE(cree) << cree.error().Message();
  // The same order on the same link is an error, not a silent success, while the next call shows
  // that another organisation may use the same number.
  EXPECT_FALSE(depot->CreerCommandeVue(ctx, c));
  EXPECT_TRUE(depot->CreerCommandeVue(ctx, {.LiaisonID = m.ID, .OrderID = c.OrderID, .Etat = "payee"}));
  // Only the exact text finds it: no number conversion anywhere.
  EXPECT_FALSE(depot->CommandeVueParOrder(ctx, l.ID, "123456789012345678900").value());

  const auto t = *LireRFC3339("2026-12-20T09:30:00Z");
  ASSERT_TRUE(depot->MajEtatCommandeVue(ctx, cree->ID, "remboursee", t));
  auto lue = depot->CommandeVueParOrder(ctx, l.ID, c.OrderID).value();
  ASSERT_TRUE(lue);
  EXPECT_EQ(lue->ID, cree->ID);
  EXPECT_EQ(lue->Etat, "remboursee");
  // The instant stored is the one passed by the caller, not the time of the write.
  EXPECT_EQ(lue->RelueLe, t);
  // The update touches the state and the reading time and leaves the payer as recorded.
  EXPECT_EQ(lue->PayeurNom, "Ana Lopez");
  EXPECT_TRUE(depot->MajEtatCommandeVue(ctx, NouvelUUID(), "remboursee", t));  // no row is no error
  EXPECT_FALSE(depot->CommandeVueParID(ctx, NouvelUUID()).value());
}

TEST_P(ContratBilletterie, UneCommandePayeeArriveAvecSesInvitationsEtUnRemboursementRevoqueLesNonUtilisees) {
  const std::string ana = Compte("ana@exemple.fr");
  const std::string e1 = Espace(ana), e2 = Espace(ana, "Bachata");
  const LiaisonHelloAsso l = Lier(ana, "salsa-club");
  // No state is given here: recording a paid order sets "payee" by itself, as checked below.
  const CommandeVue c{.LiaisonID = l.ID, .OrderID = "42", .PayeurNom = "Léa Martin", .PayeurEmail = "lea@exemple.fr"};
  // Each entry is a space followed by surname, first name and address. The first and third are
  // identical on purpose: one invitation is issued per ticket, with no merging by person or space.
  const std::vector<InvitationDeBillet> billets{{e1, {"Martin", "Léa", "lea@exemple.fr"}},
                                               {e2, {"Martin", "Léa", "lea@exemple.fr"}},
                                               {e1, {"Martin", "Léa", "lea@exemple.fr"}}};
  auto enr = depot->EnregistrerCommandePayee(ctx, c, billets);
  ASSERT_TRUE(enr) << enr.error().Message();
  // These names refer into enr rather than copying it, so enr has to stay alive and unchanged for
  // the rest of the test.
  const auto& [commande, invitations] = *enr;
  EXPECT_EQ(commande.Etat, "payee");
  ASSERT_EQ(invitations.size(), 3u);
  EXPECT_EQ(invitations[1].EspaceID, e2);  // input order
  for (const auto& i : invitations) {
    EXPECT_EQ(i.Etat, "emise");
    EXPECT_EQ(i.CommandeVueID, commande.ID);
    EXPECT_EQ(i.Jeton.size(), 32u);
    EXPECT_EQ(i.Nom, "Martin");
    EXPECT_EQ(i.ExpireLe - i.EmiseLe, canal::DureeVieInvitation);
  }
  // Tickets 0 and 2 have the same space and the same person, so their tokens differ by nothing but
  // their own generation.
  EXPECT_NE(invitations[0].Jeton, invitations[2].Jeton);
  EXPECT_EQ(depot->InvitationsDeLaCommande(ctx, commande.ID).value().size(), 3u);

  // A second recording of the order fails and issues nothing.
  EXPECT_FALSE(depot->EnregistrerCommandePayee(ctx, c, billets));
  EXPECT_EQ(depot->InvitationsDeLaCommande(ctx, commande.ID).value().size(), 3u);
  // Counts the whole table rather than the order's invitations, so a row left behind by the
  // refused recording would show even if it were attached to no order.
  if (SurPg()) { EXPECT_EQ(Sql("SELECT count(*) FROM invitation_espace")[0].Entier(0), 3); }

  // One of the three invitations is used before the refund, which leaves two to revoke.
  MarquerUtilisee(invitations[0].ID);
  auto revoquees = depot->EnregistrerRemboursement(ctx, commande.ID, *LireRFC3339("2026-12-21T08:00:00Z"));
  // Three outcomes to tell apart: an error, a success with nothing inside when the refund was
  // already recorded, and a success carrying the number of invitations revoked.
  ASSERT_TRUE(revoquees && *revoquees);
  EXPECT_EQ(**revoquees, 2);
  EXPECT_EQ(Invitation(invitations[0].ID).first, "utilisee");  // a member who joined stays
  EXPECT_EQ(Invitation(invitations[1].ID).first, "revoquee");
  EXPECT_EQ(depot->CommandeVueParID(ctx, commande.ID).value()->Etat, "remboursee");
  // Recorded once: a second refund of the same order changes nothing.
  auto encore = depot->EnregistrerRemboursement(ctx, commande.ID, *LireRFC3339("2026-12-22T08:00:00Z"));
  ASSERT_TRUE(encore);
  EXPECT_FALSE(*encore);
  // The reading time is still that of the first refund, 21 December, which shows that the second
  // call wrote nothing at all.
  EXPECT_EQ(depot->CommandeVueParID(ctx, commande.ID).value()->RelueLe, *LireRFC3339("2026-12-21T08:00:00Z"));
}

TEST_P(ContratBilletterie, DelierEmporteLesProjectionsEtLesCommandesVuesRestentAuCompteEtALOrganisation) {
  const std::string ana = Compte("ana@exemple.fr"), bea = Compte("bea@exemple.fr");
  const std::string e = Espace(ana);
  const LiaisonHelloAsso l = Lier(ana, "salsa-club");
  ASSERT_TRUE(depot->RemplacerProjections(ctx, l.ID, {{.FormSlug = "stage", .Tarif = "Solo", .EspaceID = e}}));
  // The link is removed later, so the order must take its account and its organisation from the
  // link at recording time; the two checks below read them back.
  auto enr = depot->EnregistrerCommandePayee(ctx, {.LiaisonID = l.ID, .OrderID = "7"}, {{e, {"Martin", "Léa", ""}}});
  ASSERT_TRUE(enr) << enr.error().Message();
  EXPECT_EQ(enr->first.CompteID, ana);
  EXPECT_EQ(enr->first.OrganizationSlug, "salsa-club");
  // A second order with no invitation of its own. It serves as a target for attaching, then shows
  // that relinking picks up every order of the organisation and not just one.
  auto seule = depot->CreerCommandeVue(ctx, {.LiaisonID = l.ID, .OrderID = "8", .Etat = "payee"}).value();
  // Attaching skips what does not exist.
  const std::string invitation = enr->second[0].ID;
  // The unknown identifier comes first, so a store that stopped at it would leave the real
  // invitation where it was.
  ASSERT_TRUE(depot->RattacherInvitationsCommande(ctx, seule.ID, {NouvelUUID(), invitation}));
  EXPECT_EQ(Invitation(invitation).second, seule.ID);
  // Puts the invitation back on the first order: the refund at the end finds it through that
  // order.
  ASSERT_TRUE(depot->RattacherInvitationsCommande(ctx, enr->first.ID, {invitation}));

  ASSERT_TRUE(depot->SupprimerLiaisonHelloAsso(ctx, l.ID));
  EXPECT_FALSE(depot->LiaisonHelloAssoParID(ctx, l.ID).value());
  EXPECT_TRUE(depot->ProjectionsDeLaLiaison(ctx, l.ID).value().empty());
  auto gardee = depot->CommandeVueParID(ctx, enr->first.ID).value();
  ASSERT_TRUE(gardee);
  // The order loses its link but keeps the account and the slug, which are what a later link is
  // matched on.
  EXPECT_EQ(gardee->LiaisonID, "");
  EXPECT_EQ(gardee->CompteID, ana);
  EXPECT_EQ(Invitation(invitation), (std::pair<std::string, std::string>{"emise", enr->first.ID}));
  EXPECT_FALSE(depot->CreerCommandeVue(ctx, {.LiaisonID = l.ID, .OrderID = "9", .Etat = "payee"}));  // no link
  ASSERT_TRUE(depot->SupprimerLiaisonHelloAsso(ctx, l.ID));  // again: no error

  // The same organisation linked again: a new link that sees the orders already handled.
  const LiaisonHelloAsso l2 = Lier(ana, "salsa-club", "acces-2");
  // The old link was deleted, so this is a new row, unlike the refresh in place of a link that
  // still exists.
  EXPECT_NE(l2.ID, l.ID);
  auto revue = depot->CommandeVueParOrder(ctx, l2.ID, "7").value();
  ASSERT_TRUE(revue);
  EXPECT_EQ(revue->ID, enr->first.ID);
  // Both kept orders now carry the new link: number 7, read by its order number, and number 8,
  // read by its own identifier just after.
  EXPECT_EQ(revue->LiaisonID, l2.ID);
  EXPECT_EQ(depot->CommandeVueParID(ctx, seule.ID).value()->LiaisonID, l2.ID);
  // Order 7 was handled under the first link, and a new link must not let it issue invitations a
  // second time. The count that follows confirms that the space still has a single one.
  EXPECT_FALSE(
      depot->EnregistrerCommandePayee(ctx, {.LiaisonID = l2.ID, .OrderID = "7"}, {{e, {"Martin", "Léa", ""}}}));
  EXPECT_EQ(espaces->InvitationsDeLEspace(ctx, e).value().size(), 1u);
  // Another account's link to the same organisation has orders of its own.
  const LiaisonHelloAsso autre = Lier(bea, "salsa-club");
  // Orders are told apart by account as well as by organisation: Bea's link does not see Ana's
  // order 7, and can record a 7 of its own.
  EXPECT_FALSE(depot->CommandeVueParOrder(ctx, autre.ID, "7").value());
  EXPECT_TRUE(depot->CreerCommandeVue(ctx, {.LiaisonID = autre.ID, .OrderID = "7", .Etat = "payee"}));

  // The refund, found through the new link, reaches the invitation the first link issued.
  auto revoquees = depot->EnregistrerRemboursement(ctx, revue->ID, *LireRFC3339("2026-12-21T08:00:00Z"));
  ASSERT_TRUE(revoquees && *revoquees);
  // One invitation was issued under the first link and brought back to this order, so exactly one
  // is revoked.
  EXPECT_EQ(**revoquees, 1);
  EXPECT_EQ(Invitation(invitation).first, "revoquee");
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratBilletterie, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

// ---- What PostgreSQL holds of the tokens.

class JetonsAuRepos : public ::testing::Test {
 protected:
  // Prepares a database and an account but no store: each test builds its own, because the key, or
  // its absence, is what varies.
  void SetUp() override {
    auto b = pgtest::NouvelleBase();
    ASSERT_TRUE(b) << b.error();
    base = std::move(*b);
    auto l = base->Pool().UneLigne(ctx, "INSERT INTO compte (prenom, initiale_publique, email_principal) "
                                        "VALUES ('Ana', 'A', 'ana@exemple.fr') RETURNING id::text");
    ASSERT_TRUE(l && *l);
    compte = (*l)->Texte(0);
  }
  // Reads the columns as they are stored, bypassing the store and its vault. The query sets no
  // order, so a test must not rely on which row comes first.
  std::vector<std::pair<std::string, std::string>> Lignes() {
    auto r = base->Pool().Requete(ctx, "SELECT jeton_acces, jeton_rafraichi FROM liaison_helloasso");
    EXPECT_TRUE(r);
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& l : *r) { v.emplace_back(l.Texte(0), l.Texte(1)); }
    return v;
  }
  Contexte ctx{};
  std::unique_ptr<pgtest::BaseDeTest> base{};
  std::string compte{};
};

TEST_F(JetonsAuRepos, LaTableNeGardeAucunJetonEnClairEtUnJetonDeplaceNeSOuvrePlus) {
  canal::EspacesPg depot(base->Pool(), Coffre());
  // The word "secret" is placed in each token so that the raw columns can be searched for it.
  auto a = depot.CreerLiaisonHelloAsso(ctx, {.CompteID = compte, .OrganizationSlug = "salsa-club",
                                             .JetonAcces = "acces-secret-A", .JetonRafraichi = "rafraichi-secret-A"});
  auto b = depot.CreerLiaisonHelloAsso(ctx, {.CompteID = compte, .OrganizationSlug = "tango-club",
                                             .JetonAcces = "acces-secret-B", .JetonRafraichi = "rafraichi-secret-B"});
  ASSERT_TRUE(a && b);
  auto lignes = Lignes();
  ASSERT_EQ(lignes.size(), 2u);
  for (const auto& [acces, rafraichi] : lignes) {
    for (const std::string& v : {acces, rafraichi}) {
      // The prefix marks a sealed value. The search for "secret" that follows makes sure the clear
      // text was not simply stored behind it.
      EXPECT_TRUE(v.starts_with("aesgcm1:")) << v;
      EXPECT_EQ(v.find("secret"), std::string::npos) << v;
    }
    EXPECT_NE(acces, rafraichi);
  }
  EXPECT_EQ(depot.LiaisonHelloAssoParID(ctx, a->ID).value()->JetonRafraichi, "rafraichi-secret-A");

  // B's sealed access token copied into A's row: it belongs to another place and does not open.
  ASSERT_TRUE(base->Pool().Executer(ctx,
                                    "UPDATE liaison_helloasso SET jeton_acces = (SELECT jeton_acces FROM "
                                    "liaison_helloasso WHERE id = $2::uuid) WHERE id = $1::uuid",
                                    a->ID, b->ID));
  // A token that does not open makes the whole read an error, not an empty answer: the result
  // itself is tested here, without value(). The refresh token of this row was left untouched and
  // does not save the read.
  EXPECT_FALSE(depot.LiaisonHelloAssoParID(ctx, a->ID));
  // Another key opens nothing either.
  canal::EspacesPg autreCle(base->Pool(), std::make_shared<coffreDesJetons>(std::string(32, 'z')));
  // B's row has not been altered, so the key is the sole difference from a read that would
  // succeed.
  EXPECT_FALSE(autreCle.LiaisonHelloAssoParID(ctx, b->ID));
}

TEST_F(JetonsAuRepos, UnJetonEcritAvantLeChiffrementSeLitTelQuelEtSansCleRienNEstEcrit) {
  // Written straight into the table, with no prefix, as a row that did not go through a vault.
  ASSERT_TRUE(base->Pool().Executer(ctx,
                                    "INSERT INTO liaison_helloasso (compte_id, organization_slug, jeton_acces, "
                                    "jeton_rafraichi) VALUES ($1::uuid, 'ancien', 'clair-1', 'clair-2')",
                                    compte));
  canal::EspacesPg depot(base->Pool(), Coffre());
  auto l = depot.LiaisonsHelloAssoDuCompte(ctx, compte).value();
  ASSERT_EQ(l.size(), 1u);
  // A value without the prefix is returned unchanged, even by a store that has a vault.
  EXPECT_EQ(l[0].JetonAcces, "clair-1");
  EXPECT_EQ(l[0].JetonRafraichi, "clair-2");

  // Building a store without a vault is accepted; the refusal comes when a link is to be written.
  canal::EspacesPg sansCle(base->Pool());
  auto refus = sansCle.CreerLiaisonHelloAsso(ctx, {.CompteID = compte, .OrganizationSlug = "neuf", .JetonAcces = "x"});
  ASSERT_FALSE(refus);
  EXPECT_TRUE(refus.error().est(canal::ErrSansCoffre));
  // The one row is the one inserted by hand: the refusal came before anything was stored.
  EXPECT_EQ(Lignes().size(), 1u);
}

}  // namespace
