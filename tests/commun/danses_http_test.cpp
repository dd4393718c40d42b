// The dance vocabulary's routes through the whole route table over real sockets, on both roots:
// the exact answers, every refusal, the harvest with and without its switch, and the gallery
// following the aliases decided here.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/commun/danses.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/json.hpp"
#include "tests/commun/administration_http.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// An administrator's browser posts the decisions, and each test reads their effect back through
// the administrators' view, the public routes, the gallery or the store itself. The harvest switch
// goes into the server's settings before the routes are registered, so it is chosen by fixture
// class and cannot change within a test. Bodies are compared as text, which fixes the order of
// keys as well as the values. Both roots run the same tests, with SurPg marking where their
// answers differ.
class DansesHTTP : public soutien::AdministrationHTTP {
 protected:
  // Reached from SetUp and not from a constructor, so the call to moisson() finds the override of
  // a derived fixture.
  void avantDemarrage() override { s.moissonDanses = moisson(); }
  virtual bool moisson() const { return false; }
  ReponseHTTP poster(const std::string& chemin, const std::string& corps) {
    return navAdmin->Envoyer("POST", "/v0/admin/danses/" + chemin, corps);
  }
  // A new browser for each call carries no session, which shows that these routes need none.
  ReponseHTTP public_(const std::string& chemin) { return NouveauNavigateur().Envoyer("GET", chemin); }
  json::object admin_() { return json::parse(navAdmin->Envoyer("GET", "/v0/admin/danses").Corps).as_object(); }
  // The administrators' view of one key, empty when the key has no row.
  std::string vueAdmin(const std::string& cle) {
    // Kept in a local because the loop walks inside it; a temporary would be gone before the first
    // element was read.
    const json::object vue = admin_();
    for (const json::value& d : vue.at("danses").as_array()) {
      if (d.at("cle") == cle.c_str()) { return json::serialize(d); }
    }
    return {};
  }
  std::int64_t version() { return json::parse(public_("/v0/danses/version").Corps).at("version").as_int64(); }
};

TEST_P(DansesHTTP, LaListePubliqueEtSaVersionSeLisentSansConnexion) {
  // Key and family of the seventeen seed dances, in key order.
  const std::vector<std::pair<std::string, std::string>> amorce{
      {"bachata", ""}, {"bachata dominicaine", "bachata"}, {"bachata moderne", "bachata"},
      {"bachata sensuelle", "bachata"}, {"kizomba", ""}, {"konpa", ""}, {"mambo", ""}, {"merengue", ""},
      {"salsa", ""}, {"salsa cubaine", "salsa"}, {"salsa portoricaine", "salsa"}, {"semba", ""},
      {"son cubain", ""}, {"tango", ""}, {"urban kiz", "kizomba"}, {"west coast swing", ""}, {"zouk", ""}};
  std::string danses;
  for (const auto& [cle, famille] : amorce) {
    // In the seed the label is the key itself, so one string fills both. The family is either a
    // bare null or a quoted key: urban kiz gives "famille":"kizomba", kizomba gives
    // "famille":null.
    danses += fmt::format(R"({}{{"alias_de":null,"cle":"{}","famille":{},"libelle":"{}","statut":"promue"}})",
                          danses.empty() ? "" : ",", cle, famille.empty() ? "null" : "\"" + famille + "\"", cle);
  }
  // Read from the store because on PostgreSQL the value depends on when the seed was written. Only
  // memory has a fixed one, zero.
  const std::int64_t v = depot->VersionDanses(ctx).value();
  if (!SurPg()) { EXPECT_EQ(v, 0); }
  ReponseHTTP r = public_("/v0/danses");
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, fmt::format(R"({{"danses":[{}],"version":{}}})", danses, v) + "\n");
  ReponseHTTP n = public_("/v0/danses/version");
  EXPECT_EQ(n.Statut, 200);
  EXPECT_EQ(n.Corps, fmt::format(R"({{"version":{}}})", v) + "\n");
}

