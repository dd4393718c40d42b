// Contacts, shares, reports and moderation through the whole route table over real sockets, on both
// roots: the exact answers, every refusal, identifiers of another pair, what a restricted video
// cuts, and the conditional writes under requests released together.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/utf8.hpp"
#include "internal/video/video.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Bodies are compared byte for byte, so the closing newline is part of what is expected. The
// message goes in unescaped: one holding a double quote or a backslash would not match properly
// encoded JSON.
std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }
// A body that is not JSON, or that lacks the key, makes Boost.JSON throw, so a test that reads the
// id of a refused request stops here rather than carrying on with an empty id.
std::string champ(const ReponseHTTP& r, std::string_view cle) {
  return std::string(json::parse(r.Corps).at(cle).as_string());
}

// Fixture shared by the tests below: three members and one administrator, each with its own
// signed-in browser. Tests act through the routes and use `depot` directly to prepare data or to
// read back what was really stored.
class SocialHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // accounts would be created on a root that did not come up.
    if (HasFatalFailure()) { return; }
    // This address has to match the one given to `admin` below. Nothing else in the fixture sets
    // that account apart from the others.
    s.adminEmails = {"admin@exemple.fr"};
    Demarrer();
    ana = membre("ana@exemple.fr", "Ana");
    bea = membre("bea@exemple.fr", "Béa");
    cid = membre("cid@exemple.fr", "Cid");
    // Created without the phone verification that `membre` adds: the tests send nothing but
    // administration requests from this account.
    admin = Creer("admin@exemple.fr", "Adèle", true);
    navAna = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
    navBea = std::make_unique<Navigateur>(ConnecterDirectement(bea.ID));
    navCid = std::make_unique<Navigateur>(ConnecterDirectement(cid.ID));
    navAdmin = std::make_unique<Navigateur>(ConnecterDirectement(admin.ID));
  }

  // The verified phone is what turns an account into a member here: one made by `Creer` alone, as
  // in the contact refusals test, gets 403 when it proposes a link.
  Compte membre(std::string email, std::string prenom) {
    Compte c = Creer(std::move(email), std::move(prenom), true);
    EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, c.ID));
    return c;
  }
  // An established link proposed by `de`; its public identifier.
  std::string lier(Navigateur& de, Navigateur& a, const Compte& destinataire) {
    ReponseHTTP p =
        de.Envoyer("POST", "/v0/contacts", json::serialize(json::object{{"email", destinataire.EmailPrincipal}}));
    // GoogleTest's fatal ASSERT needs a function returning void, hence EXPECT. If the proposal is
    // refused, the body has no id and `champ` throws on the next line.
    EXPECT_EQ(p.Statut, 201) << p.Corps;
    const std::string id = champ(p, "id");
    // Acceptance has to come from the recipient's browser `a`; the proposer's would be answered
    // 403.
    EXPECT_EQ(a.Envoyer("POST", "/v0/contacts/" + id + "/accepter").Statut, 200);
    return id;
  }
  // A video of the account with two markers; its public identifier.
  std::string video(const Compte& c, std::string titre = "Cours du jeudi") {
    video::Video v{.CompteID = c.ID, .Titre = std::move(titre), .Source = "youtube", .ReferenceExterne = "dQw4w9WgXcQ",
                   .DureeS = 83.5};
    v.Danse = "salsa";
    // The counter gives successive videos PHA-1, PHA-2 and so on, so two videos of one test do not
    // share a reference.
    v.RefLocale = "PHA-" + std::to_string(++videos);  // the copy must not take it
    const std::string id = depot->CreerVideo(ctx, v).value().ID;
    // The marker at 12 is stored before the one at 3 on purpose: the resolved share is expected to
    // list 3 first, which shows that the order comes from the time and not from insertion. The
    // second marker has no B, and that is expected to read as 0.
    EXPECT_TRUE(depot->RemplacerMarqueurs(ctx, id, {{.T = 12, .A = 12, .B = 15, .Label = "passe"}, {.T = 3, .A = 3}}));
    return EncoderID(Domaine::Video, id);
  }
  ReponseHTTP partager(Navigateur& n, const std::string& videoID, const Compte& a, std::string_view actions = "") {
    std::string corps = fmt::format(R"({{"beneficiaire_email":"{}")", a.EmailPrincipal);
    if (!actions.empty()) { corps += fmt::format(R"(,"actions":{})", actions); }
    return n.Envoyer("POST", "/v0/videos/" + videoID + "/partages", corps + "}");
  }
  std::string partageID(Navigateur& n, const std::string& videoID, const Compte& a, std::string_view actions = "") {
    ReponseHTTP r = partager(n, videoID, a, actions);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // On a refusal this gives an empty id instead of letting `champ` throw; the failed expectation
    // above has already recorded the status and the body.
    return r.Statut == 201 ? champ(r, "id") : std::string();
  }
  // Routes speak prefixed identifiers while the repository calls take bare UUIDs. This goes from
  // the first to the second, so that a test can look up the record behind an HTTP answer.
  static std::string uuid(Domaine d, const std::string& id) { return DecoderID(d, id).value(); }
  // Both layers have to hold a value, the call's result and then the record itself. A video that
  // no longer exists therefore throws, so use this for videos the test knows are still stored.
  video::Video stockee(const std::string& videoID) {
    return depot->VideoParID(ctx, uuid(Domaine::Video, videoID)).value().value();
  }
  // Reads the stored state and not an answer's text, so a route that answers well but writes the
  // wrong state is still caught.
  std::string moderation(const std::string& videoID) { return stockee(videoID).Moderation; }
  ReponseHTTP moderer(const std::string& videoID, std::string_view etat) {
    return navAdmin->Envoyer("POST", "/v0/admin/videos/" + videoID + "/moderation",
                             fmt::format(R"({{"etat":"{}"}})", etat));
  }
  // The default body is a valid report, so tests that care about the share or the video alone need
  // not supply one.
  ReponseHTTP signaler(Navigateur& n, const std::string& partage, std::string_view corps = R"({"motif":"autre"})") {
    return n.Envoyer("POST", "/v0/partages/" + partage + "/signaler", corps);
  }

  Compte ana{}, bea{}, cid{}, admin{};
  // GoogleTest builds a new fixture object for each test, so the numbering starts again at 1 every
  // time.
  int videos = 0;
  std::unique_ptr<Navigateur> navAna{}, navBea{}, navCid{}, navAdmin{};
};

