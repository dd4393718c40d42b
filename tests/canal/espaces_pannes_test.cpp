// A store that fails on one named operation: each space route answers that failure with its own
// 500 message, at the step where the route calls it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/canal/espaces_handlers.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/cablage/espaces.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"

namespace {

using canal::Adhesion;
using canal::Espace;
using canal::InvitationEspace;

// Every operation forwards to the real store, except the one named in `panne`.
class depotQuiFlanche final : public canal::DepotCanal {
 public:
  // Only a reference to the real store is kept, so that store must outlive this object. Both tests
  // get this by declaring the depot first, since locals are destroyed in reverse order.
  explicit depotQuiFlanche(canal::DepotCanal& vrai) : vrai_(vrai) {}
  // Compared as exact text with the name tested in each override. Empty matches none of them, so a
  // fresh wrapper forwards everything. A misspelt name would do the same without any sign, and the
  // case using it would miss its 500.
  std::string panne{};
  // When set, every listed invitation reads as issued for that ticket order (no store operation
  // attaches one yet).
  std::string commandeVue{};

  // The check comes before the forwarding call, here and in the other overrides, so a simulated
  // failure never reaches the real store and cannot leave a partial write behind.
  std::expected<std::optional<Adhesion>, Erreur> AdhesionDe(const Contexte& ctx, const std::string& e,
                                                            const std::string& c) override {
    if (panne == "AdhesionDe") { return echec(); }
    return vrai_.AdhesionDe(ctx, e, c);
  }
  std::expected<Espace, Erreur> CreerEspace(const Contexte& ctx, const Espace& e) override {
    if (panne == "CreerEspace") { return echec(); }
    return vrai_.CreerEspace(ctx, e);
  }
  std::expected<std::optional<Espace>, Erreur> EspaceParID(const Contexte& ctx, const std::string& id) override {
    if (panne == "EspaceParID") { return echec(); }
    return vrai_.EspaceParID(ctx, id);
  }
  std::expected<std::optional<Espace>, Erreur> EspaceParCode(const Contexte& ctx, const std::string& code) override {
    if (panne == "EspaceParCode") { return echec(); }
    return vrai_.EspaceParCode(ctx, code);
  }
  std::expected<std::vector<Espace>, Erreur> EspacesDuCompte(const Contexte& ctx, const std::string& c) override {
    if (panne == "EspacesDuCompte") { return echec(); }
    return vrai_.EspacesDuCompte(ctx, c);
  }
  // The paged reads answer to the name of the whole read: "EspacesDuCompte" fails the full list,
  // its first page and the read by membership IDs. A case therefore holds whichever of the three
  // the route goes through.
  std::expected<DebutDeListe<canal::EspaceDuMembre>, Erreur> DebutEspacesDuCompte(const Contexte& ctx,
                                                                                  const std::string& c,
                                                                                  const BornePage& b) override {
    if (panne == "EspacesDuCompte") { return echec(); }
    return vrai_.DebutEspacesDuCompte(ctx, c, b);
  }
  std::expected<std::vector<canal::EspaceDuMembre>, Erreur> EspacesParAdhesions(const Contexte& ctx,
                                                                                const std::vector<std::string>& ids,
                                                                                const BornePage& b) override {
    if (panne == "EspacesDuCompte") { return echec(); }
    return vrai_.EspacesParAdhesions(ctx, ids, b);
  }
  std::expected<std::vector<Adhesion>, Erreur> MembresDeLEspace(const Contexte& ctx, const std::string& e) override {
    if (panne == "MembresDeLEspace") { return echec(); }
    return vrai_.MembresDeLEspace(ctx, e);
  }
  std::expected<DebutDeListe<Adhesion>, Erreur> DebutMembresDeLEspace(const Contexte& ctx, const std::string& e,
                                                                      const BornePage& b) override {
    if (panne == "MembresDeLEspace") { return echec(); }
    return vrai_.DebutMembresDeLEspace(ctx, e, b);
  }
  // Fails under "MembresDeLEspace", like the first page of members, so one name covers both steps
  // of a paged member list.
  std::expected<std::vector<Adhesion>, Erreur> AdhesionsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                               const BornePage& b) override {
    if (panne == "MembresDeLEspace") { return echec(); }
    return vrai_.AdhesionsParIDs(ctx, ids, b);
  }
  std::expected<std::optional<Adhesion>, Erreur> RejoindreEspace(const Contexte& ctx, const std::string& e,
                                                                 const std::string& c, const std::string& r) override {
    if (panne == "RejoindreEspace") { return echec(); }
    return vrai_.RejoindreEspace(ctx, e, c, r);
  }
  // Shared by two routes, leaving and excluding, which is why the table below names this operation
  // twice and expects a different message each time.
  std::expected<bool, Erreur> TerminerAdhesion(const Contexte& ctx, const std::string& e, const std::string& c,
                                               const std::string& s) override {
    if (panne == "TerminerAdhesion") { return echec(); }
    return vrai_.TerminerAdhesion(ctx, e, c, s);
  }
  std::expected<void, Erreur> ArchiverEspace(const Contexte& ctx, const std::string& id) override {
    if (panne == "ArchiverEspace") { return echec(); }
    return vrai_.ArchiverEspace(ctx, id);
  }
  std::expected<void, Erreur> RegenererCodeEspace(const Contexte& ctx, const std::string& id,
                                                  const std::string& code) override {
    if (panne == "RegenererCodeEspace") { return echec(); }
    return vrai_.RegenererCodeEspace(ctx, id, code);
  }
  std::expected<std::vector<InvitationEspace>, Erreur> CreerInvitations(const Contexte& ctx, const std::string& e,
                                                                        const std::vector<canal::Invite>& l) override {
    if (panne == "CreerInvitations") { return echec(); }
    return vrai_.CreerInvitations(ctx, e, l);
  }
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsDeLEspace(const Contexte& ctx,
                                                                            const std::string& e) override {
    if (panne == "InvitationsDeLEspace") { return echec(); }
    // The result is held in a local so that it can be marked before it is returned. An error skips
    // the marking and goes back as the real store gave it.
    auto lues = vrai_.InvitationsDeLEspace(ctx, e);
    if (lues) { marquer(*lues); }
    return lues;
  }
  std::expected<DebutDeListe<InvitationEspace>, Erreur> DebutInvitationsDeLEspace(const Contexte& ctx,
                                                                                  const std::string& e,
                                                                                  const BornePage& b) override {
    if (panne == "InvitationsDeLEspace") { return echec(); }
    auto lue = vrai_.DebutInvitationsDeLEspace(ctx, e, b);
    // Only the records of the first page are marked; the rest of the list's beginning is returned
    // as it came.
    if (lue) { marquer(lue->Page); }
    return lue;
  }
  std::expected<std::vector<InvitationEspace>, Erreur> InvitationsParIDs(const Contexte& ctx,
                                                                         const std::vector<std::string>& ids,
                                                                         const BornePage& b) override {
    if (panne == "InvitationsDeLEspace") { return echec(); }
    auto lues = vrai_.InvitationsParIDs(ctx, ids, b);
    // Later pages are read by ID and need the same mark. Without it, an invitation would show its
    // order or lose it depending on the page it falls in.
    if (lues) { marquer(*lues); }
    return lues;
  }
  std::expected<std::optional<InvitationEspace>, Erreur> InvitationParJeton(const Contexte& ctx,
                                                                            const std::string& j) override {
    if (panne == "InvitationParJeton") { return echec(); }
    return vrai_.InvitationParJeton(ctx, j);
  }
  std::expected<bool, Erreur> RevoquerInvitation(const Contexte& ctx, const std::string& id) override {
    if (panne == "RevoquerInvitation") { return echec(); }
    return vrai_.RevoquerInvitation(ctx, id);
  }
  std::expected<canal::UsageInvitation, Erreur> UtiliserInvitation(const Contexte& ctx, const std::string& id,
                                                                   const std::string& e, const std::string& c,
                                                                   canal::Instant t) override {
    if (panne == "UtiliserInvitation") { return echec(); }
    return vrai_.UtiliserInvitation(ctx, id, e, c, t);
  }

