// The teachers notebook over real sockets, through the real router and guards, on both roots: the
// exact answers, the names found again, the merge proposal, the links, and concurrent creations.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/serveur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// Requests go through a running server whose routes are registered here, and the answers are
// compared as exact text, then often checked against the store itself. The helpers create a
// teacher, turn its public identifier back into the store's UUID, and rebuild the JSON expected
// for it. Calls made without a token act on Ana's notebook; Béa's token is passed to show that the
// two stay apart. Two tests send directly through the server object, one without a session and one
// from several threads.
class ProfsHTTP : public soutien::DeuxComptesHTTP {
 protected:
  // All three groups are registered because the route test below calls the other notebooks and the
  // sheet too; without them those paths would have no handler.
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesProfs(m, serveur);
    enregistrerRoutesCarnetsPerso(m, serveur);
    enregistrerRoutesQualification(m, serveur);
  }

  // A created teacher's view.
  json::object creer(const std::string& nom, const std::string* jeton = nullptr) {
    // Serializing through the JSON library escapes whatever the name contains, so accents, quotes
    // and tabs reach the server as valid JSON.
    ReponseHTTP r = appeler("POST", "/v0/profs", json::serialize(json::object{{"nom", nom}}), jeton);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // On failure the caller gets an empty object, and id() on it throws because the key is
    // missing, which ends the test there.
    return r.Statut == 201 ? json::parse(r.Corps).as_object() : json::object{};
  }
  static std::string id(const json::object& vue) { return std::string(vue.at("id").as_string()); }
  // The store knows teachers by bare UUID while the API shows a prefixed identifier, so direct
  // store reads need this decoding first.
  static std::string uuid(const json::object& vue) { return DecoderID(Domaine::Prof, id(vue)).value(); }
  // The doubled braces are fmt's escape for a literal one. Keys must stand in the order the server
  // writes them, since bodies are compared as text. The name is inserted without JSON escaping, so
  // it must not contain quotes or backslashes.
  static std::string vueProf(const json::object& v, std::string_view nom) {
    return fmt::format(R"({{"cree_le":"{}","id":"{}","nom":"{}"}})", std::string(v.at("cree_le").as_string()), id(v),
                       nom);
  }
};

TEST_P(ProfsHTTP, UnNomEcritAutrementRetrouveLeProfExistantSansRienCreer) {
  // The key is matched whatever its case and the unknown one is ignored. Outer spaces and the tab
  // are trimmed from the name, but the three spaces inside are kept as typed.
  ReponseHTTP cree = appeler("POST", "/v0/profs", R"({"NOM": "  Élodie   Martin \t", "autre": 1})");
  ASSERT_EQ(cree.Statut, 201) << cree.Corps;
  const json::object v = json::parse(cree.Corps).as_object();
  EXPECT_TRUE(id(v).starts_with("prof_"));
  EXPECT_EQ(cree.Corps, vueProf(v, "Élodie   Martin") + "\n");
  for (std::string_view graphie : {"élodie martin", "ELODIE MARTIN", " Elodie Martin ", "élodie \t martin",
                                     "Élodie   Martin"}) {
    ReponseHTTP r = appeler("POST", "/v0/profs", json::serialize(json::object{{"nom", graphie}}));
    EXPECT_EQ(r.Statut, 200) << graphie;
    // The whole body equals that of the creation, so the name comes back in its first spelling,
    // not in the one just sent; only the status, 200 instead of 201, tells the two apart.
    EXPECT_EQ(r.Corps, cree.Corps) << graphie;
  }
  // Béa's notebook is her own.
  const json::object b = creer("elodie martin", &jetonBea);
  EXPECT_NE(id(b), id(v));
  ReponseHTTP liste = appeler("GET", "/v0/profs");
  EXPECT_EQ(liste.Statut, 200);
  // The list adds "liens" to each teacher, even when empty, whereas the answer to a creation
  // leaves it out.
  EXPECT_EQ(liste.Corps, fmt::format(R"({{"profs":[{{"cree_le":"{}","id":"{}","liens":[],"nom":"Élodie   Martin"}}]}})",
                                     std::string(v.at("cree_le").as_string()), id(v)) +
                             "\n");
}

TEST_P(ProfsHTTP, UnNomAbsentOuBlancEstRefuse) {
  // An empty body, broken JSON, a value that is not an object, a missing name and a name of the
  // wrong type all get the same answer as a blank name.
  for (std::string_view corps :
       {"", "{", "[]", "{}", "null", R"({"nom": "   "})", R"({"nom": 3})", R"({"nom": null})"}) {
    ReponseHTTP r = appeler("POST", "/v0/profs", corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("nom requis")) << corps;
  }
  // A teacher that exists is needed here, so that the refusal comes from the name and not from the
  // identifier in the path.
  const json::object p = creer("Paco");
  for (std::string_view corps : {"", R"({"nom": "  "})", R"({"nom": []})"}) {
    ReponseHTTP r = appeler("PATCH", "/v0/profs/" + id(p), corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, erreur("nom requis")) << corps;
  }
  // Paco alone is there: none of the eight refused creations left a teacher.
  EXPECT_EQ(depot->ProfsDuCompte(ctx, ana).value().size(), 1u);
}

