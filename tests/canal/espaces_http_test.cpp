// The space routes over real sockets, through the real router and guards, on both stores: exact
// answers, every refusal in the order the routes check them, and joins raced against exclusions and
// against each other.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/cablage/espaces.hpp"
#include "racine/routes.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// The body is compared byte for byte, so the trailing newline matters. The message goes in
// unescaped, which holds as long as it contains no quote or backslash.
std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }

// Each test starts with two full members: prof, under whose session ouvrir and inviter act, and
// ana, who belongs to no space until a test lets her in. Spaces are reached over HTTP through the
// two browsers, while depot gives direct access to the same store for what the routes don't show.
class EspacesHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // code below would go on with a root that was not set up.
    if (HasFatalFailure()) { return; }
    // The space group as the route table builds it, with a clock the test can stop.
    Demarrer([this](Serveur& serveur, plateforme::Routeur& m) {
      // The group is created inside the callback but held by the fixture, because requests reach
      // its handlers long after the callback has returned.
      groupe = std::make_unique<groupeEspaces>(*serveur.depot);
      // The lambda captures the fixture and reads arret at each call, so a test can stop, move or
      // release the time between two requests. Nothing guards arret, so it must not change while a
      // request is running; the racing tests leave it alone.
      groupe->handlers.Horloge = [this] { return arret ? *arret : std::chrono::system_clock::now(); };
      canal::EnregistrerRoutesCanal(m, groupe->handlers, serveur);
    });
    prof = membre("prof@exemple.fr", "Marco");
    ana = membre("ana@exemple.fr", "Ana");
    navProf = std::make_unique<Navigateur>(ConnecterDirectement(prof.ID));
    navAna = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
  }

  // A verified member who accepted the terms.
  Compte membre(std::string email, std::string prenom) {
    // The last argument makes the e-mail verified and leaves the phone unverified. Tests that need
    // an incomplete account call Creer directly and skip the steps below.
    Compte c = Creer(std::move(email), std::move(prenom), true);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(depot->MarquerTelephoneVerifie(ctx, c.ID));
    EXPECT_TRUE(depot->AccepterConditions(ctx, c.ID, std::string(identite::VersionConditionsCourante), true,
                                          std::chrono::system_clock::now()));
    return c;
  }
  // The animator's new space: its public id and its code.
  std::pair<std::string, std::string> ouvrir(std::string_view nom = "Salsa jeudi") {
    // The name is spliced into the JSON as it stands, so it must not contain a quote or a
    // backslash.
    ReponseHTTP r = navProf->Envoyer("POST", "/v0/espaces", fmt::format(R"({{"type":"cours","nom":"{}"}})", nom));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // On a refusal the caller gets two empty strings. The failure is already recorded, and parsing
    // an error body for missing keys would throw.
    if (r.Statut != 201) { return {}; }
    const json::object o = json::parse(r.Corps).as_object();
    return {std::string(o.at("id").as_string()), std::string(o.at("code_invitation").as_string())};
  }
  static std::string corpsCode(const std::string& code) { return R"({"code":")" + code + R"("})"; }
  static std::string corpsJeton(const std::string& jeton) { return R"({"invitation":")" + jeton + R"("})"; }
  // The invitations the animator issues, as the answer lists them.
  json::array inviter(const std::string& espace, std::string_view lignes = R"([{"prenom":"Léa"}])") {
    // The lines are JSON text, spliced in unchecked, which lets a test send any array. On a
    // refusal the result is an empty array.
    ReponseHTTP r = navProf->Envoyer("POST", "/v0/espaces/" + espace + "/invitations",
                                     fmt::format(R"({{"invitations":{}}})", lignes));
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    return r.Statut == 201 ? json::parse(r.Corps).at("invitations").as_array() : json::array{};
  }
  // Throws when the key is missing or its value is not a string, so a malformed answer fails the
  // test. It cannot read a field that may be null, such as utilisee_par_initiale.
  static std::string champ(const json::value& v, std::string_view cle) { return std::string(v.at(cle).as_string()); }
  // Joins in turn, each answer checked (its body too unless expected empty).
  struct Jonction {
    // Borrowed: the browser must outlive the call to rejoindre.
    Navigateur* nav;
    std::string corps;
    int statut;
    // Left empty, only the status is checked.
    std::string reponse;
  };
  // The requests run strictly in the order of the list, and each one sees the memberships and used
  // invitations left by those before it. Moving a row can therefore change the answers expected
  // further down.
  static void rejoindre(const std::vector<Jonction>& jonctions) {
    for (const Jonction& j : jonctions) {
      ReponseHTTP r = j.nav->Envoyer("POST", "/v0/espaces/rejoindre", j.corps);
      EXPECT_EQ(r.Statut, j.statut) << j.corps;
      if (!j.reponse.empty()) { EXPECT_EQ(r.Corps, j.reponse) << j.corps; }
    }
  }
  // Reads the store directly, because over HTTP a member who left and one who was excluded get the
  // same 404. The space is given by its public id and the account by its raw one. The outer result
  // tells whether the read worked, the inner one whether a membership exists; without one the
  // answer is "aucune".
  std::string statutDe(const std::string& espace, const std::string& compte) {
    auto a = depot->AdhesionDe(ctx, *DecoderID(Domaine::Espace, espace), compte);
    EXPECT_TRUE(a);
    return a && *a ? (*a)->Statut : "aucune";
  }

  std::unique_ptr<groupeEspaces> groupe{};
  // Empty means the real time; a value freezes the group's clock at that instant.
  std::optional<canal::Instant> arret{};
  Compte prof{}, ana{};
  std::unique_ptr<Navigateur> navProf{}, navAna{};
};