 private:
  // A std::unexpected converts to an expected of any value type with the same error type, so this
  // one helper serves the overrides returning a bool, a list, an optional or nothing.
  static std::unexpected<Erreur> echec() { return std::unexpected(Erreur("panne simulée")); }
  // Overwrites the order on each record given, in the caller's copy only. With commandeVue empty
  // it leaves the records untouched, so whatever the real store set is kept.
  void marquer(std::vector<InvitationEspace>& lues) const {
    if (commandeVue.empty()) { return; }
    for (InvitationEspace& i : lues) { i.CommandeVueID = commandeVue; }
  }
  canal::DepotCanal& vrai_;
};

// The ticketing port failing: the invitation list answers 500 as soon as one invitation needs it.
class billetterieEnPanne final : public canal::BilletterieDuCercle {
 public:
  // Fails whatever the order. With this port in place, a 200 proves that the route never asked it,
  // and a 500 shows that it did.
  std::expected<std::optional<canal::Instant>, Erreur> RemboursementDe(const Contexte&, const std::string&) override {
    return std::unexpected(Erreur("panne simulée"));
  }
};

// A refund found at a fixed time, and how many times it was asked.
class billetterieRemboursee final : public canal::BilletterieDuCercle {
 public:
  // Counts calls rather than distinct orders, so asking twice about one order would show as 2. The
  // test reads it once the response has come back.
  int questions = 0;
  std::expected<std::optional<canal::Instant>, Erreur> RemboursementDe(const Contexte&, const std::string&) override {
    ++questions;
    // The same instant for every order, so the test can search the response for one exact text.
    return LireRFC3339("2026-11-02T10:00:00Z");
  }
};