// Two calls released together, each on its own thread; `premier` says whose thread starts first.
template <class F, class G>
void ensemble(bool premier, F f, G g) {
  // Each thread counts down and then waits, so neither call starts before both threads exist.
  // After the release the order is still free: `premier` only tilts it, and callers have to accept
  // either outcome.
  std::latch depart(2);
  // The callable is captured by value because `h` is a parameter that dies when `lancer` returns,
  // while the thread may still be waiting. The latch can be captured by reference since both
  // threads are joined before it goes out of scope.
  auto lancer = [&](auto h) { return std::thread([&depart, h] { depart.arrive_and_wait(); h(); }); };
  std::thread a = premier ? lancer(f) : lancer(g);
  std::thread b = premier ? lancer(g) : lancer(f);
  // Joining both threads before returning also makes the responses that the callables wrote by
  // reference complete and readable by the caller.
  a.join();
  b.join();
}

// Whole bodies are compared here, not selected fields, so an extra field such as an email address
// slipping into a view would fail the test as surely as a missing one.
TEST_P(SocialHTTP, UnLienSeProposeSAccepteEtSeRompAvecSesVuesExactes) {
  // An address differing only by case and spaces finds the account.
  ReponseHTTP p = navAna->Envoyer("POST", "/v0/contacts", R"({"email":"  BEA@Exemple.fr "})");
  // Fatal, because everything after it needs the id of this link.
  ASSERT_EQ(p.Statut, 201) << p.Corps;
  const std::string id = champ(p, "id");
  ASSERT_TRUE(id.starts_with("cont_"));
  const std::string compteAna = EncoderID(Domaine::Compte, ana.ID), compteBea = EncoderID(Domaine::Compte, bea.ID);
  EXPECT_EQ(p.Corps, fmt::format(R"({{"avec":{{"id":"{}","initiale":"Béa"}},"id":"{}","role":"proposant",)"
                                 R"("statut":"propose"}})" "\n", compteBea, id));

  // Pending links show in both lists, each side with its role; a link of cid's too.
  const std::string recu = champ(navCid->Envoyer("POST", "/v0/contacts", R"({"email":"ana@exemple.fr"})"), "id");
  // Ana is on both sides at once: proposer of the link with Béa and recipient of Cid's. The role
  // is relative to the reader, and the links come in the order they were created.
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/contacts").Corps,
            fmt::format(R"({{"contacts":[{{"avec":{{"id":"{}","initiale":"Béa"}},"id":"{}","role":"proposant",)"
                        R"("statut":"propose"}},{{"avec":{{"id":"{}","initiale":"Cid"}},"id":"{}",)"
                        R"("role":"destinataire","statut":"propose"}}]}})" "\n",
                        compteBea, id, EncoderID(Domaine::Compte, cid.ID), recu));
  // The status is the one part that varies between calls, so comparing with this view before and
  // after acceptance also shows that the id, the role and the other party do not move.
  auto vueBea = [&](std::string_view statut) {
    return fmt::format(R"({{"contacts":[{{"avec":{{"id":"{}","initiale":"Ana"}},"id":"{}",)"
                       R"("role":"destinataire","statut":"{}"}}]}})" "\n",
                       compteAna, id, statut);
  };
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/contacts").Corps, vueBea("propose"));

  ReponseHTTP a = navBea->Envoyer("POST", "/v0/contacts/" + id + "/accepter");
  EXPECT_EQ(a.Statut, 200);
  EXPECT_EQ(a.Corps, fmt::format(R"({{"id":"{}","statut":"etabli"}})" "\n", id));
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/contacts").Corps, vueBea("etabli"));

  // Either party breaks; the broken link leaves both lists, and breaking again answers the same.
  for (Navigateur* n : {navBea.get(), navAna.get()}) {
    ReponseHTTP r = n->Envoyer("DELETE", "/v0/contacts/" + id);
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"{}","statut":"rompu"}})" "\n", id));
  }
  // Ana's list is not checked yet because Cid's proposal is still pending in it; it is expected to
  // be empty once she has declined that one below.
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/contacts").Corps, "{\"contacts\":[]}\n");
  // Declining a pending proposal is a break too.
  EXPECT_EQ(navAna->Envoyer("DELETE", "/v0/contacts/" + recu).Statut, 200);
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/contacts").Corps, "{\"contacts\":[]}\n");
  EXPECT_EQ(navCid->Envoyer("GET", "/v0/contacts").Corps, "{\"contacts\":[]}\n");
}