TEST_P(EspacesHTTP, UnEspaceOuvertSeMontreASonAnimateurAvecSonCodeEtAuxMembresSans) {
  // The name and the dance carry blanks to be trimmed, the level is empty and must come back as an
  // empty string, and the unknown key x must leave no trace in the answer.
  ReponseHTTP r = navProf->Envoyer(
      "POST", "/v0/espaces",
      R"({"type":"stage","nom":"  Week-end <bachata>  ","danse":" bachata ","niveau":"","saison":"2026-2027","x":1})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  const json::object cree = json::parse(r.Corps).as_object();
  const std::string id = champ(cree, "id"), code = champ(cree, "code_invitation"), le = champ(cree, "cree_le");
  EXPECT_TRUE(id.starts_with("espa_"));
  // The code, the date and the id cannot be predicted, so they are taken from the answer and put
  // back into the expected text. What is really checked is the rest: the set of keys, their
  // alphabetical order, the escaped angle brackets and the final newline.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"code_invitation":"{}","cree_le":"{}","danse":"bachata","id":"{}",)"
                                 R"("niveau":"","nom":"Week-end \u003cbachata\u003e","saison":"2026-2027",)"
                                 R"("statut":"actif","type":"stage"}})",
                                 code, le, id) +
                         "\n");
  // Formatted twice. This pass fills the date and the id and turns the doubled braces after
  // mon_role into a plain pair, which pour then fills with the role. The outer braces of the
  // object are left out, since the second pass would read them as a field; pour adds them.
  const std::string vue = fmt::format(R"("cree_le":"{}","danse":"bachata","id":"{}","mon_role":"{{}}",)"
                                      R"("niveau":"","nom":"Week-end \u003cbachata\u003e","saison":"2026-2027",)"
                                      R"("statut":"actif","type":"stage")",
                                      le, id);
  auto pour = [&](std::string_view role, bool avecCode) {
    // The code sorts before every other key, so it can simply be put in front. fmt::runtime is
    // needed because the format is only known at run time.
    return "{" + (avecCode ? R"("code_invitation":")" + code + "\"," : std::string()) +
           fmt::format(fmt::runtime(vue), role) + "}";
  };
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces/" + id).Corps, pour("animateur", true) + "\n");
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces").Corps, R"({"espaces":[)" + pour("animateur", true) + "]}\n");

  // Taken before Ana joins: a space she doesn't belong to is absent from her list, and the same
  // request shows it after the join.
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/espaces").Corps, "{\"espaces\":[]}\n");
  ASSERT_EQ(navAna->Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Corps,
            fmt::format(R"({{"espace_id":"{}","nom":"Week-end \u003cbachata\u003e","statut":"actif"}})", id) + "\n");
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/espaces/" + id).Corps, pour("membre", false) + "\n");
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/espaces").Corps, R"({"espaces":[)" + pour("membre", false) + "]}\n");
  // The list gives public account ids, a display name and the role, with no e-mail address. The
  // animator comes first, ahead of the member who joined later.
  EXPECT_EQ(navAna->Envoyer("GET", "/v0/espaces/" + id + "/membres").Corps,
            fmt::format(R"({{"membres":[{{"compte_id":"{}","initiale":"Marco","role":"animateur"}},)"
                        R"({{"compte_id":"{}","initiale":"Ana","role":"membre"}}]}})",
                        EncoderID(Domaine::Compte, prof.ID), EncoderID(Domaine::Compte, ana.ID)) +
                "\n");
}

TEST_P(EspacesHTTP, UneOuvertureSansNomOuTypeExactEstRefusee) {
  // The name is trimmed before the check, so blanks alone count as missing. The type is compared
  // as sent: both "Cours" and " cours" are refused. A body that is empty or not an object, and a
  // name that is not a string, get the same message as a missing field.
  for (const char* corps : {"", "[1]", "{}", R"({"type":"cours"})", R"({"type":"cours","nom":" \t "})",
                            R"({"nom":"Salsa"})", R"({"type":"Cours","nom":"Salsa"})",
                            R"({"type":" cours","nom":"Salsa"})", R"({"type":"cours","nom":3})"}) {
    ReponseHTTP r = navProf->Envoyer("POST", "/v0/espaces", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("nom et type (cours|stage) requis")) << corps;
  }
  // None of the refused requests left a space behind.
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces").Corps, "{\"espaces\":[]}\n");
  // Opening a space needs the current terms.
  Navigateur sansConditions = ConnecterDirectement(Creer("neuf@exemple.fr", "Neuf", true).ID);
  // The body is a valid one, so the 403 can only come from the terms.
  ReponseHTTP r = sansConditions.Envoyer("POST", "/v0/espaces", R"({"type":"cours","nom":"Salsa"})");
  EXPECT_EQ(r.Statut, 403);
  EXPECT_TRUE(r.Corps.find("conditions_a_accepter") != std::string::npos) << r.Corps;
}