TEST_P(ProfsHTTP, UnRenommageSurLeNomDUnAutreProfProposeLaFusion) {
  const json::object a = creer("Jose");
  const json::object b = creer("María");
  // Its own name in another spelling: same teacher, same identifier and time.
  ReponseHTTP meme = appeler("PATCH", "/v0/profs/" + id(a), R"({"nom": " JOSÉ "})");
  EXPECT_EQ(meme.Statut, 200);
  // The expected text is built from the view returned at creation, which is what proves that the
  // identifier and time did not move; the spaces around the new name are gone.
  EXPECT_EQ(meme.Corps, vueProf(a, "JOSÉ") + "\n");

  ReponseHTTP pris = appeler("PATCH", "/v0/profs/" + id(a), R"({"nom": "maria"})");
  EXPECT_EQ(pris.Statut, 409);
  // "existant" shows the teacher who holds the name, in its stored spelling "María" rather than
  // the "maria" sent. The merge path carries the identifier of the teacher being renamed, not of
  // the one already there.
  EXPECT_EQ(pris.Corps, fmt::format(R"({{"code":"nom_pris","domaine":"prof",)"
                                    R"("error":"un autre prof de ton carnet porte déjà ce nom","existant":{},)"
                                    R"("fusion":"/v0/profs/{}/fusionner"}})",
                                    vueProf(b, "María"), id(a)) +
                            "\n");
  EXPECT_EQ(depot->ProfParID(ctx, uuid(a)).value()->Nom, "JOSÉ");
}

TEST_P(ProfsHTTP, UnIdentifiantQuiNeNommePasUnProfDuCompteRepond404) {
  const json::object p = creer("Paco");
  const json::object deBea = creer("Lola", &jetonBea);
  const std::string u = uuid(p);
  // In turn: the right UUID under another domain's prefix, the bare UUID, a well-formed identifier
  // that names nobody, Béa's teacher, a prefix followed by no UUID, and a valid identifier with
  // one character too many.
  for (const std::string& cible : {EncoderID(Domaine::Evenement, u), u, "prof_" + NouvelUUID(), id(deBea),
                                   std::string("prof_pas-un-uuid"), "prof_" + u + "x"}) {
    // The PATCH and PUT bodies would be accepted for a real teacher, so the 404 can only come from
    // the identifier.
    for (const auto& [methode, suffixe, corps] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"PATCH", "", R"({"nom": "Autre"})"}, {"DELETE", "", ""}, {"PUT", "/liens", R"({"liens": []})"}}) {
      ReponseHTTP r = appeler(methode, "/v0/profs/" + cible + suffixe, corps);
      EXPECT_EQ(r.Statut, 404) << methode << " " << cible;
      // Another account's teacher gets the same words as one that does not exist, so the answer
      // does not reveal that it exists.
      EXPECT_EQ(r.Corps, erreur("prof introuvable")) << methode << " " << cible;
    }
  }
  EXPECT_EQ(depot->ProfParID(ctx, uuid(deBea)).value()->Nom, "Lola");
  EXPECT_EQ(depot->ProfParID(ctx, u).value()->Nom, "Paco");
}