TEST_P(DansesHTTP, SeulUnAdministrateurVoitEtDecide) {
  const Compte ana = Creer("ana@exemple.fr", "Ana", true);
  Navigateur membre = ConnecterDirectement(ana.ID), anonyme = NouveauNavigateur();
  const std::vector<std::pair<std::string, std::string>> routes{
      {"GET", "/v0/admin/danses"},
      {"POST", "/v0/admin/danses/promouvoir"},
      {"POST", "/v0/admin/danses/rattacher-alias"},
      {"POST", "/v0/admin/danses/ecarter"}};
  for (const auto& [methode, chemin] : routes) {
    // Carries the fields of all three decisions, so a refusal comes from the guard and not from a
    // missing field.
    const std::string corps = R"({"valeur":"lambada","de":"salsa","motif":"non"})";
    ReponseHTTP r = membre.Envoyer(methode, chemin, corps);
    EXPECT_EQ(r.Statut, 403) << chemin;
    EXPECT_EQ(r.Corps, erreur("accès réservé à l'administration")) << chemin;
    EXPECT_EQ(anonyme.Envoyer(methode, chemin, corps).Corps, erreur("non connecté")) << chemin;
  }
  // The refused posts must not have acted before answering: lambada has no row, and salsa has not
  // been rejected.
  EXPECT_EQ(vueAdmin("lambada"), "");
  EXPECT_TRUE(admin_().at("ecartees").as_array().empty());
}

TEST_P(DansesHTTP, PromouvoirGardeLeLibelleTapeEtRefuseSansValeur) {
  struct Cas {
    std::string corps;
    int statut;
    std::string reponse;
  };
  // The first two rows build on each other. "  Bachata Fusión  " gives the key "bachata fusion",
  // without accent, and, as no label is sent, the trimmed lower-case text as label. The second
  // promotes the same key with a label, whose capitals are kept. The others lack a usable value,
  // whether through broken JSON, a wrong type or blanks, and share one answer.
  const std::vector<Cas> cas{
      {R"({"valeur":"  Bachata Fusión  "})", 201,
       R"({"cle":"bachata fusion","libelle":"bachata fusión","statut":"promue"})""\n"},
      {R"({"valeur":"Bachata Fusión","libelle":" Bachata Fusión ","famille":"Bachata"})", 201,
       R"({"cle":"bachata fusion","libelle":"Bachata Fusión","statut":"promue"})""\n"},
      {"", 400, erreur("valeur requise")},
      {"{", 400, erreur("valeur requise")},
      {"[]", 400, erreur("valeur requise")},
      {R"({"valeur":" \t "})", 400, erreur("valeur requise")},
      {R"({"valeur":7})", 400, erreur("valeur requise")},
      {R"({"libelle":"Lambada"})", 400, erreur("valeur requise")},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = poster("promouvoir", c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, c.reponse) << c.corps;
  }
  // The family was sent as "Bachata" and is stored as the key "bachata".
  EXPECT_EQ(
      vueAdmin("bachata fusion"),
      R"({"alias_de":null,"cle":"bachata fusion","famille":"bachata","libelle":"Bachata Fusión","statut":"promue"})");
  // Promoted again without a family: the family goes.
  ASSERT_EQ(poster("promouvoir", R"({"valeur":"bachata fusion"})").Statut, 201);
  // The label is replaced too: without one in the request it comes from the value again, and the
  // earlier "Bachata Fusión" is gone.
  EXPECT_EQ(vueAdmin("bachata fusion"),
            R"({"alias_de":null,"cle":"bachata fusion","famille":null,"libelle":"bachata fusion","statut":"promue"})");

  ReponseHTTP inconnue = poster("promouvoir", R"({"valeur":"lambada","famille":"pas une danse"})");
  EXPECT_EQ(inconnue.Statut, 500);
  EXPECT_EQ(inconnue.Corps, erreur("promotion impossible"));
  // The failed promotion must leave no row without its family.
  EXPECT_EQ(vueAdmin("lambada"), "");
}

TEST_P(DansesHTTP, LaVersionSuitLesPromotionsEtLesAliasPasLesEcarts) {
  const std::int64_t depart = version();
  // Floored because the version is in whole seconds; an unrounded time could be later than the
  // version of a change made just after it.
  const auto avant = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  ASSERT_EQ(poster("promouvoir", R"({"valeur":"lambada"})").Statut, 201);
  const std::int64_t promue = version();
  EXPECT_GE(promue, avant.count());
  EXPECT_GT(promue, depart);
  ASSERT_EQ(poster("ecarter", R"({"valeur":"lambada","motif":"rare"})").Statut, 201);
  // A rejection does not alter the public list, so a client that caches by version has nothing to
  // fetch again.
  EXPECT_EQ(version(), promue);
  // The version moves in steps of one second, so an alias written within the same second as the
  // promotion could leave it unchanged. A pause of 1.1 s puts the two in different seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"lambadá","de":"lambada"})").Statut, 400);  // same key
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"lambadinha","de":"lambada"})").Statut, 201);
  EXPECT_GT(version(), promue);
}