// Absent, malformed, foreign, left and excluded all answer alike, on every route behind the gate.
TEST_P(EspacesHTTP, LaPorteDuCercleRepondLaMemeChoseAQuiNEnEstPas) {
  auto [id, code] = ouvrir();
  // The bare identifier serves to try the right space in two wrong forms: without its prefix, and
  // under the prefix of another kind.
  const std::string uuid = *DecoderID(Domaine::Espace, id);
  const Compte partie = membre("partie@exemple.fr", "Pia"), exclue = membre("exclue@exemple.fr", "Exa");
  Navigateur navPartie = ConnecterDirectement(partie.ID), navExclue = ConnecterDirectement(exclue.ID);
  for (Navigateur* n : {&navPartie, &navExclue}) {
    ASSERT_EQ(n->Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Statut, 201);
  }
  ASSERT_EQ(navPartie.Envoyer("POST", "/v0/espaces/" + id + "/quitter").Corps,
            fmt::format(R"({{"espace_id":"{}","statut":"parti"}})", id) + "\n");
  // The address is sent in capitals and with a trailing blank, and must still find the account.
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/exclure", R"({"email":"EXCLUE@exemple.fr "})").Corps,
            fmt::format(R"({{"espace_id":"{}","exclu":"{}"}})", id, EncoderID(Domaine::Compte, exclue.ID)) + "\n");
  // Well formed but naming no invitation. The gate has to answer first, with "espace introuvable",
  // before anyone looks for the invitation.
  const std::string invitation = "/invitations/" + EncoderID(Domaine::InvitationEspace, NouvelUUID()) + "/revoquer";
  struct Appel {
    Navigateur* nav;
    std::string espace;
  };
  // Seven callers: Ana, who never joined, the animator with four ids that lead to no space, and
  // the two former members. The animator's rows show that being a full member elsewhere changes
  // nothing when the id is wrong.
  for (const Appel& a : std::vector<Appel>{{navAna.get(), id},
                                           {navProf.get(), "espa_pas-un-uuid"},
                                           {navProf.get(), uuid},
                                           {navProf.get(), "vid_" + uuid},
                                           {navProf.get(), EncoderID(Domaine::Espace, NouvelUUID())},
                                           {&navPartie, id},
                                           {&navExclue, id}}) {
    // Nine routes for each of the seven callers, so 63 requests. They all carry the same body, a
    // valid one for the exclusion, so that a refusal there cannot be put down to a missing
    // address.
    for (const auto& [methode, suite] : std::vector<std::pair<std::string, std::string>>{
             {"GET", ""}, {"GET", "/membres"}, {"POST", "/quitter"}, {"POST", "/archiver"}, {"POST", "/exclure"},
             {"POST", "/code"}, {"POST", "/invitations"}, {"GET", "/invitations"}, {"POST", invitation}}) {
      ReponseHTTP r = a.nav->Envoyer(methode, "/v0/espaces/" + a.espace + suite, R"({"email":"ana@exemple.fr"})");
      EXPECT_EQ(r.Statut, 404) << methode << " " << a.espace << suite;
      EXPECT_EQ(r.Corps, erreur("espace introuvable")) << methode << " " << a.espace << suite;
    }
  }
  // The loop also sent "quitter" and "exclure" for both former members. Had one passed the gate,
  // an excluded member could have become a departed one, who is free to come back.
  EXPECT_EQ(statutDe(id, exclue.ID), "exclu");
  EXPECT_EQ(statutDe(id, partie.ID), "parti");
  EXPECT_EQ(navPartie.Envoyer("GET", "/v0/espaces").Corps, "{\"espaces\":[]}\n");
}