TEST_P(ProfsHTTP, LesLiensSontControlesDansLOrdreEtLesDoublonsTombent) {
  const json::object p = creer("Paco");
  const std::string chemin = "/v0/profs/" + id(p) + "/liens";
  const std::string trop = "8 liens au maximum — des repères, pas un annuaire";
  const std::string plateforme = "plateforme : instagram | youtube | tiktok | facebook | site";
  const std::string adresse = "chaque lien est une URL https complète (300 caractères au plus)";
  // The keys are written in the order the server uses, so the same helper serves for request
  // bodies and for the expected answers further down.
  auto lien = [](std::string_view plat, std::string_view url) {
    return fmt::format(R"({{"plateforme":"{}","url":"{}"}})", plat, url);
  };
  auto liens = [&](std::vector<std::string> l) { return fmt::format(R"({{"liens":[{}]}})", fmt::join(l, ",")); };
  const std::string https300 = "https://exemple.fr/" + std::string(300 - 19, 'a');
  // Nine copies of one link would shrink to a single link once repeats are dropped. They are still
  // refused, so the count is taken on the list as sent.
  const std::string neuf = liens(std::vector<std::string>(9, lien("site", "https://a.fr")));
  struct Cas {
    std::string corps, message;
  };
  // The platform must match exactly, with no folding of case and no trimming. The "blog" link is
  // wrong on both counts and gets the platform message, so that check comes before the address.
  // The bad addresses lack https, a host or the two slashes, contain a space, or reach 301
  // characters.
  for (const Cas& c : std::vector<Cas>{
           {"{", "corps JSON invalide"},
           {R"({"liens": {}})", "corps JSON invalide"},
           {neuf, trop},
           {liens({lien("Instagram", "https://instagram.com/p")}), plateforme},
           {liens({lien(" site", "https://a.fr")}), plateforme},
           {liens({lien("site", "https://a.fr"), lien("blog", "pas une adresse")}), plateforme},
           {liens({lien("site", "http://a.fr")}), adresse},
           {liens({lien("site", "https:///chemin")}), adresse},
           {liens({lien("site", "https:a.fr")}), adresse},
           {liens({lien("site", "a.fr")}), adresse},
           {liens({lien("site", "https://a b.fr")}), adresse},
           {liens({lien("site", https300 + "a")}), adresse},
       }) {
    ReponseHTTP r = appeler("PUT", chemin, c.corps);
    EXPECT_EQ(r.Statut, 400) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  EXPECT_TRUE(depot->LiensDesProfsDuCompte(ctx, ana).value().empty());

  // 300 bytes pass, an upper-case scheme too (kept as typed), spaces around are trimmed, and an
  // exact repeat is dropped without a word.
  ReponseHTTP ok = appeler("PUT", chemin,
                           liens({lien("youtube", " HTTPS://youtube.com/@paco "), lien("site", https300),
                                  lien("youtube", "HTTPS://youtube.com/@paco"), lien("site", "https://[::1]:8443/p")}));
  EXPECT_EQ(ok.Statut, 200) << ok.Corps;
  // Four links were sent and three remain. The first and third become equal once trimmed, so
  // repeats are compared after trimming, and the first position is the one kept.
  const std::string attendu =
      fmt::format(R"({{"cree_le":"{}","id":"{}","liens":[{},{},{}],"nom":"Paco"}})",
                  std::string(p.at("cree_le").as_string()), id(p), lien("youtube", "HTTPS://youtube.com/@paco"),
                  lien("site", https300), lien("site", "https://[::1]:8443/p"));
  EXPECT_EQ(ok.Corps, attendu + "\n");
  // The trailing newline is left out of attendu so that the same text can sit inside the list.
  EXPECT_EQ(appeler("GET", "/v0/profs").Corps, R"({"profs":[)" + attendu + "]}\n");

  // A list that fails halfway leaves the stored one as it was.
  EXPECT_EQ(appeler("PUT", chemin, liens({lien("site", "https://b.fr"), lien("site", "ftp://b.fr")})).Statut, 400);
  EXPECT_EQ(appeler("GET", "/v0/profs").Corps, R"({"profs":[)" + attendu + "]}\n");

  // A missing key and a null count as an empty list and clear the links, whereas an object in
  // place of the list was refused above.
  for (std::string_view corps : {R"({"liens": []})", "{}", R"({"liens": null})"}) {
    ReponseHTTP vide = appeler("PUT", chemin, corps);
    EXPECT_EQ(vide.Statut, 200) << corps;
    EXPECT_EQ(vide.Corps, fmt::format(R"({{"cree_le":"{}","id":"{}","liens":[],"nom":"Paco"}})",
                                      std::string(p.at("cree_le").as_string()), id(p)) +
                              "\n")
        << corps;
  }
  EXPECT_TRUE(depot->LiensDesProfsDuCompte(ctx, ana).value().empty());
}

TEST_P(ProfsHTTP, RetirerUnProfRepond204SansCorpsEtLibereSonNom) {
  const json::object p = creer("Paco");
  // The teacher is given a link first, so the removal has to deal with a teacher who has some.
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + id(p) + "/liens", R"({"liens":[{"plateforme":"site","url":"https://a.fr"}]})")
                .Statut,
            200);
  ReponseHTTP r = appeler("DELETE", "/v0/profs/" + id(p));
  EXPECT_EQ(r.Statut, 204);
  EXPECT_EQ(r.Corps, "");
  EXPECT_EQ(appeler("GET", "/v0/profs").Corps, "{\"profs\":[]}\n");
  // The store accepts the deletion of an unknown teacher without error, so the 404 on a second
  // DELETE has to come from the lookup made for the request.
  EXPECT_EQ(appeler("DELETE", "/v0/profs/" + id(p)).Corps, erreur("prof introuvable"));
  const json::object encore = creer("paco");
  EXPECT_NE(id(encore), id(p));
  // The new teacher takes the freed name but starts with no links: the removed one's link does not
  // come back with the name.
  EXPECT_EQ(appeler("GET", "/v0/profs").Corps,
            fmt::format(R"({{"profs":[{{"cree_le":"{}","id":"{}","liens":[],"nom":"paco"}}]}})",
                        std::string(encore.at("cree_le").as_string()), id(encore)) +
                "\n");
}