// One set of routes serves all twenty cases; only the name in `panne` changes from one request to
// the next. The closing checks then read the real store to see that the space, its member and its
// invitation are as they were set up.
TEST(EspacesEnPanne, ChaqueRouteRepondSonMessageALaPanneDeSonEtape) {
  Contexte ctx;
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  Serveur s;
  // The server object receives the real store, as do the accounts and the ticketing below. The
  // failing wrapper is given only as the first argument of the handlers, so opening a session does
  // not go through it.
  s.poserDepot(*depot);
  s.cookieSecure = false;
  depotQuiFlanche flanche(*depot);
  comptesPseudonymes comptes(*depot);
  billetterieDuCercle billetterie{*depot};
  canal::HandlersCanal h{flanche, comptes, billetterie, *depot};
  plateforme::Routeur mux;
  canal::EnregistrerRoutesCanal(mux, h, s);
  soutien::ServeurDeTest http(mux.CommeHandler());

  // Creates an account with email and phone verified and the current terms accepted, then returns
  // its ID. The checks inside are EXPECT because ASSERT needs a function returning void, and this
  // lambda returns a string.
  auto membre = [&](std::string email) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    const std::string id = depot->CreerCompte(ctx, c).value().ID;
    EXPECT_TRUE(depot->MarquerEmailVerifie(ctx, id));
    EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, id));
    EXPECT_TRUE(depot->AccepterConditions(ctx, id, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    return id;
  };
  // Three roles for the table: prof runs the space, ana is a member of it, and cyd stays outside.
  // Cyd has to remain a non-member, since seven of the rows are attempts to join.
  const std::string prof = membre("prof@exemple.fr"), ana = membre("ana@exemple.fr"), cyd = membre("cyd@exemple.fr");
  const Espace e = depot->CreerEspace(ctx, {.AnimateurID = prof, .Type = "cours", .Nom = "Salsa"}).value();
  ASSERT_TRUE(depot->RejoindreEspace(ctx, e.ID, ana, "membre").value());
  // This copy keeps the ID for the revocation path and the token for joining. Its state is the one
  // at creation, so the end of the test reads the invitation again instead of looking here.
  const InvitationEspace i = depot->CreerInvitations(ctx, e.ID, {{.Prenom = "Léa"}}).value()[0];
  const std::string jetonProf = soutien::OuvrirSessionDeTest(s, ctx, prof);
  const std::string jetonAna = soutien::OuvrirSessionDeTest(s, ctx, ana);
  const std::string jetonCyd = soutien::OuvrirSessionDeTest(s, ctx, cyd);
  // Paths carry encoded IDs, and the encoding takes the kind of object: the space and the
  // invitation each use their own domain.
  const std::string espace = "/v0/espaces/" + EncoderID(Domaine::Espace, e.ID);
  const std::string revoquer = espace + "/invitations/" + EncoderID(Domaine::InvitationEspace, i.ID) + "/revoquer";
  const std::string parCode = R"({"code":")" + e.CodeInvitation + R"("})";
  const std::string parJeton = R"({"invitation":")" + i.Jeton + R"("})";
  // One row gives the operation to break, the session to use, the request and the expected
  // message. The token is a pointer to one of the three strings above, which outlive the table.
  struct Cas {
    std::string panne;
    const std::string* jeton;
    std::string methode, cible, corps, message;
  };
  // Rows sharing a route break it at successive steps. Joining by code fails on finding the space,
  // then on the membership, then on the joining itself; by invitation, the last step is the use of
  // the invitation. When "AdhesionDe" is broken, the space lookup before it still succeeds through
  // the real store, so the failure belongs to that step.
  for (const Cas& c : std::vector<Cas>{
           {"CreerEspace", &jetonProf, "POST", "/v0/espaces", R"({"type":"cours","nom":"N"})", "création impossible"},
           {"EspacesDuCompte", &jetonAna, "GET", "/v0/espaces", "", "erreur interne"},
           {"EspaceParID", &jetonAna, "GET", espace, "", "erreur interne"},
           {"AdhesionDe", &jetonAna, "GET", espace, "", "erreur interne"},
           {"MembresDeLEspace", &jetonAna, "GET", espace + "/membres", "", "erreur interne"},
           {"EspaceParCode", &jetonCyd, "POST", "/v0/espaces/rejoindre", parCode, "erreur interne"},
           {"AdhesionDe", &jetonCyd, "POST", "/v0/espaces/rejoindre", parCode, "erreur interne"},
           {"RejoindreEspace", &jetonCyd, "POST", "/v0/espaces/rejoindre", parCode, "impossible de rejoindre"},
           {"InvitationParJeton", &jetonCyd, "POST", "/v0/espaces/rejoindre", parJeton, "erreur interne"},
           {"EspaceParID", &jetonCyd, "POST", "/v0/espaces/rejoindre", parJeton, "erreur interne"},
           {"AdhesionDe", &jetonCyd, "POST", "/v0/espaces/rejoindre", parJeton, "erreur interne"},
           {"UtiliserInvitation", &jetonCyd, "POST", "/v0/espaces/rejoindre", parJeton, "impossible de rejoindre"},
           {"TerminerAdhesion", &jetonAna, "POST", espace + "/quitter", "", "impossible de quitter"},
           {"TerminerAdhesion", &jetonProf, "POST", espace + "/exclure", R"({"email":"ana@exemple.fr"})",
            "exclusion impossible"},
           {"RegenererCodeEspace", &jetonProf, "POST", espace + "/code", "", "régénération impossible"},
           {"CreerInvitations", &jetonProf, "POST", espace + "/invitations", R"({"invitations":[{"nom":"N"}]})",
            "émission impossible"},
           {"InvitationsDeLEspace", &jetonProf, "GET", espace + "/invitations", "", "erreur interne"},
           {"InvitationsDeLEspace", &jetonProf, "POST", revoquer, "", "erreur interne"},
           {"RevoquerInvitation", &jetonProf, "POST", revoquer, "", "révocation impossible"},
           {"ArchiverEspace", &jetonProf, "POST", espace + "/archiver", "", "archivage impossible"},
       }) {
    // Replaces the previous name, so exactly one failure is in force for each request.
    flanche.panne = c.panne;
    auto r = http.Envoyer(c.methode, c.cible, {{"Cookie", "velkor_session=" + *c.jeton}}, c.corps);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->Statut, 500) << c.panne << " " << c.cible;
    // The whole body is compared, final newline included. Doubled braces are literal for fmt, so
    // "archivage impossible" gives {"error":"archivage impossible"} and a newline. The operation
    // and the path are both printed on failure because the same operation appears in several rows.
    EXPECT_EQ(r->Corps, fmt::format(R"({{"error":"{}"}})", c.message) + "\n") << c.panne << " " << c.cible;
  }
  // Nothing was written by a failed step: the member is still there, the invitation still unused.
  EXPECT_EQ(depot->AdhesionDe(ctx, e.ID, ana).value()->Statut, "actif");
  // A missing membership is a successful read holding an empty optional, so value() does not throw
  // here. It must still be empty after the attempts by code and by invitation.
  EXPECT_FALSE(depot->AdhesionDe(ctx, e.ID, cyd).value());
  EXPECT_EQ(depot->InvitationParJeton(ctx, i.Jeton).value()->Etat, "emise");
  EXPECT_EQ(depot->EspaceParID(ctx, e.ID).value()->Statut, "actif");
}