// Each step of the join by code, in the order the route checks them.
TEST_P(EspacesHTTP, RejoindreParCodeVerifieLeMembreAvantDeChercherLeCode) {
  auto [id, code] = ouvrir();
  // A code of digits alone reads the same in lower case: the lower-case probe below would join Ana
  // early and every later answer would change. One code in a hundred is so drawn.
  while (code.find_first_not_of("0123456789") == std::string::npos) {
    // Each pass replaces the code of the space, and the loop ends once the code contains something
    // other than digits.
    ReponseHTTP n = navProf->Envoyer("POST", "/v0/espaces/" + id + "/code");
    ASSERT_EQ(n.Statut, 200) << n.Corps;
    code = champ(json::parse(n.Corps), "code_invitation");
  }
  // This code is drawn while the space is still active. It goes on being recognised after the
  // archiving, which is why it gets a 409 below and not the 404 of an unknown code.
  auto [archive, codeArchive] = ouvrir("Ancien");
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + archive + "/archiver").Corps,
            fmt::format(R"({{"id":"{}","statut":"archive"}})", archive) + "\n");
  const Compte exclue = membre("exclue@exemple.fr", "Exa");
  Navigateur navExclue = ConnecterDirectement(exclue.ID);
  // Exa has to join before she can be excluded, since the exclusion only accepts an active member.
  ASSERT_EQ(navExclue.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Statut, 201);
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/exclure", R"({"email":"exclue@exemple.fr"})").Statut, 200);
  // E-mail verified, phone not.
  Navigateur navBea = ConnecterDirectement(Creer("bea@exemple.fr", "Béa", true).ID);
  std::string minuscule = code;
  // The cast to unsigned char is required: std::tolower is undefined for a negative char.
  for (char& c : minuscule) { c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
  // The x delimiter is needed because the message itself contains a parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::string nonVerifie =
      R"x({"code":"membre_non_verifie","error":"action réservée aux membres vérifiés (email et téléphone confirmés)"})x"
      "\n";
  // Béa gets the same 403 for an unknown code and for a good one, so the check of the member comes
  // before the search and tells her nothing about which codes exist. Ana must stay outside until
  // her 201: blanks around the code are trimmed, but its case is not forgiven. Using the code
  // again as a member is a 200 with deja_membre, not an error.
  rejoindre({
           {navAna.get(), "", 400, erreur("code d'invitation ou invitation personnelle requis")},
           {navAna.get(), R"({"code":"  ","invitation":" "})", 400,
            erreur("code d'invitation ou invitation personnelle requis")},
           {&navBea, corpsCode("AUCUNCODE0"), 403, nonVerifie},
           {&navBea, corpsCode(code), 403, nonVerifie},
           {navAna.get(), corpsCode("AUCUNCODE0"), 404, erreur("code d'invitation invalide")},
           {navAna.get(), corpsCode(minuscule), 404, erreur("code d'invitation invalide")},
           {navAna.get(), corpsCode(codeArchive), 409, erreur("cet espace est archivé")},
           {&navExclue, corpsCode(code), 403, erreur("vous avez été exclu de cet espace")},
           {navProf.get(), corpsCode(code), 200, fmt::format(R"({{"deja_membre":true,"espace_id":"{}"}})", id) + "\n"},
           {navAna.get(), R"({"code":" )" + code + R"( "})", 201,
            fmt::format(R"({{"espace_id":"{}","nom":"Salsa jeudi","statut":"actif"}})", id) + "\n"},
           {navAna.get(), corpsCode(code), 200, fmt::format(R"({{"deja_membre":true,"espace_id":"{}"}})", id) + "\n"},
  });
  EXPECT_EQ(statutDe(id, exclue.ID), "exclu");

  // A new code: the old one stops at once, the new one works.
  ReponseHTTP r = navProf->Envoyer("POST", "/v0/espaces/" + id + "/code");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  const std::string nouveau = champ(json::parse(r.Corps), "code_invitation");
  EXPECT_EQ(r.Corps, fmt::format(R"({{"code_invitation":"{}","id":"{}"}})", nouveau, id) + "\n");
  // Someone new is needed here: Ana is already a member, so the new code would give her a 200 and
  // not the 201 that proves a join.
  Navigateur navCyd = ConnecterDirectement(membre("cyd@exemple.fr", "Cyd").ID);
  EXPECT_EQ(navCyd.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Corps,
            erreur("code d'invitation invalide"));
  EXPECT_EQ(navCyd.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(nouveau)).Statut, 201);
  EXPECT_TRUE(navProf->Envoyer("GET", "/v0/espaces/" + id).Corps.find(nouveau) != std::string::npos);
}

TEST_P(EspacesHTTP, CeQueSeulLAnimateurPeutFaireEtCeQuIlNePeutPas) {
  auto [id, code] = ouvrir();
  ASSERT_EQ(navAna->Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Statut, 201);
  // A valid id that matches no invitation: Ana is stopped by her role before it is looked up,
  // while the animator gets as far as the 404.
  const std::string iid = EncoderID(Domaine::InvitationEspace, NouvelUUID());
  struct Cas {
    Navigateur* nav;
    std::string methode, suite, corps;
    int statut;
    std::string message;
  };
  // Ana's bodies are empty on purpose. On /exclure the same empty body gives the animator a 400,
  // so her 403 shows that the role is checked before the body. An unknown address and the
  // animator's own, here in another case, share the answer "membre invalide".
  for (const Cas& c : std::vector<Cas>{
           {navAna.get(), "POST", "/archiver", "", 403, "seul l'animateur peut archiver l'espace"},
           {navAna.get(), "POST", "/exclure", "", 403, "seul l'animateur peut exclure un membre"},
           {navAna.get(), "POST", "/code", "", 403, "seul l'animateur peut régénérer le code"},
           {navAna.get(), "POST", "/invitations", "", 403, "seul l'animateur invite dans son espace"},
           {navAna.get(), "GET", "/invitations", "", 403, "seul l'animateur voit les invitations de son espace"},
           {navAna.get(), "POST", "/invitations/" + iid + "/revoquer", "", 403,
            "seul l'animateur révoque une invitation"},
           {navProf.get(), "POST", "/quitter", "", 400, "l'animateur n'abandonne pas son espace ; il l'archive"},
           {navProf.get(), "POST", "/exclure", "", 400, "email du membre à exclure requis"},
           {navProf.get(), "POST", "/exclure", R"({"email":"  "})", 400, "email du membre à exclure requis"},
           {navProf.get(), "POST", "/exclure", R"({"email":"personne@exemple.fr"})", 400, "membre invalide"},
           {navProf.get(), "POST", "/exclure", R"({"email":"Prof@Exemple.fr"})", 400, "membre invalide"},
           {navProf.get(), "POST", "/invitations/invit_x/revoquer", "", 404, "invitation introuvable"},
           {navProf.get(), "POST", "/invitations/" + iid + "/revoquer", "", 404, "invitation introuvable"},
       }) {
    ReponseHTTP r = c.nav->Envoyer(c.methode, "/v0/espaces/" + id + c.suite, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.methode << c.suite << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.methode << c.suite << c.corps;
  }
  // An account that is not an active member.
  membre("dehors@exemple.fr", "Dan");
  // Dan has an account but never joined, which gives a different message from an address that
  // belongs to nobody.
  EXPECT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/exclure", R"({"email":"dehors@exemple.fr"})").Corps,
            erreur("cette personne n'est pas membre actif"));
  // None of the refusals above touched Ana's membership.
  EXPECT_EQ(statutDe(id, ana.ID), "actif");
  // An archived space is archived again, and its members can still leave.
  for (int i = 0; i < 2; ++i) {
    // The second archiving gives the same answer as the first, so repeating the request is
    // harmless.
    EXPECT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/archiver").Corps,
              fmt::format(R"({{"id":"{}","statut":"archive"}})", id) + "\n");
  }
  EXPECT_EQ(navAna->Envoyer("POST", "/v0/espaces/" + id + "/quitter").Statut, 200);
}