// The group's registration serves the notebooks and the sheet: every route reaches a handler (a
// JSON answer), none falls to the multiplexer's own plain-text 404 or 405.
TEST_P(ProfsHTTP, LeGroupeServeLesSeizeRoutesDesCarnetsEtDeLaFiche) {
  // These identifiers are well formed but name nothing, so a handler may rightly answer 404. That
  // is why the test looks at the content type rather than at the status alone.
  const std::string p = "prof_" + NouvelUUID(), l = "lieupers_" + NouvelUUID(), e = "even_" + NouvelUUID(),
                    v = "vid_" + NouvelUUID();
  for (const auto& [methode, cible] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/v0/profs"}, {"POST", "/v0/profs"}, {"PATCH", "/v0/profs/" + p}, {"DELETE", "/v0/profs/" + p},
           {"PUT", "/v0/profs/" + p + "/liens"}, {"GET", "/v0/lieux-perso"}, {"POST", "/v0/lieux-perso"},
           {"PATCH", "/v0/lieux-perso/" + l}, {"DELETE", "/v0/lieux-perso/" + l}, {"GET", "/v0/evenements"},
           {"POST", "/v0/evenements"}, {"PATCH", "/v0/evenements/" + e}, {"DELETE", "/v0/evenements/" + e},
           {"GET", "/v0/etiquettes"}, {"GET", "/v0/videos/" + v + "/qualification"},
           {"PUT", "/v0/videos/" + v + "/qualification"}}) {
    ReponseHTTP r = appeler(methode, cible, "{}");
    EXPECT_TRUE(r.EnTete("Content-Type").starts_with("application/json")) << methode << " " << cible << " "
                                                                          << r.Statut;
    EXPECT_NE(r.Statut, 405) << methode << " " << cible;
  }
}

TEST_P(ProfsHTTP, SansSessionLeCarnetEstFerme) {
  // Sending directly through the server object leaves out the session that appeler adds.
  auto r = srv->Envoyer("GET", "/v0/profs");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Statut, 401);
}

// Concurrent requests over real sockets: one teacher, and every other caller gets what a later
// duplicate gets, 200 with that teacher.
TEST_P(ProfsHTTP, DesCreationsConcurrentesDonnentUnProfEtLeDoublonSequentiel) {
  const std::vector<std::string> graphies{"Élodie", "elodie", "ELODIE", " Elodie ", "élodie", "Elodie"};
  std::latch depart(static_cast<std::ptrdiff_t>(graphies.size()));
  // The vector has its final size before the threads start and each thread writes to its own
  // index, so no lock is needed. Growing it during the run would break that.
  std::vector<ReponseHTTP> reponses(graphies.size());
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < graphies.size(); ++i) {
    fils.emplace_back([&, i] {
      const std::string corps = json::serialize(json::object{{"nom", graphies[i]}});
      // This path does not go through appeler, so the session cookie and the content type are set
      // by hand. Everything is built before the latch, which leaves only the sending to race.
      soutien::EnTetesHTTP entetes{{"Cookie", "velkor_session=" + jetonAna}, {"Content-Type", "application/json"}};
      depart.arrive_and_wait();
      auto r = srv->Envoyer("POST", "/v0/profs", entetes, corps);
      if (r) { reponses[i] = *r; }
    });
  }
  // The answers are read after the joins, which make the threads' writes visible here.
  for (std::thread& f : fils) { f.join(); }
  auto profs = depot->ProfsDuCompte(ctx, ana).value();
  ASSERT_EQ(profs.size(), 1u);
  int crees = 0;
  for (std::size_t i = 0; i < reponses.size(); ++i) {
    const ReponseHTTP& r = reponses[i];
    ASSERT_TRUE(r.Statut == 201 || r.Statut == 200) << graphies[i] << " : " << r.Statut << " " << r.Corps;
    // The comparison adds 1 for a 201 and 0 for a 200, so six answers must give one creation and
    // five finds.
    crees += r.Statut == 201;
    const json::object vue = json::parse(r.Corps).as_object();
    EXPECT_EQ(vue.at("id").as_string(), EncoderID(Domaine::Prof, profs[0].ID)) << graphies[i];
    // Whichever spelling won the race is the stored name, so the answers are compared with the
    // store rather than with a fixed text.
    EXPECT_EQ(vue.at("nom").as_string(), profs[0].Nom) << graphies[i];
  }
  EXPECT_EQ(crees, 1);
}

INSTANTIATE_TEST_SUITE_P(Racines, ProfsHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