TEST_P(SocialHTTP, ChaqueRefusDesContactsRepondSonTexte) {
  // The table depends on this link being pending: it causes the two 409 rows and the 403 one. No
  // row changes it, which is why Béa can still accept it after the loop.
  const std::string lien = champ(navAna->Envoyer("POST", "/v0/contacts", R"({"email":"bea@exemple.fr"})"), "id");
  struct Cas {
    Navigateur* n;
    std::string methode, chemin, corps;
    int statut;
    std::string message;
  };
  // The same UUID under the share prefix. It names a link that exists and that Béa could break, so
  // the 404 it gets shows that the prefix counts and not just the UUID.
  const std::string autreDomaine = EncoderID(Domaine::Partage, uuid(Domaine::Contact, lien));
  for (const Cas& c : std::vector<Cas>{
           {navAna.get(), "POST", "/v0/contacts", "", 400, "email requis"},
           {navAna.get(), "POST", "/v0/contacts", "[1]", 400, "email requis"},
           {navAna.get(), "POST", "/v0/contacts", R"({"email":"  "})", 400, "email requis"},
           {navAna.get(), "POST", "/v0/contacts", R"({"email":7})", 400, "email requis"},
           {navAna.get(), "POST", "/v0/contacts", R"({"email":"personne@exemple.fr"})", 404,
            "aucun membre avec cet email"},
           {navAna.get(), "POST", "/v0/contacts", R"({"email":" Ana@exemple.fr"})", 400,
            "on ne s'ajoute pas soi-même en contact"},
           // A live link in either direction.
           {navAna.get(), "POST", "/v0/contacts", R"({"email":"bea@exemple.fr"})", 409,
            "un lien de contact existe déjà"},
           {navBea.get(), "POST", "/v0/contacts", R"({"email":"ana@exemple.fr"})", 409,
            "un lien de contact existe déjà"},
           {navAna.get(), "POST", "/v0/contacts/" + lien + "/accepter", "", 403,
            "seul le destinataire de l'invitation peut l'accepter"},
           // Another pair's link, an identifier of nothing, a bare UUID, another domain's prefix.
           {navCid.get(), "POST", "/v0/contacts/" + lien + "/accepter", "", 404, "lien introuvable"},
           {navCid.get(), "DELETE", "/v0/contacts/" + lien, "", 404, "lien introuvable"},
           {navBea.get(), "POST", "/v0/contacts/cont_0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d/accepter", "", 404,
            "lien introuvable"},
           {navBea.get(), "DELETE", "/v0/contacts/" + uuid(Domaine::Contact, lien), "", 404, "lien introuvable"},
           {navBea.get(), "DELETE", "/v0/contacts/" + autreDomaine, "", 404, "lien introuvable"},
       }) {
    ReponseHTTP r = c.n->Envoyer(c.methode, c.chemin, c.corps);
    // EXPECT and not ASSERT, so one wrong row does not hide the others; the request is printed to
    // tell which row failed.
    EXPECT_EQ(r.Statut, c.statut) << c.methode << " " << c.chemin << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.methode << " " << c.chemin << " " << c.corps;
  }
  // Acceptance works once, from the pending state. A second attempt on the established link and
  // one on the broken link get the same text, so the answer does not say which of the two states
  // it met.
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/contacts/" + lien + "/accepter").Statut, 200);
  ReponseHTTP deja = navBea->Envoyer("POST", "/v0/contacts/" + lien + "/accepter");
  EXPECT_EQ(deja.Statut, 409);
  EXPECT_EQ(deja.Corps, erreur("invitation déjà traitée"));
  ASSERT_EQ(navBea->Envoyer("DELETE", "/v0/contacts/" + lien).Statut, 200);
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/contacts/" + lien + "/accepter").Corps, erreur("invitation déjà traitée"));
  // Once broken, the same proposal makes a new link.
  ReponseHTTP neuf = navAna->Envoyer("POST", "/v0/contacts", R"({"email":"bea@exemple.fr"})");
  EXPECT_EQ(neuf.Statut, 201);
  EXPECT_NE(champ(neuf, "id"), lien);
  // Proposing and accepting need a verified member; listing and breaking only a signed-in account.
  const Compte nonMembre = Creer("nm@exemple.fr", "Nm", true);
  Navigateur nm = ConnecterDirectement(nonMembre.ID);
  EXPECT_EQ(nm.Envoyer("POST", "/v0/contacts", R"({"email":"ana@exemple.fr"})").Statut, 403);
  EXPECT_EQ(nm.Envoyer("GET", "/v0/contacts").Statut, 200);
  // A new browser has no session and gets 401, unlike the unverified account just above, which may
  // list its contacts.
  EXPECT_EQ(NouveauNavigateur().Envoyer("GET", "/v0/contacts").Statut, 401);
}

TEST_P(SocialHTTP, UnPartageSeCreeSeListeSeResoutEtSeRevoqueAvecSesVuesExactes) {
  // Sharing needs an established contact, so the link has to be accepted before any share is
  // requested.
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  // Upper case, surrounding spaces and reverse order are all sent on purpose: the stored value is
  // expected to be "voir,copier" whatever the form of the request.
  ReponseHTTP cree = partager(*navAna, v, bea, R"(["COPIER", " voir "])");
  ASSERT_EQ(cree.Statut, 201) << cree.Corps;
  const std::string id = champ(cree, "id");
  ASSERT_TRUE(id.starts_with("part_"));
  // The creation time cannot be predicted, so it is read from the record and put through
  // TempsRFC3339 before the exact comparison.
  const auto stocke = depot->PartageParID(ctx, uuid(Domaine::Partage, id)).value().value();
  EXPECT_EQ(stocke.Actions, "voir,copier");
  const std::string compteBea = EncoderID(Domaine::Compte, bea.ID), creeLe = TempsRFC3339(stocke.CreeLe);
  EXPECT_EQ(cree.Corps, fmt::format(R"({{"actions":["voir","copier"],"beneficiaire_id":"{}","cree_le":"{}","id":"{}",)"
                                    R"("statut":"actif","video_id":"{}"}})" "\n",
                                    compteBea, creeLe, id, v));

  // The beneficiary: the received list and the resolved share show the owner by initial only.
  const std::string vue = EncoderJSON(video::Vue(stockee(v)));
  // The video part is built with the application's own view of the stored record. This checks that
  // the list embeds that view unchanged, not what the view contains.
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/recus").Corps,
            fmt::format(R"({{"partages":[{{"actions":["voir","copier"],"de":"Ana","id":"{}","video":{}}}]}})" "\n",
                        id, vue));
  ReponseHTTP resolu = navBea->Envoyer("GET", "/v0/partages/" + id);
  EXPECT_EQ(resolu.Statut, 200);
  // Marker ids are generated on insertion, so they are read back here. The list has to come back
  // ordered by time for indices 0 and 1 to match the expected text below.
  const auto marqueurs = depot->MarqueursDeVideo(ctx, uuid(Domaine::Video, v)).value();
  ASSERT_EQ(marqueurs.size(), 2u);
  EXPECT_EQ(resolu.Corps,
            fmt::format(R"({{"actions":["voir","copier"],"de":"Ana","marqueurs":[)"
                        R"({{"a":3,"b":0,"difficulte":0,"genre":"","id":"{}","label":"","t":3}},)"
                        R"({{"a":12,"b":15,"difficulte":0,"genre":"","id":"{}","label":"passe","t":12}}],"video":{}}})"
                        "\n",
                        EncoderID(Domaine::Marqueur, marqueurs[0].ID), EncoderID(Domaine::Marqueur, marqueurs[1].ID),
                        vue));
  EXPECT_EQ(resolu.Corps.find(ana.ID), std::string::npos);  // never the owner's identifier

  // The same video shared again with the same contact: a second share, "voir" only.
  const std::string second = partageID(*navAna, v, bea);
  const std::string liste = navAna->Envoyer("GET", "/v0/videos/" + v + "/partages").Corps;
  const auto deuxieme = depot->PartageParID(ctx, uuid(Domaine::Partage, second)).value().value();
  // This string is itself a format, hence the doubled braces. It is not a compile-time constant,
  // so fmt accepts it only through fmt::runtime.
  const std::string ligne = R"({{"actions":{},"beneficiaire":"Béa","beneficiaire_id":"{}","cree_le":"{}","id":"{}",)"
                            R"("statut":"{}","video_id":"{}"}})";
  // Only the first share's status varies; the second stays "actif" in both comparisons, which
  // shows that revoking one share leaves the other share of the same video and contact alone.
  auto listeAttendue = [&](std::string_view statut) {
    return fmt::format(R"({{"partages":[{},{}]}})" "\n",
                       fmt::format(fmt::runtime(ligne), R"(["voir","copier"])", compteBea, creeLe, id, statut, v),
                       fmt::format(fmt::runtime(ligne), R"(["voir"])", compteBea, TempsRFC3339(deuxieme.CreeLe),
                                   second, "actif", v));
  };
  EXPECT_EQ(liste, listeAttendue("actif"));

  // Revoking answers the same twice; the owner's list keeps the revoked share.
  for (int fois = 0; fois < 2; ++fois) {
    ReponseHTTP r = navAna->Envoyer("DELETE", "/v0/partages/" + id);
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps, fmt::format(R"({{"id":"{}","statut":"revoque"}})" "\n", id));
  }
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/videos/" + v + "/partages").Corps, listeAttendue("revoque"));
  // For the beneficiary a revoked share reads like one that does not exist, while the owner's list
  // above still shows it as "revoque".
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/" + id).Corps, erreur("partage introuvable"));
  // The one left is the second share, which was not revoked.
  EXPECT_EQ(json::parse(navBea->Envoyer("GET", "/v0/partages/recus").Corps).at("partages").as_array().size(), 1u);
}