TEST_P(EspacesHTTP, LesInvitationsSEmettentSeListentEtSeRevoquent) {
  auto [id, code] = ouvrir();
  // One line has all three fields, two of them with blanks around. The other has only a first name
  // with a character outside ASCII, which must come back unescaped.
  ReponseHTTP r = navProf->Envoyer(
      "POST", "/v0/espaces/" + id + "/invitations",
      R"({"invitations":[{"nom":" Durand ","prenom":"Léa","email":" Lea@Exemple.fr "},{"prenom":"Invité·e"}]})");
  ASSERT_EQ(r.Statut, 201) << r.Corps;
  // The answer follows the order of the request, so lot[0] is Léa's; the list read back later may
  // not.
  const json::array lot = json::parse(r.Corps).at("invitations").as_array();
  ASSERT_EQ(lot.size(), 2u);
  // Rebuilds the expected object from an invitation as it was issued. Only the state and the
  // user's display name vary; the latter is spliced without quotes, so the caller passes either
  // null or a string with its own quotes.
  const auto vue = [](const json::value& i, std::string_view etat, std::string_view initiale) {
    return fmt::format(R"({{"billet_rembourse_le":null,"email":"{}","emise_le":"{}","etat":"{}","expire_le":"{}",)"
                       R"("id":"{}","jeton":"{}","nom":"{}","prenom":"{}","utilisee_par_initiale":{}}})",
                       champ(i, "email"), champ(i, "emise_le"), etat, champ(i, "expire_le"), champ(i, "id"),
                       champ(i, "jeton"), champ(i, "nom"), champ(i, "prenom"), initiale);
  };
  EXPECT_EQ(r.Corps, "{\"invitations\":[" + vue(lot[0], "emise", "null") + "," + vue(lot[1], "emise", "null") + "]}\n");
  EXPECT_EQ(champ(lot[0], "email"), "Lea@Exemple.fr");  // trimmed, not normalised
  EXPECT_EQ(champ(lot[0], "nom"), "Durand");
  // Exactly thirty days of 24 hours, with no tolerance: both instants are read back from the
  // answer.
  EXPECT_EQ(*LireRFC3339(champ(lot[0], "expire_le")) - *LireRFC3339(champ(lot[0], "emise_le")),
            std::chrono::hours(720));
  EXPECT_TRUE(champ(lot[0], "id").starts_with("invit_"));

  // One batch shares its issue time; both stores list its invitations in identifier order.
  const bool leaDAbord = champ(lot[0], "id") < champ(lot[1], "id");
  // Callers pass Léa's entry first, whatever the identifiers turn out to be; the swap happens
  // here.
  auto liste = [&](const std::string& lea, const std::string& invitee) {
    return "{\"invitations\":[" + (leaDAbord ? lea + "," + invitee : invitee + "," + lea) + "]}\n";
  };
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces/" + id + "/invitations").Corps,
            liste(vue(lot[0], "emise", "null"), vue(lot[1], "emise", "null")));

  // Léa uses hers; the list shows who, by the public initial only.
  Navigateur navLea = ConnecterDirectement(membre("lea@exemple.fr", "Léa").ID);
  ASSERT_EQ(navLea.Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(champ(lot[0], "jeton"))).Statut, 201);
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces/" + id + "/invitations").Corps,
            liste(vue(lot[0], "utilisee", R"("Léa")"), vue(lot[1], "emise", "null")));

  const std::string revoquer = "/v0/espaces/" + id + "/invitations/";
  // A used invitation can no longer be revoked, whereas revoking a revoked one again, just below,
  // repeats the same answer.
  EXPECT_EQ(navProf->Envoyer("POST", revoquer + champ(lot[0], "id") + "/revoquer").Corps,
            erreur("cette invitation a déjà servi — sortir un membre est un autre geste (l'exclusion)"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(navProf->Envoyer("POST", revoquer + champ(lot[1], "id") + "/revoquer").Corps,
              fmt::format(R"({{"etat":"revoquee","id":"{}"}})", champ(lot[1], "id")) + "\n");
  }
  // Another space's invitation is not found through this one.
  auto [autre, codeAutre] = ouvrir("Autre");
  const json::array ailleurs = inviter(autre);
  // The same person runs both spaces, so this refusal comes from the invitation not belonging to
  // the space in the path, not from a lack of rights.
  EXPECT_EQ(navProf->Envoyer("POST", revoquer + champ(ailleurs[0], "id") + "/revoquer").Corps,
            erreur("invitation introuvable"));
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces/" + id + "/invitations").Corps,
            liste(vue(lot[0], "utilisee", R"("Léa")"), vue(lot[1], "revoquee", "null")));

  // An expired invitation reads "expiree" and is then revoked for good.
  const json::array tardive = inviter(autre);
  // One second past the end of the later invitation. The one in ailleurs was issued before it and
  // is past its own end at this instant too.
  arret = *LireRFC3339(champ(tardive[0], "expire_le")) + std::chrono::seconds(1);
  EXPECT_TRUE(navProf->Envoyer("GET", "/v0/espaces/" + autre + "/invitations").Corps.find("\"etat\":\"expiree\"") !=
              std::string::npos);
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + autre + "/invitations/" + champ(tardive[0], "id") + "/revoquer")
                .Statut,
            200);
  // Back to the real time. The state "expiree" comes from the clock and is not stored: ailleurs
  // reads "emise" again below, while the revoked invitation stays "revoquee".
  arret.reset();
  // Between batches the most recent comes first, unlike the identifier order within a single
  // batch.
  EXPECT_EQ(navProf->Envoyer("GET", "/v0/espaces/" + autre + "/invitations").Corps,
            "{\"invitations\":[" + vue(tardive[0], "revoquee", "null") + "," + vue(ailleurs[0], "emise", "null") +
                "]}\n");
}