// Three requests on the same list: no order with a failing port gives 200, an order with that port
// gives 500, and two invitations on one order with a working port give 200 after a single
// question.
TEST(EspacesEnPanne, LaBilletterieNEstDemandeeQuePourUneCommandeEtUneFoisParCommande) {
  Contexte ctx;
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  Serveur s;
  s.poserDepot(*depot);
  s.cookieSecure = false;
  comptesPseudonymes comptes(*depot);
  billetterieEnPanne billetterie;
  // `panne` stays empty throughout this test; the wrapper serves only to put an order on the
  // invitations read.
  depotQuiFlanche depotCommande(*depot);
  canal::HandlersCanal h{depotCommande, comptes, billetterie, *depot};
  plateforme::Routeur mux;
  canal::EnregistrerRoutesCanal(mux, h, s);
  soutien::ServeurDeTest http(mux.CommeHandler());
  // This account skips the verifications done in the other test: listing the invitations of a
  // space it runs is expected to answer 200 without them.
  Compte c;
  c.Prenom = c.InitialePublique = "Marco";
  c.EmailPrincipal = "prof@exemple.fr";
  c.Statut = "cree";
  const std::string prof = depot->CreerCompte(ctx, c).value().ID;
  const Espace e = depot->CreerEspace(ctx, {.AnimateurID = prof, .Type = "cours", .Nom = "Salsa"}).value();
  ASSERT_TRUE(depot->CreerInvitations(ctx, e.ID, {{.Prenom = "Léa"}}));
  const std::string jeton = soutien::OuvrirSessionDeTest(s, ctx, prof);
  const std::string chemin = "/v0/espaces/" + EncoderID(Domaine::Espace, e.ID) + "/invitations";
  // Without an order the ticketing is never asked.
  auto r = http.Envoyer("GET", chemin, {{"Cookie", "velkor_session=" + jeton}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Statut, 200) << r->Corps;
  // Any non-empty ID would do, as neither ticketing double looks at it. Setting it now changes
  // what the routes already registered will read, because they go through this same wrapper.
  depotCommande.commandeVue = NouvelUUID();
  r = http.Envoyer("GET", chemin, {{"Cookie", "velkor_session=" + jeton}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Statut, 500);
  EXPECT_EQ(r->Corps, "{\"error\":\"erreur interne\"}\n");

  // A refunded order shows its time on each of its invitations, asked once per request.
  billetterieRemboursee remboursee;
  // The ticketing port is given when the handlers are built, so another port needs new handlers, a
  // new router and a second server. The session opened earlier still works because both share `s`
  // and its store.
  canal::HandlersCanal h2{depotCommande, comptes, remboursee, *depot};
  plateforme::Routeur mux2;
  canal::EnregistrerRoutesCanal(mux2, h2, s);
  soutien::ServeurDeTest http2(mux2.CommeHandler());
  // The second invitation gets the same order as the first when it is read, which is what
  // separates one question per order from one per invitation.
  ASSERT_TRUE(depot->CreerInvitations(ctx, e.ID, {{.Prenom = "Max"}}));
  r = http2.Envoyer("GET", chemin, {{"Cookie", "velkor_session=" + jeton}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Statut, 200) << r->Corps;
  EXPECT_EQ(remboursee.questions, 1);
  std::size_t n = 0;
  // Counts the occurrences by searching again one character after the last match; starting at p
  // itself would find the same one forever. Two invitations must each show the time, although only
  // one question was asked.
  for (auto p = r->Corps.find(R"("billet_rembourse_le":"2026-11-02T10:00:00Z")"); p != std::string::npos;
       p = r->Corps.find(R"("billet_rembourse_le":"2026-11-02T10:00:00Z")", p + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 2u);
}

}  // namespace