// No usable action means "voir": key left out, null, an empty array, or blank entries that are
// dropped. "copier" brings "voir" with it, and duplicates collapse, so ["copier","copier"] is
// stored as "voir,copier".
TEST_P(SocialHTTP, LesActionsDemandeesSeNormalisent) {
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  struct Cas {
    std::string actions, stockees;
  };
  for (const Cas& c : std::vector<Cas>{{"", "voir"},
                                       {"null", "voir"},
                                       {"[]", "voir"},
                                       {R"([" ", ""])", "voir"},
                                       {R"(["copier", "copier"])", "voir,copier"},
                                       {R"(["VOIR"])", "voir"}}) {
    // Each turn adds one more share of the same video to the same contact, which is allowed, so
    // the cases need no cleaning up between them.
    const std::string id = partageID(*navAna, v, bea, c.actions);
    EXPECT_EQ(depot->PartageParID(ctx, uuid(Domaine::Partage, id)).value().value().Actions, c.stockees) << c.actions;
  }
}

TEST_P(SocialHTTP, ChaqueRefusDUnNouveauPartageRepondSonTexteSansRienEcrire) {
  lier(*navAna, *navBea, bea);
  navAna->Envoyer("POST", "/v0/contacts", R"({"email":"cid@exemple.fr"})");  // still pending
  // `deBea` belongs to someone else and is expected to give the same 404 as an unknown video, so
  // the answer does not reveal that it exists.
  const std::string v = video(ana), deBea = video(bea), restreinte = video(ana);
  // Has to be done before the table runs. That row's body is otherwise valid, so its 403 can come
  // only from the state of the video.
  ASSERT_EQ(moderer(restreinte, "restreinte").Statut, 200);
  struct Cas {
    std::string video, corps;
    int statut;
    std::string message;
  };
  // "actions" sent as a string gives the same answer as a missing address, although the address is
  // there: a body of the wrong shape is refused as a whole. The pending contact and Ana's own
  // address both end in the established contact refusal.
  for (const Cas& c : std::vector<Cas>{
           {deBea, R"({"beneficiaire_email":"bea@exemple.fr"})", 404, "vidéo introuvable"},
           {"vid_0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d", R"({"beneficiaire_email":"bea@exemple.fr"})", 404,
            "vidéo introuvable"},
           {restreinte, R"({"beneficiaire_email":"bea@exemple.fr"})", 403,
            "cette vidéo a été restreinte à la suite d'un signalement — elle ne peut plus être partagée"},
           {v, "", 400, "beneficiaire_email requis"},
           {v, R"({"beneficiaire_email":" "})", 400, "beneficiaire_email requis"},
           {v, R"({"beneficiaire_email":"bea@exemple.fr","actions":"voir"})", 400, "beneficiaire_email requis"},
           {v, R"({"beneficiaire_email":"bea@exemple.fr","actions":["voir","partager"]})", 400,
            "action inconnue (attendu : voir, copier)"},
           {v, R"({"beneficiaire_email":"personne@exemple.fr"})", 404, "aucun membre avec cet email"},
           {v, R"({"beneficiaire_email":"cid@exemple.fr"})", 403,
            "le partage n'est possible qu'avec un contact établi"},
           {v, R"({"beneficiaire_email":"ANA@exemple.fr"})", 403,
            "le partage n'est possible qu'avec un contact établi"},
       }) {
    ReponseHTTP r = navAna->Envoyer("POST", "/v0/videos/" + c.video + "/partages", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.video << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.video << " " << c.corps;
  }
  // Checked after all the refusals together: both of Ana's videos must still have no share at all.
  for (const std::string& video : {v, restreinte}) {
    EXPECT_TRUE(depot->PartagesDeVideo(ctx, uuid(Domaine::Video, video)).value().empty());
  }
  // Béa is an established contact of the owner, and that still gives her no view of the shares of
  // a video that is not hers.
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/videos/" + v + "/partages").Corps, erreur("vidéo introuvable"));
}

TEST_P(SocialHTTP, UnPartageDUneAutrePaireRepondLeQuatreCentQuatreDeChaqueRoute) {
  lier(*navAna, *navBea, bea);
  // Cid is made a contact of Béa, so his refusals below cannot be put down to his being a stranger
  // to her.
  const std::string lien = lier(*navCid, *navBea, bea);
  const std::string v = video(ana);
  const std::string p = partageID(*navAna, v, bea, R"(["copier"])");
  const std::string revoque = partageID(*navAna, v, bea, R"(["copier"])");
  ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/partages/" + revoque).Statut, 200);
  // Besides giving a real report id to misuse, this sets the baseline of one report that the count
  // at the end relies on. The local `s` hides the fixture's `s` for the rest of the test.
  const std::string s = champ(signaler(*navBea, p), "id");
  struct Cas {
    Navigateur* n;
    std::string methode, id;
  };
  // Identifiers that are wrong in different ways: a report, a link, a UUID without prefix, a
  // well-formed share id that matches nothing, and one that is not a UUID. Béa sends them, and she
  // may read, copy and report the real share, so on those three routes the identifier alone is at
  // fault.
  const std::vector<std::string> autres = {
      EncoderID(Domaine::Signalement, uuid(Domaine::Signalement, s)), lien, uuid(Domaine::Partage, p),
      "part_0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d", "part_pas-un-uuid"};
  std::vector<Cas> cas;
  // Each entry holds the HTTP method and, after a space, the end of the path. Four entries with
  // six identifiers each make 24 rows, and the seven added below bring the table to 31.
  for (const char* methode : {"GET", "POST copier", "POST signaler", "DELETE"}) {
    cas.push_back({navCid.get(), methode, p});  // a third account, itself a contact of the beneficiary
    for (const std::string& id : autres) { cas.push_back({navBea.get(), methode, id}); }
  }
  cas.push_back({navAna.get(), "GET", p});             // the owner is not the beneficiary
  cas.push_back({navAna.get(), "POST copier", p});
  cas.push_back({navAna.get(), "POST signaler", p});
  cas.push_back({navBea.get(), "DELETE", p});          // the beneficiary cannot revoke
  cas.push_back({navBea.get(), "GET", revoque});       // a revoked share works no more
  cas.push_back({navBea.get(), "POST copier", revoque});
  cas.push_back({navBea.get(), "POST signaler", revoque});
  for (const Cas& c : cas) {
    // "POST copier" splits into "POST" and "/copier". For "GET" there is no space: find gives
    // npos, substr keeps the whole word and the suffix stays empty.
    const std::string methode = c.methode.substr(0, c.methode.find(' '));
    const std::string suite =
        c.methode.find(' ') == std::string::npos ? "" : "/" + c.methode.substr(c.methode.find(' ') + 1);
    // A valid reason goes with every request, so a report route cannot answer 400 for its body in
    // place of the expected 404.
    ReponseHTTP r = c.n->Envoyer(methode, "/v0/partages/" + c.id + suite, R"({"motif":"autre"})");
    EXPECT_EQ(r.Statut, 404) << c.methode << " " << c.id;
    EXPECT_EQ(r.Corps, erreur("partage introuvable")) << c.methode << " " << c.id;
  }
  // One report, the one made before the table, and no video for Béa or Cid: none of the refused
  // requests wrote anything.
  EXPECT_EQ(depot->Signalements(ctx).value().size(), 1u);
  EXPECT_EQ(depot->VideosDuCompte(ctx, bea.ID).value().size(), 0u);
  EXPECT_EQ(depot->VideosDuCompte(ctx, cid.ID).value().size(), 0u);
}

TEST_P(SocialHTTP, UneCopieEstLaVideoDuContactEtNeToucheJamaisAuxObjetsDuProprietaire) {
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  // The source is given a stored object so that its absence from the copies means something; with
  // an empty source the checks below would pass for no reason.
  ASSERT_TRUE(depot->MajObjetVideo(
      ctx, uuid(Domaine::Video, v),
      video::ObjetVideo{.Cle = "u/" + ana.ID + "/x/travail.mp4", .TypeContenu = "video/mp4", .TailleOctets = 10}));
  const std::string voir = partageID(*navAna, v, bea), copiable = partageID(*navAna, v, bea, R"(["copier"])");
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/partages/" + voir + "/copier").Corps,
            erreur("ce partage n'autorise pas la copie"));

  // The same share is copied twice: a copy does not use the share up, and each one is a separate
  // video with its own id.
  std::vector<std::string> copies;
  for (int fois = 0; fois < 2; ++fois) {
    ReponseHTTP r = navBea->Envoyer("POST", "/v0/partages/" + copiable + "/copier");
    ASSERT_EQ(r.Statut, 201) << r.Corps;
    copies.push_back(champ(r, "id"));
    const video::Video copie = stockee(copies.back());
    EXPECT_EQ(r.Corps, EncoderJSON(video::Vue(copie)) + "\n");
    // The owner changes, the title gains its suffix, and the source, reference and duration
    // follow. The dance and the local reference that `video` had set do not, and moderation starts
    // at "neutre".
    EXPECT_EQ(copie.CompteID, bea.ID);
    EXPECT_EQ(copie.Titre, "Cours du jeudi (reçu)");
    EXPECT_EQ(copie.Source, "youtube");
    EXPECT_EQ(copie.ReferenceExterne, "dQw4w9WgXcQ");
    EXPECT_EQ(copie.DureeS, 83.5);
    EXPECT_FALSE(copie.Objet);
    EXPECT_FALSE(copie.Vignette);
    EXPECT_EQ(copie.Danse, "");
    EXPECT_EQ(copie.RefLocale, "");
    EXPECT_EQ(copie.Moderation, "neutre");
    // Both markers are carried over to the copy, which has its own set under its own id.
    EXPECT_EQ(depot->MarqueursDeVideo(ctx, copie.ID).value().size(), 2u);
  }
  EXPECT_NE(copies[0], copies[1]);

  // Deleting a copy takes nothing of the owner's; breaking the link and deleting the source leave
  // the copies to their owner.
  ReponseHTTP retrait = navBea->Envoyer("DELETE", "/v0/videos/" + copies[0]);
  EXPECT_EQ(retrait.Statut, 200) << retrait.Corps;
  EXPECT_TRUE(stockee(v).Objet);
  // The copy had no object of its own, so deleting it must not leave one marked as orphaned
  // either.
  EXPECT_TRUE(depot->ObjetsOrphelins(ctx).value().empty());
  // Ana has one link in this test, so the first entry is the one with Béa.
  const auto lien = depot->LiensDuCompte(ctx, ana.ID).value().at(0);
  ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/contacts/" + EncoderID(Domaine::Contact, lien.ID)).Statut, 200);
  // The share was not revoked by hand: breaking the contact is enough to cut it, both here and in
  // the received list.
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/" + copiable).Corps, erreur("partage introuvable"));
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/recus").Corps, "{\"partages\":[]}\n");
  ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/videos/" + v).Statut, 200);
  // Reads the remaining copy after its source has been deleted: the record and its two markers
  // must not depend on the source.
  EXPECT_EQ(stockee(copies[1]).Titre, "Cours du jeudi (reçu)");
  EXPECT_EQ(depot->MarqueursDeVideo(ctx, uuid(Domaine::Video, copies[1])).value().size(), 2u);
}