TEST_P(EspacesHTTP, UneEmissionEstToutOuRienEtBorneeADeuxCentsLignes) {
  auto [id, code] = ouvrir();
  // Builds n lines, of which the last is derniere. With n = 3 the first two are {"nom":"N"} and
  // the third is the one given. The default last line has only an address, which shows that one
  // field is enough.
  auto lignes = [](int n, std::string_view derniere = R"({"email":"x@exemple.fr"})") {
    std::string l = "[";
    for (int i = 0; i < n; ++i) { l += (i ? "," : "") + std::string(i + 1 == n ? derniere : R"({"nom":"N"})"); }
    return l + "]";
  };
  const std::string chemin = "/v0/espaces/" + id + "/invitations";
  const std::string requise = erreur("au moins une invitation (nom, prénom ou email) est requise");
  struct Cas {
    std::string corps;
    std::string reponse;
  };
  // An entry that is not an object counts for nothing, so [1] is answered like an empty list. 201
  // lines is one over the limit. In the last case two good lines come before the blank one, and
  // the whole batch must fall with it.
  for (const Cas& c : std::vector<Cas>{
           {"", requise},
           {"{}", requise},
           {R"({"invitations":[]})", requise},
           {R"({"invitations":[1]})", requise},
           {R"({"invitations":)" + lignes(201) + "}",
            erreur("200 invitations au maximum par envoi — découpe ta liste")},
           {R"({"invitations":)" + lignes(3, R"({"nom":" ","prenom":"","email":"\t"})") + "}",
            erreur("une ligne d'invitation est vide (ni nom, ni prénom, ni email)")},
       }) {
    ReponseHTTP r = navProf->Envoyer("POST", chemin, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps.substr(0, 80);
    EXPECT_EQ(r.Corps, c.reponse) << c.corps.substr(0, 80);
  }
  // Empty, so the two good lines of the last refused batch were not kept.
  EXPECT_EQ(navProf->Envoyer("GET", chemin).Corps, "{\"invitations\":[]}\n");
  // The limit itself is accepted.
  EXPECT_EQ(inviter(id, lignes(200)).size(), 200u);
  // An archived space invites nobody more, and still lists its invitations.
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/archiver").Statut, 200);
  // The empty body would earn the "au moins une invitation" message in an active space. Getting
  // the archive message instead shows that the state of the space is checked before the body.
  for (const char* corps : {R"({"invitations":[{"nom":"N"}]})", ""}) {
    EXPECT_EQ(navProf->Envoyer("POST", chemin, corps).Corps, erreur("un espace archivé n'invite plus personne"));
  }
  ReponseHTTP liste = navProf->Envoyer("GET", chemin);
  EXPECT_EQ(liste.Statut, 200);
  EXPECT_EQ(json::parse(liste.Corps).at("invitations").as_array().size(), 200u);
}

// Each step of the join by personal invitation, in the order the route checks them.
TEST_P(EspacesHTTP, RejoindreParInvitationSuitLEtatDeLInvitationPuisCeluiDeLEspace) {
  auto [id, code] = ouvrir();
  auto [archive, codeArchive] = ouvrir("Ancien");
  // Each has its part: the first is presented by several people and used by Béa, the second is
  // shown by Béa once she is a member, the third serves the expiry, and the fourth is revoked
  // before anyone tries it.
  const json::array lot = inviter(id, R"([{"prenom":"a"},{"prenom":"b"},{"prenom":"c"},{"prenom":"d"}])");
  // Issued before the archiving, because an archived space refuses to issue any.
  const json::array dansArchive = inviter(archive);
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + archive + "/archiver").Statut, 200);
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/invitations/" + champ(lot[3], "id") + "/revoquer").Statut,
            200);
  const Compte exclue = membre("exclue@exemple.fr", "Exa");
  Navigateur navExclue = ConnecterDirectement(exclue.ID);
  ASSERT_EQ(navExclue.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Statut, 201);
  ASSERT_EQ(navProf->Envoyer("POST", "/v0/espaces/" + id + "/exclure", R"({"email":"exclue@exemple.fr"})").Statut, 200);
  // E-mail verified, phone not: the token alone admits.
  const Compte bea = Creer("bea@exemple.fr", "Béa", true);
  Navigateur navBea = ConnecterDirectement(bea.ID);
  const std::string deja = fmt::format(R"({{"deja_membre":true,"espace_id":"{}"}})", id) + "\n";
  const std::string rejoint = fmt::format(R"({{"espace_id":"{}","nom":"Salsa jeudi","statut":"actif"}})", id) + "\n";
  const std::string jeton0 = champ(lot[0], "jeton");
  // A revoked token is answered exactly like one that never existed. Exa and the animator present
  // the first token before Béa does, and her 201 proves that neither of them used it up. Ana then
  // finds it spent. Béa's last row, as a member, must leave the second invitation unused.
  rejoindre({
           {&navBea, corpsJeton(std::string(32, 'a')), 404, erreur("invitation inconnue")},
           {&navBea, corpsJeton(champ(lot[3], "jeton")), 404, erreur("invitation inconnue")},
           {&navBea, corpsJeton(champ(dansArchive[0], "jeton")), 409, erreur("cet espace est archivé")},
           {&navExclue, corpsJeton(jeton0), 403, erreur("vous avez été exclu de cet espace")},
           {navProf.get(), corpsJeton(jeton0), 200, deja},
           // The code is ignored when a token is given.
           {&navBea, R"({"code":"AUCUNCODE0","invitation":"  )" + jeton0 + R"( "})", 201, rejoint},
           {navAna.get(), corpsJeton(jeton0), 409, erreur("cette invitation a déjà servi")},
           {&navBea, corpsJeton(champ(lot[1], "jeton")), 200, deja},
  });
  // Neither the excluded caller nor the member already there consumed an invitation.
  EXPECT_EQ(statutDe(id, exclue.ID), "exclu");
  // Checked in the store, since the answer with deja_membre doesn't tell whether the invitation
  // was consumed.
  EXPECT_EQ(depot->InvitationParJeton(ctx, champ(lot[1], "jeton")).value()->Etat, "emise");

  // Still good at the very instant of its expiry, expired just after.
  const canal::Instant expire = *LireRFC3339(champ(lot[2], "expire_le"));
  // The late attempt has to come first: the join at the exact instant uses the invitation up. Its
  // success also shows that the refusal for expiry left the invitation intact.
  arret = expire + std::chrono::microseconds(1);
  EXPECT_EQ(navAna->Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(champ(lot[2], "jeton"))).Corps,
            erreur("cette invitation a expiré — demande un nouveau lien"));
  arret = expire;
  EXPECT_EQ(navAna->Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(champ(lot[2], "jeton"))).Corps, rejoint);
}