TEST_P(DansesHTTP, UnAliasPointeUneDansePromueDifferenteDeLui) {
  // The key folds case and joins the double space, while the label keeps the inner spaces: "
  // Bachata  Sensual " gives the key "bachata sensual" and the label "bachata  sensual". The
  // target is folded to its key as well.
  ReponseHTTP r = poster("rattacher-alias", R"({"valeur":" Bachata  Sensual ","de":"Bachata Sensuelle"})");
  EXPECT_EQ(r.Statut, 201);
  EXPECT_EQ(r.Corps, R"({"alias_de":"bachata sensuelle","cle":"bachata sensual","statut":"alias"})""\n");
  EXPECT_EQ(
      vueAdmin("bachata sensual"),
      R"({"alias_de":"bachata sensuelle","cle":"bachata sensual","famille":null,"libelle":"bachata  sensual","statut":"alias"})");
  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  // The values are compared as keys, so "bachatá  sensuelle" is still the dance itself and gets
  // the 400. The 404 rows cover a target that is already an alias, created just above, and one
  // with no row.
  const std::vector<Cas> cas{
      {"", 400, "valeur et de (la danse promue) requis"},
      {R"({"valeur":"x"})", 400, "valeur et de (la danse promue) requis"},
      {R"({"valeur":" ","de":"salsa"})", 400, "valeur et de (la danse promue) requis"},
      {R"({"valeur":"Bachata Sensuelle","de":"bachata sensuelle"})", 400, "une danse n'est pas son propre alias"},
      {R"({"valeur":"bachatá  sensuelle","de":"bachata sensuelle"})", 400, "une danse n'est pas son propre alias"},
      {R"({"valeur":"sensu","de":"bachata sensual"})", 404, "la danse cible n'est pas au vocabulaire promu"},
      {R"({"valeur":"sensu","de":"pas une danse"})", 404, "la danse cible n'est pas au vocabulaire promu"},
  };
  for (const Cas& c : cas) {
    ReponseHTTP e = poster("rattacher-alias", c.corps);
    EXPECT_EQ(e.Statut, c.statut) << c.corps;
    EXPECT_EQ(e.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_EQ(vueAdmin("sensu"), "");
  // A seed dance with a family made an alias: PostgreSQL keeps the family, memory drops it.
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"bachata moderne","de":"bachata"})").Statut, 201);
  EXPECT_EQ(
      vueAdmin("bachata moderne"),
      fmt::format(
          R"({{"alias_de":"bachata","cle":"bachata moderne","famille":{},"libelle":"bachata moderne","statut":"alias"}})",
          SurPg() ? R"("bachata")" : "null"));
  // The public list carries aliases too.
  EXPECT_EQ(json::parse(public_("/v0/danses").Corps).at("danses").as_array().size(), 18u);
}

TEST_P(DansesHTTP, UnEcartDemandeUnMotifEtLaisseLaDanseAuVocabulaire) {
  // A reason made only of spaces counts as missing.
  for (const std::string corps : {"", R"({"valeur":"salsa"})", R"({"valeur":"salsa","motif":"  "})",
                                  R"({"motif":"doublon"})"}) {
    ReponseHTTP e = poster("ecarter", corps);
    EXPECT_EQ(e.Statut, 400) << corps;
    EXPECT_EQ(e.Corps, erreur("valeur et motif requis — un écart sans raison est un oubli qui s'ignore")) << corps;
  }
  ReponseHTTP r = poster("ecarter", R"({"valeur":" Salsa ","motif":" doublon "})");
  EXPECT_EQ(r.Statut, 201);
  EXPECT_EQ(r.Corps, R"({"cle":"salsa","statut":"ecartee"})""\n");
  // The store supplies the date, which the test cannot know in advance; everything else in the
  // entry is written out by hand.
  const auto ecartees = depot->ToutesLesDanses(ctx).value().Ecartees;
  ASSERT_EQ(ecartees.size(), 1u);
  // The value is folded to its key and the reason is trimmed, while the address keeps the capitals
  // of the account.
  EXPECT_EQ(json::serialize(admin_().at("ecartees")),
            fmt::format(R"([{{"cle":"salsa","le":"{}","motif":"doublon","par":"Admin@Exemple.fr"}}])",
                        TempsRFC3339(ecartees[0].Le)));
  // Rejecting a dance already in the vocabulary adds an entry beside it; the row stays promoted
  // and public.
  EXPECT_EQ(vueAdmin("salsa"), R"({"alias_de":null,"cle":"salsa","famille":null,"libelle":"salsa","statut":"promue"})");
  EXPECT_NE(public_("/v0/danses").Corps.find(R"("cle":"salsa",)"), std::string::npos);
  // A later decision clears the rejection.
  ASSERT_EQ(poster("promouvoir", R"({"valeur":"salsa"})").Statut, 201);
  EXPECT_TRUE(admin_().at("ecartees").as_array().empty());
}