TEST_P(SocialHTTP, LaSuppressionDUneVideoCompteEtEmporteLesPartagesFaitsParLesRoutes) {
  lier(*navAna, *navBea, bea);
  // Cid proposed this link, yet Ana is the one who shares below: once established, a link allows
  // sharing whichever side proposed it.
  lier(*navCid, *navAna, ana);
  // `reste` is a second video with one share of its own, there to show that deleting `v` does not
  // take the shares of other videos.
  const std::string v = video(ana), reste = video(ana);
  partageID(*navAna, v, bea, R"(["copier"])");
  const std::string revoque = partageID(*navAna, v, cid, R"(["copier"])");
  partageID(*navAna, v, cid);
  const std::string garde = partageID(*navAna, reste, bea);
  ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/partages/" + revoque).Statut, 200);

  ReponseHTTP r = navAna->Envoyer("DELETE", "/v0/videos/" + v);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto rapport = json::parse(r.Corps).as_object();
  EXPECT_EQ(rapport.at("partages_revoques"), 3);  // the revoked one counted too
  // Of the three shares of `v`, Béa's and the revoked one of Cid's allow copying; Cid's other
  // share is "voir" only, hence 2.
  EXPECT_EQ(rapport.at("copies_possibles"), 2);
  EXPECT_TRUE(depot->PartagesDeVideo(ctx, uuid(Domaine::Video, v)).value().empty());
  EXPECT_EQ(json::parse(navCid->Envoyer("GET", "/v0/partages/recus").Corps).at("partages").as_array().size(), 0u);
  auto recus = json::parse(navBea->Envoyer("GET", "/v0/partages/recus").Corps).at("partages").as_array();
  // Fatal because the next line reads the first element.
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].at("id").as_string(), garde);
}