TEST_P(EspacesHTTP, DeuxAdhesionsSimultaneesParUnJetonNEnFontQuUne) {
  auto [id, code] = ouvrir();
  // One race proves little, so it is run four times, each with a new token and two new members.
  for (int tour = 0; tour < 4; ++tour) {
    const std::string jeton = champ(inviter(id)[0], "jeton");
    Navigateur n1 = ConnecterDirectement(membre(fmt::format("u{}@exemple.fr", tour), "U").ID);
    Navigateur n2 = ConnecterDirectement(membre(fmt::format("v{}@exemple.fr", tour), "V").ID);
    // Neither thread goes on until both have arrived, so the two requests leave as close together
    // as possible.
    std::latch depart(2);
    // Each thread writes its own answer, and the test reads them only after both joins, so no lock
    // is needed.
    ReponseHTTP r1, r2;
    std::thread t1([&] {
      depart.arrive_and_wait();
      r1 = n1.Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(jeton));
    });
    std::thread t2([&] {
      depart.arrive_and_wait();
      r2 = n2.Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(jeton));
    });
    t1.join();
    t2.join();
    std::vector<int> statuts{r1.Statut, r2.Statut};
    // Either thread may win; sorting makes the pair the same in both cases.
    std::sort(statuts.begin(), statuts.end());
    EXPECT_EQ(statuts, (std::vector<int>{201, 409}));
    // Picks the loser's answer, whichever thread it was.
    EXPECT_EQ((r1.Statut == 409 ? r1 : r2).Corps, erreur("cette invitation a déjà servi"));
  }
  ReponseHTTP m = navProf->Envoyer("GET", "/v0/espaces/" + id + "/membres");
  // Four rounds with one winner each, plus the animator, make five. A second admission on the same
  // token would show here even if the statuses looked right.
  EXPECT_EQ(json::parse(m.Corps).at("membres").as_array().size(), 5u);  // the animator and one per token
}

// A revocation and a join racing for one invitation: it ends in one state, and both answers say which.
TEST_P(EspacesHTTP, UneRevocationEtUneAdhesionSimultaneesSAccordentSurLIssue) {
  auto [id, code] = ouvrir();
  // Each round takes a fresh invitation and a fresh member, since both are spent by the race
  // whatever its outcome.
  for (int tour = 0; tour < 6; ++tour) {
    const json::value invitation = inviter(id)[0];
    Navigateur nav = ConnecterDirectement(membre(fmt::format("r{}@exemple.fr", tour), "R").ID);
    std::latch depart(2);
    ReponseHTTP revocation, jonction;
    std::thread t1([&] {
      depart.arrive_and_wait();
      revocation =
          navProf->Envoyer("POST", "/v0/espaces/" + id + "/invitations/" + champ(invitation, "id") + "/revoquer");
    });
    std::thread t2([&] {
      depart.arrive_and_wait();
      jonction = nav.Envoyer("POST", "/v0/espaces/rejoindre", corpsJeton(champ(invitation, "jeton")));
    });
    t1.join();
    t2.join();
    // The stored state settles who won, and the two answers are then judged against it. Both 200
    // and 201 together, or two refusals, would fail in either branch.
    const std::string etat = depot->InvitationParJeton(ctx, champ(invitation, "jeton")).value()->Etat;
    if (etat == "utilisee") {
      EXPECT_EQ(jonction.Statut, 201) << jonction.Corps;
      EXPECT_EQ(revocation.Statut, 409) << revocation.Corps;
    } else {
      EXPECT_EQ(etat, "revoquee");
      EXPECT_EQ(revocation.Statut, 200) << revocation.Corps;
      // A join that finds the invitation already revoked gets the 404 of an unknown token; one
      // that loses later may get a 409. Both are refusals, and the test accepts either.
      EXPECT_TRUE(jonction.Statut == 404 || jonction.Statut == 409) << jonction.Corps;
    }
  }
}