TEST_P(DansesHTTP, SansLeDrapeauLaMoissonNExistePas) {
  ReponseHTTP moisson = navAdmin->Envoyer("GET", "/v0/admin/danses/moisson");
  ReponseHTTP inconnue = navAdmin->Envoyer("GET", "/v0/admin/danses/inconnue");
  EXPECT_EQ(moisson.Statut, 404);
  // The same body as for a made-up path. The administrator asks, so the 404 cannot come from a
  // lack of rights.
  EXPECT_EQ(moisson.Corps, inconnue.Corps);
}

// The gallery groups and filters by canonical key, whichever store: the aliases decided through
// these routes reach it at once, one hop only.
TEST_P(DansesHTTP, LaGalerieSuitLesAliasDecidesIci) {
  const Compte ana = Creer("ana@exemple.fr");
  Navigateur nav = ConnecterDirectement(ana.ID);
  // The first two spellings share the key "bachata sensual"; the other three dances have keys of
  // their own. The title repeats the dance, so the results show which videos matched.
  for (const std::string danse : {"bachata sensual", "bachatá sensual", "bachata sensuelle", "kiz", "kizz"}) {
    ASSERT_TRUE(depot->CreerVideo(ctx, {.CompteID = ana.ID, .Titre = danse, .Source = "fichier", .Danse = danse}));
  }
  auto paquets = [&] {
    std::vector<std::string> lus;
    const json::value reponse = json::parse(nav.Envoyer("GET", "/v0/videos/regroupements?par=danse").Corps);
    for (const json::value& p : reponse.at("paquets").as_array()) {
      lus.push_back(json::serialize(p));
    }
    return lus;
  };
  auto titres = [&](const std::string& danse) {
    std::vector<std::string> lus;
    const json::value page = json::parse(nav.Envoyer("GET", "/v0/videos?danse=" + danse).Corps);
    for (const json::value& v : page.at("videos").as_array()) {
      lus.emplace_back(v.at("titre").as_string());
    }
    // Sorted because only the set of videos matters here, not the order of the page.
    std::sort(lus.begin(), lus.end());
    return lus;
  };
  // Before any decision the two spellings are already found together through their common key, so
  // the third video found later is the effect of the alias.
  ASSERT_EQ(titres("bachata%20sensual"), (std::vector<std::string>{"bachata sensual", "bachatá sensual"}));

  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"bachata sensual","de":"bachata sensuelle"})").Statut, 201);
  // kizz has no row yet, and an alias needs a promoted target, so it is promoted before kiz can
  // point to it.
  ASSERT_EQ(poster("promouvoir", R"({"valeur":"kizz","libelle":"Kizz"})").Statut, 201);
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"kiz","de":"kizz"})").Statut, 201);
  // In byte order, to match the sort in titres: "sensual" precedes "sensuelle", and the accented á
  // comes after plain letters.
  const std::vector<std::string> trois{"bachata sensual", "bachata sensuelle", "bachatá sensual"};
  EXPECT_EQ(titres("bachata%20sensual"), trois);
  // The filter folds what it is given: capitals and the alias name lead to the same three videos.
  EXPECT_EQ(titres("Bachata%20Sensuelle"), trois);
  EXPECT_EQ(titres("kizz"), (std::vector<std::string>{"kiz", "kizz"}));
  // Two spellings of the alias and one video of the dance itself make 3. The packet without a
  // dance is listed even when it holds nothing.
  EXPECT_EQ(paquets(), (std::vector<std::string>{R"({"cle":"bachata sensuelle","libelle":"bachata sensuelle","nb":3})",
                                                 R"({"cle":"kizz","libelle":"Kizz","nb":2})",
                                                 R"({"cle":null,"libelle":"sans danse indiquée","nb":0})"}));

  // kizz becomes an alias itself: kiz still resolves to kizz, which no longer has a promoted label.
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"kizz","de":"kizomba"})").Statut, 201);
  // One hop each: the kiz video goes to kizz and stops there, while the kizz video goes to
  // kizomba. Following the chain to its end would put both under kizomba.
  EXPECT_EQ(titres("kiz"), std::vector<std::string>{"kiz"});
  EXPECT_EQ(titres("kizomba"), std::vector<std::string>{"kizz"});
  // With no promoted label for kizz, the packet shows the text typed on its video, "kiz". At equal
  // counts it comes before kizomba, which fits the order of the labels and not that of the keys.
  EXPECT_EQ(paquets(), (std::vector<std::string>{R"({"cle":"bachata sensuelle","libelle":"bachata sensuelle","nb":3})",
                                                 R"({"cle":"kizz","libelle":"kiz","nb":1})",
                                                 R"({"cle":"kizomba","libelle":"kizomba","nb":1})",
                                                 R"({"cle":null,"libelle":"sans danse indiquée","nb":0})"}));
}