TEST_P(SocialHTTP, UneVideoRestreinteCoupeSesPartagesJusquAuRetourANeutre) {
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  const std::string p = partageID(*navAna, v, bea, R"(["copier"])");
  // Kept to be compared byte for byte after the restriction: the owner's list must not change, so
  // the shares are still shown as active even though they no longer work.
  const std::string listeAvant = navAna->Envoyer("GET", "/v0/videos/" + v + "/partages").Corps;
  ASSERT_EQ(moderer(v, "restreinte").Statut, 200);

  EXPECT_EQ(partager(*navAna, v, bea).Statut, 403);
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/videos/" + v + "/partages").Corps, listeAvant);
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/recus").Corps, "{\"partages\":[]}\n");
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/" + p).Corps, erreur("partage introuvable"));
  // Copying names the video as not found where reading names the share, so the two routes cannot
  // be checked with one common text.
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/partages/" + p + "/copier").Corps, erreur("vidéo introuvable"));
  // Still reportable, and the report leaves the administrator's state.
  EXPECT_EQ(signaler(*navBea, p).Statut, 201);
  EXPECT_EQ(moderation(v), "restreinte");
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/videos/" + v + "/marqueurs").Statut, 200);  // the owner's access stays

  // Going back to "neutre" is enough to revive the same share: it was blocked by the state of the
  // video and was not itself altered.
  ASSERT_EQ(moderer(v, "neutre").Statut, 200);
  EXPECT_EQ(navBea->Envoyer("GET", "/v0/partages/" + p).Statut, 200);
  EXPECT_EQ(json::parse(navBea->Envoyer("GET", "/v0/partages/recus").Corps).at("partages").as_array().size(), 1u);
  EXPECT_EQ(navBea->Envoyer("POST", "/v0/partages/" + p + "/copier").Statut, 201);
}

// More shares than a page holds, some of restricted videos: the others in the order of their
// creation, each as the share's own route shows it.
TEST_P(SocialHTTP, DesPartagesRecusSurPlusieursPagesSontCeuxQueChacunMontre) {
  // The ids expected in the list, gathered in creation order, which makes index i here correspond
  // to index i in the answer.
  std::vector<std::string> montres;
  // Shares are written through the repository to avoid 600 requests. No contact link exists in
  // this test: the repository takes the shares without one, and the routes still show them.
  for (int i = 0; i < 600; ++i) {
    const std::string v = uuid(Domaine::Video, video(ana, "cours " + std::to_string(i)));
    const auto p = depot->CreerPartage(ctx, {.ProprietaireID = ana.ID,
                                             .BeneficiaireID = bea.ID,
                                             .VideoID = v,
                                             .Actions = i % 2 == 0 ? "voir" : "voir,copier"});
    ASSERT_TRUE(p) << p.error().Message();
    // Picks i = 3, 10, 17 and so on up to 598, which is 86 videos, leaving 514 visible shares. The
    // restricted ones are scattered, so dropping them must neither shift, repeat nor lose a
    // neighbour where pages meet.
    if (i % 7 == 3) {
      ASSERT_TRUE(depot->MajModerationVideo(ctx, v, "restreinte"));
    } else {
      montres.push_back(EncoderID(Domaine::Partage, p->ID));
    }
  }
  ReponseHTTP r = navBea->Envoyer("GET", "/v0/partages/recus");
  ASSERT_EQ(r.Statut, 200);
  const json::array recus = json::parse(r.Corps).at("partages").as_array();
  ASSERT_EQ(recus.size(), montres.size());
  // Fatal on the first difference: one skipped share would shift everything after it and print
  // hundreds of failures.
  for (std::size_t i = 0; i < recus.size(); ++i) { ASSERT_EQ(recus[i].at("id").as_string(), montres[i]) << i; }
  // The first record, the ends of the first page, the last.
  for (const std::size_t i : {std::size_t{0}, std::size_t{255}, std::size_t{256}, recus.size() - 1}) {
    // The single route adds the markers and leaves out the id, so both are adjusted before
    // comparing. Boost.JSON compares objects whatever the order of their keys, so adding the id
    // last does no harm.
    json::object seul = json::parse(navBea->Envoyer("GET", "/v0/partages/" + montres[i]).Corps).as_object();
    seul.erase("marqueurs");
    seul["id"] = montres[i];
    EXPECT_EQ(recus[i], json::value(seul)) << i;
  }
}