// An exclusion and the member's rejoin (or departure), released together, each started first in
// turn: whatever the interleaving, the member ends excluded and cannot get back in.
TEST_P(EspacesHTTP, UneExclusionTientQuandLeMembreRevientOuPartAuMemeMoment) {
  auto [id, code] = ouvrir();
  for (int tour = 0; tour < 8; ++tour) {
    const std::string email = fmt::format("m{}@exemple.fr", tour);
    Navigateur nav = ConnecterDirectement(membre(email, "M").ID);
    ASSERT_EQ(nav.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Statut, 201);
    // Rounds 0, 1, 4 and 5 race a return, rounds 2, 3, 6 and 7 a departure. With the parity used
    // below to pick the first thread, the eight rounds cover each of the four combinations twice.
    const bool revient = tour % 4 < 2;
    // The member must be out before the race, or the rejoin would only answer that she is already
    // there.
    if (revient) { ASSERT_EQ(nav.Envoyer("POST", "/v0/espaces/" + id + "/quitter").Statut, 200); }
    std::latch depart(2);
    ReponseHTTP exclusion, geste;
    auto exclure = [&] {
      depart.arrive_and_wait();
      exclusion = navProf->Envoyer("POST", "/v0/espaces/" + id + "/exclure", R"({"email":")" + email + R"("})");
    };
    auto agir = [&] {
      depart.arrive_and_wait();
      geste = revient ? nav.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code))
                      : nav.Envoyer("POST", "/v0/espaces/" + id + "/quitter");
    };
    // The two lambdas have different types, so the conditional needs std::function to give both
    // branches a common one. They capture the locals by reference, which is valid because both
    // threads are joined before the round ends.
    std::thread premier(tour % 2 == 0 ? std::function<void()>(exclure) : std::function<void()>(agir));
    std::thread second(tour % 2 == 0 ? std::function<void()>(agir) : std::function<void()>(exclure));
    premier.join();
    second.join();
    // The exclusion finds the member active (200) or already gone (404); the other gesture lands
    // before it or is refused.
    EXPECT_TRUE(exclusion.Statut == 200 || exclusion.Statut == 404) << exclusion.Corps;
    if (revient) {
      // 201 when the return lands before the exclusion, 403 when it comes after.
      EXPECT_TRUE(geste.Statut == 201 || geste.Statut == 403) << geste.Corps;
    } else {
      // 200 when the departure lands first; after the exclusion the gate answers 404, as it does
      // for anyone outside.
      EXPECT_TRUE(geste.Statut == 200 || geste.Statut == 404) << geste.Corps;
    }
    // With a 404 there was no active member to exclude, so the final state is only checked after a
    // 200. From then on neither the code nor the space itself may open to that member, even if the
    // other gesture had succeeded just before.
    if (exclusion.Statut == 200) {
      EXPECT_EQ(statutDe(id, depot->CompteParEmail(ctx, email).value()->ID), "exclu") << "tour " << tour;
      EXPECT_EQ(nav.Envoyer("POST", "/v0/espaces/rejoindre", corpsCode(code)).Corps,
                erreur("vous avez été exclu de cet espace"));
      EXPECT_EQ(nav.Envoyer("GET", "/v0/espaces/" + id).Corps, erreur("espace introuvable"));
    }
  }
}

// The route table mounts the twelve routes in their order, then the circle feed.
TEST_P(EspacesHTTP, LaTableDesRoutesMonteLesDouzeRoutesDesEspaces) {
  // A separate server that is never started: the test only reads the patterns registered in the
  // table and sends no request.
  Serveur serveur;
  serveur.poserDepot(*depot);
  plateforme::Routeur table;
  routes(serveur, table);
  std::vector<std::string> espaces;
  for (const std::string& m : table.Motifs()) {
    // A pattern is a method, a space and a path. The leading blank in the search ties the match to
    // the start of the path.
    if (m.find(" /v0/espaces") != std::string::npos) { espaces.push_back(m); }
  }
  // Comparing whole vectors checks the order as well as the content, so a route added, removed or
  // moved under /v0/espaces must be reflected here.
  EXPECT_EQ(espaces, (std::vector<std::string>{
                         "POST /v0/espaces", "GET /v0/espaces", "POST /v0/espaces/rejoindre", "GET /v0/espaces/{id}",
                         "GET /v0/espaces/{id}/membres", "POST /v0/espaces/{id}/quitter",
                         "POST /v0/espaces/{id}/archiver", "POST /v0/espaces/{id}/exclure",
                         "POST /v0/espaces/{id}/code", "POST /v0/espaces/{id}/invitations",
                         "GET /v0/espaces/{id}/invitations", "POST /v0/espaces/{id}/invitations/{iid}/revoquer",
                         "GET /v0/espaces/{id}/annonces"}));
}

// Runs each test above once per store, in memory and on PostgreSQL, with the same expected
// answers. The store's name becomes the suffix of the test name, so it must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Racines, EspacesHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