// The harvest switched on, as VELKOR_MOISSON_DANSES=1 does.
class MoissonHTTP : public DansesHTTP {
 protected:
  // Called while the server is being set up, so the harvest route exists from the start of each
  // test of this fixture.
  bool moisson() const override { return true; }
};

TEST_P(MoissonHTTP, LesNomsTapesParTroisComptesSontProposesJusquALaDecision) {
  ReponseHTTP vide = navAdmin->Envoyer("GET", "/v0/admin/danses/moisson");
  EXPECT_EQ(vide.Statut, 200);
  EXPECT_EQ(vide.Corps, R"({"candidates":[],"seuil":3})""\n");
  // Switching the harvest on does not open it: an ordinary account is still refused.
  EXPECT_EQ(ConnecterDirectement(Creer("ana@exemple.fr").ID).Envoyer("GET", "/v0/admin/danses/moisson").Corps,
            erreur("accès réservé à l'administration"));

  std::string mois;
  auto video = [&](const std::string& compte, const std::string& danse) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "t", .Source = "fichier", .Danse = danse});
    ASSERT_TRUE(v);
    // Keeps the month of the first video, the first seven characters of its time:
    // 2026-12-05T10:00:00Z gives 2026-12.
    if (mois.empty()) { mois = TempsRFC3339(v->CreeLe).substr(0, 7); }
  };
  std::vector<std::string> comptes;
  // Three accounts, exactly the threshold, so one account fewer on a name keeps it off the list.
  for (const char* email : {"a@exemple.fr", "b@exemple.fr", "c@exemple.fr"}) { comptes.push_back(Creer(email).ID); }
  // lambada by two accounts and lambadá by one; forro and forró by all three; kizombá and tango
  // are seed keys; zouk love by two.
  video(comptes[0], "lambada");
  video(comptes[1], "lambada");
  video(comptes[2], "lambadá");
  // Each account types both spellings of forro, six videos in all, yet the expected count is 3:
  // accounts are counted, not videos.
  for (const std::string& c : comptes) {
    video(c, "forro");
    video(c, "forró");
    video(c, "kizombá");
    video(c, "tango");
  }
  video(comptes[0], "zouk love");
  video(comptes[1], "zouk love");
  auto candidates = [&] { return navAdmin->Envoyer("GET", "/v0/admin/danses/moisson").Corps; };
  // Neither spelling of lambada reaches three accounts alone; they do once grouped by key, 2 + 1.
  // The spelling shown is the one used by two accounts. The seed keys are left out although three
  // accounts typed them, and zouk love stops at two.
  EXPECT_EQ(candidates(),
            fmt::format(R"({{"candidates":[{{"cle":"forro","graphie":"forro","nb_comptes":3,"premier_mois":"{0}"}},)"
                        R"({{"cle":"lambada","graphie":"lambada","nb_comptes":3,"premier_mois":"{0}"}}],"seuil":3}})",
                        mois) +
                "\n");
  ASSERT_EQ(poster("ecarter", R"({"valeur":"lambada","motif":"rare"})").Statut, 201);
  // Sent with its accent, the alias still covers both spellings, because the decision is recorded
  // under the key forro.
  ASSERT_EQ(poster("rattacher-alias", R"({"valeur":"forró","de":"zouk"})").Statut, 201);
  EXPECT_EQ(candidates(), R"({"candidates":[],"seuil":3})""\n");
  // A promoted key is known as well.
  video(comptes[2], "zouk love");
  // Shows that the third account did bring zouk love onto the list; without this step the empty
  // list after the promotion would prove nothing.
  EXPECT_NE(candidates(), R"({"candidates":[],"seuil":3})""\n");
  ASSERT_EQ(poster("promouvoir", R"({"valeur":"zouk love"})").Statut, 201);
  EXPECT_EQ(candidates(), R"({"candidates":[],"seuil":3})""\n");
}

INSTANTIATE_TEST_SUITE_P(Racines, DansesHTTP,
                         soutien::RacinesAdministration(),
                         [](const auto& i) { return i.param.nom; });
// Tests declared with TEST_P belong to their own fixture and are not inherited, so this runs only
// the harvest test and does not repeat those of DansesHTTP.
INSTANTIATE_TEST_SUITE_P(Racines, MoissonHTTP,
                         soutien::RacinesAdministration(),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