TEST_P(SocialHTTP, UnSignalementSEnregistreMarqueLaVideoEtSeListePourLAdministration) {
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  const std::string p = partageID(*navAna, v, bea);
  const std::string commentaire = std::string(499, 'x') + "é";  // 500 characters, 501 bytes
  // Spaces surround both values. With them the comment is 503 characters long, so acceptance shows
  // that it is trimmed before the limit of 500 applies, and that the limit counts characters and
  // not bytes.
  ReponseHTTP r = signaler(*navBea, p, R"({"motif":"  droits-dauteur ","commentaire":"  )" + commentaire + R"( "})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const std::string id = champ(r, "id");
  ASSERT_TRUE(id.starts_with("sign_"));
  EXPECT_EQ(r.Corps, fmt::format(R"({{"etat":"ouvert","id":"{}","motif":"droits-dauteur"}})" "\n", id));
  EXPECT_EQ(moderation(v), "signalee");
  // The same account may report the same share again. A second report is recorded and the video
  // simply stays "signalee".
  ReponseHTTP second = signaler(*navBea, p);
  ASSERT_EQ(second.Statut, 201);
  EXPECT_EQ(moderation(v), "signalee");

  const auto lus = depot->Signalements(ctx).value();
  ASSERT_EQ(lus.size(), 2u);
  const std::string ligne = R"({{"commentaire":"{}","cree_le":"{}","etat":"ouvert","id":"{}","motif":"{}",)"
                            R"("partage_id":"{}","signaleur_id":"{}","video_id":"{}"}})";
  const std::string compteBea = EncoderID(Domaine::Compte, bea.ID);
  // The latest report comes first: index 0 is the second one, with an empty comment since none was
  // sent, and index 1 is the long one.
  const std::string attendu = fmt::format(
      R"({{"signalements":[{},{}]}})"
      "\n",
      fmt::format(fmt::runtime(ligne), "", TempsRFC3339(lus[0].CreeLe), champ(second, "id"), "autre", p, compteBea, v),
      fmt::format(fmt::runtime(ligne), commentaire, TempsRFC3339(lus[1].CreeLe), id, "droits-dauteur", p, compteBea,
                  v));
  ReponseHTTP liste = navAdmin->Envoyer("GET", "/v0/admin/signalements");
  EXPECT_EQ(liste.Statut, 200);
  EXPECT_EQ(liste.Corps, attendu);
  // After the video is gone, its reports are still listed as they were.
  ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/videos/" + v).Statut, 200);
  // The body is identical, video and share ids included, so a report must not depend on either
  // record still existing.
  EXPECT_EQ(navAdmin->Envoyer("GET", "/v0/admin/signalements").Corps, attendu);

  // The owner of the reported video and the author of the reports are both refused: taking part in
  // a report gives no right to read the list.
  for (Navigateur* n : {navAna.get(), navBea.get()}) {
    ReponseHTTP refus = n->Envoyer("GET", "/v0/admin/signalements");
    EXPECT_EQ(refus.Statut, 403);
    EXPECT_EQ(refus.Corps, erreur("accès réservé à l'administration"));
  }
}

TEST_P(SocialHTTP, ChaqueRefusDeSignalementRepondSonTexteSansRienEcrire) {
  lier(*navAna, *navBea, bea);
  const std::string v = video(ana);
  const std::string p = partageID(*navAna, v, bea);
  const std::string motifInconnu =
      "motif inconnu (attendu : contenu-inapproprie, personne-filmee-sans-accord, droits-dauteur, autre)";
  struct Cas {
    std::string corps, message;
  };
  // A reason of the wrong type counts as an invalid body, while an unknown one has its own text.
  // "AUTRE" is refused: case is not ignored here, unlike for share actions. The "spam" row breaks
  // two rules at once and shows that the reason is checked before the comment's length. The last
  // row has 500 letters plus "é", 501 characters.
  for (const Cas& c : std::vector<Cas>{
           {"", "corps JSON invalide"},
           {"{", "corps JSON invalide"},
           {R"({"motif":1})", "corps JSON invalide"},
           {"{}", motifInconnu},
           {R"({"motif":"AUTRE"})", motifInconnu},
           {R"({"motif":"spam","commentaire":")" + std::string(501, 'x') + "\"}", motifInconnu},
           {R"({"motif":"autre","commentaire":")" + std::string(500, 'x') + "é\"}",
            "commentaire trop long (500 caractères maximum)"},
       }) {
    ReponseHTTP r = signaler(*navBea, p, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_TRUE(depot->Signalements(ctx).value().empty());
  // A refused report must not move the video to "signalee" either.
  EXPECT_EQ(moderation(v), "neutre");
}

TEST_P(SocialHTTP, LaModerationDUneVideoRepondSesTextesEtNAppartientQuAuxAdministrateurs) {
  const std::string v = video(ana);
  const std::string inconnu = "etat inconnu (attendu : neutre, signalee, restreinte)";
  struct Cas {
    std::string video, corps;
    int statut;
    std::string message;
  };
  // A malformed identifier, a bare UUID and another domain's prefix get the same 404 as a
  // well-formed id that matches nothing. An unreadable body is answered like an unknown state, and
  // "Neutre" shows that case counts.
  for (const Cas& c : std::vector<Cas>{
           {"vid_pas-un-uuid", R"({"etat":"neutre"})", 404, "vidéo introuvable"},
           {uuid(Domaine::Video, v), R"({"etat":"neutre"})", 404, "vidéo introuvable"},
           {EncoderID(Domaine::Partage, uuid(Domaine::Video, v)), R"({"etat":"neutre"})", 404, "vidéo introuvable"},
           {v, "", 400, inconnu},
           {v, "[", 400, inconnu},
           {v, R"({"etat":"Neutre"})", 400, inconnu},
           {v, R"({"etat":"supprimee"})", 400, inconnu},
           {"vid_0b9e3a52-6f1c-4c2e-9d7a-3e5f1a2b4c6d", R"({"etat":"neutre"})", 404, "vidéo introuvable"},
       }) {
    ReponseHTTP r = navAdmin->Envoyer("POST", "/v0/admin/videos/" + c.video + "/moderation", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.video << " " << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.video << " " << c.corps;
  }
  EXPECT_EQ(moderation(v), "neutre");
  // Any state over any state, the same included, whoever owns the video.
  for (const char* etat : {" restreinte ", "restreinte", "signalee", "neutre"}) {
    // The sequence starts from "neutre" and also goes downwards, from "restreinte" to "signalee":
    // the administrator may lower a state, which a report may not.
    ReponseHTTP r = moderer(v, etat);
    // The first state is sent with spaces around it; both the answer and the stored value are
    // expected without them.
    const std::string net(RognerEspaces(etat));
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps, fmt::format(R"({{"moderation":"{}","video_id":"{}"}})" "\n", net, v));
    EXPECT_EQ(moderation(v), net);
  }
  // The body is valid and the video is Ana's own, so the 403 can come only from her not being an
  // administrator.
  ReponseHTTP proprietaire = navAna->Envoyer("POST", "/v0/admin/videos/" + v + "/moderation", R"({"etat":"neutre"})");
  EXPECT_EQ(proprietaire.Statut, 403);
  EXPECT_EQ(proprietaire.Corps, erreur("accès réservé à l'administration"));
}

TEST_P(SocialHTTP, AccepterEnMemeTempsQuUneRuptureNeRanimeJamaisLeLien) {
  // Four rounds for each starting order, eight in all, to give both interleavings a chance.
  for (bool premier : {true, false}) {
    for (int tour = 0; tour < 4; ++tour) {
      // A new proposal is possible in each round only because the previous one ended broken; a
      // link still alive would give 409 and stop the test here.
      ReponseHTTP p = navAna->Envoyer("POST", "/v0/contacts", R"({"email":"bea@exemple.fr"})");
      ASSERT_EQ(p.Statut, 201) << p.Corps;
      const std::string id = champ(p, "id");
      ReponseHTTP accepte, rompu;
      ensemble(
          premier, [&] { accepte = navBea->Envoyer("POST", "/v0/contacts/" + id + "/accepter"); },
          [&] { rompu = navAna->Envoyer("DELETE", "/v0/contacts/" + id); });
      EXPECT_EQ(rompu.Statut, 200);
      // If acceptance comes first it gets 200 and the break then undoes it. If the break comes
      // first, acceptance finds a link that is no longer pending and gets 409. Both orders have to
      // end in "rompu".
      EXPECT_TRUE(accepte.Statut == 200 || accepte.Statut == 409) << accepte.Corps;
      EXPECT_EQ(depot->LienParID(ctx, uuid(Domaine::Contact, id)).value().value().Statut, "rompu");
      EXPECT_FALSE(depot->ContactEtabli(ctx, ana.ID, bea.ID).value());
    }
  }
}

TEST_P(SocialHTTP, DeuxPropositionsCroiseesEnMemeTempsNeFontQuUnLien) {
  for (bool premier : {true, false}) {
    for (int tour = 0; tour < 4; ++tour) {
      ReponseHTTP deAna, deBea;
      ensemble(
          premier, [&] { deAna = navAna->Envoyer("POST", "/v0/contacts", R"({"email":"bea@exemple.fr"})"); },
          [&] { deBea = navBea->Envoyer("POST", "/v0/contacts", R"({"email":"ana@exemple.fr"})"); });
      // Which side wins is not fixed, so the statuses are summed: one 201 and one 409 give 610 in
      // either order, whereas two created links would give 402.
      EXPECT_EQ(deAna.Statut + deBea.Statut, 201 + 409) << deAna.Corps << deBea.Corps;
      ReponseHTTP refus = deAna.Statut == 409 ? deAna : deBea;
      EXPECT_EQ(refus.Corps, erreur("un lien de contact existe déjà"));
      auto liens = depot->LiensDuCompte(ctx, ana.ID).value();
      ASSERT_EQ(liens.size(), 1u);
      // Clears the link for the next round; left alive, it would make both proposals fail with
      // 409.
      ASSERT_EQ(navAna->Envoyer("DELETE", "/v0/contacts/" + EncoderID(Domaine::Contact, liens[0].ID)).Statut, 200);
    }
  }
}

TEST_P(SocialHTTP, UnSignalementEnMemeTempsQuUneRestrictionNeLaBaisseJamais) {
  lier(*navAna, *navBea, bea);
  for (bool premier : {true, false}) {
    for (int tour = 0; tour < 4; ++tour) {
      // A new video for each round, so that it starts at "neutre" and the report has a state to
      // change.
      const std::string v = video(ana, "tour");
      const std::string p = partageID(*navAna, v, bea);
      ReponseHTTP signale, restreint;
      ensemble(
          premier, [&] { signale = signaler(*navBea, p); }, [&] { restreint = moderer(v, "restreinte"); });
      // The report is accepted in both orders, since a restricted video can still be reported.
      EXPECT_EQ(signale.Statut, 201) << signale.Corps;
      EXPECT_EQ(restreint.Statut, 200) << restreint.Corps;
      // Report first: "neutre", "signalee", then "restreinte". Restriction first: the report must
      // leave it in place. Reading "neutre" and writing "signalee" in two separate steps could
      // overwrite a restriction made in between, and this line would then fail.
      EXPECT_EQ(moderation(v), "restreinte");
    }
  }
}

// Runs every test above once on the in-memory repository and once on the PostgreSQL one, with the
// same expected texts, so the two have to agree on order, refusals and conditional writes. The
// root's `nom` ends the test name and tells which of them failed.
INSTANTIATE_TEST_SUITE_P(Racines, SocialHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
