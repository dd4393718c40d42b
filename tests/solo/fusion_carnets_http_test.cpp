// The merge routes over real sockets, through the real router and guards, on both roots: the
// answers, every refusal, an absorbed identifier acting on its survivor in every route that takes
// one, and two merges of one pair sent at once.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/carnet_fusion.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/cablage/reglages_lecture.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/serveur.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// One notebook as its routes see it.
struct Carnet {
  std::string collection;  // "profs", "lieux-perso", "evenements"
  std::string champ;       // the name field of a creation
  // Public identifiers are encoded with their domain, so the tests need it to build and decode
  // them.
  Domaine domaine;
  // The message of the 404 answers, which differs for each notebook.
  std::string introuvable;
};
const Carnet kProfs{"profs", "nom", Domaine::Prof, "prof introuvable"};
const Carnet kLieux{"lieux-perso", "alias", Domaine::LieuPerso, "lieu introuvable"};
const Carnet kEvenements{"evenements", "nom", Domaine::Evenement, "événement introuvable"};
// The list holds pointers to the three objects above because the tests tell notebooks apart by
// address, as in c == &kLieux.
const Carnet* const kCarnets[] = {&kProfs, &kLieux, &kEvenements};

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one is found at each position and the
// loop would not end.
std::string remplacer(std::string s, const std::string& motif, const std::string& par) {
  for (std::size_t i = s.find(motif); i != std::string::npos; i = s.find(motif, i + par.size())) {
    s.replace(i, motif.size(), par);
  }
  return s;
}

// The tests speak to the server through HTTP requests, as ana unless another token is given. The
// store is used directly only to prepare the video.
class FusionHTTP : public soutien::DeuxComptesHTTP {
 protected:
  // The merge routes alone would not be enough: the tests also create, rename, delete and list
  // entries, fill in a sheet and set a teacher's reading options, so each of those route groups
  // must be registered.
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesProfs(m, serveur);
    enregistrerRoutesCarnetsPerso(m, serveur);
    enregistrerRoutesQualification(m, serveur);
    enregistrerRoutesFusionCarnets(m, serveur);
    enregistrerRoutesReglagesLecture(m, serveur);
  }
  void SetUp() override {
    DeuxComptesHTTP::SetUp();
    if (HasFatalFailure()) { return; }
    // No video route is registered here, so the video is made through the store. This is its
    // internal id, which must go through EncoderID before it appears in a path.
    video = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
  }

  // A new entry: its view as the creation answered it (no final newline).
  std::string creer(const Carnet& c, const std::string& nom, const std::string* jeton = nullptr) const {
    ReponseHTTP r = appeler("POST", "/v0/" + c.collection, EncoderJSON(json::object{{c.champ, nom}}), jeton);
    EXPECT_EQ(r.Statut, 201) << r.Corps;
    // The final newline is cut so that the view can be placed inside a larger expected body. An
    // empty body gives an empty view, since the length wraps round and substr stops at the end.
    return r.Corps.substr(0, r.Corps.size() - 1);
  }
  // Both parse and at throw when the text is not JSON or has no id, so a failed creation stops the
  // test here rather than sending an empty identifier on.
  static std::string id(const std::string& vue) { return std::string(json::parse(vue).at("id").as_string()); }
  // The path names the entry that disappears and "dans" the one that survives.
  ReponseHTTP fusionner(const Carnet& c, const std::string& absorbe, const std::string& dans) const {
    return appeler("POST", "/v0/" + c.collection + "/" + absorbe + "/fusionner",
                   EncoderJSON(json::object{{"dans", dans}}));
  }
  // The public identifiers the account's list of that notebook shows.
  std::vector<std::string> liste(const Carnet& c) const {
    ReponseHTTP r = appeler("GET", "/v0/" + c.collection);
    EXPECT_EQ(r.Statut, 200) << r.Corps;
    std::vector<std::string> ids;
    // The key of the list is not always the collection's name: "lieux-perso" answers under
    // "lieux".
    const std::string cle = c.collection == "profs" ? "profs" : c.collection == "lieux-perso" ? "lieux" : "evenements";
    // The array is copied because the parsed document is a temporary that ends with this
    // statement, before the loop reads it.
    const json::array lus = json::parse(r.Corps).at(cle).as_array();
    for (const json::value& v : lus) {
      ids.emplace_back(v.at("id").as_string());
    }
    return ids;
  }
  static bool dans(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  std::string video{};
};

// Alma has one link Bruno lacks, a setting he lacks, and a video they share. The answer must
// therefore report one link, an adopted setting and one attachment.
TEST_P(FusionHTTP, UneFusionRepondLeSurvivantEtCeQuiASuivi) {
  const std::string alma = creer(kProfs, "Alma"), bruno = creer(kProfs, "Bruno");
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + id(alma) + "/liens",
                    R"({"liens": [{"plateforme": "instagram", "url": "https://i.example/x"},)"
                    R"( {"plateforme": "site", "url": "https://y.example"}]})")
                .Statut,
            200);
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + id(bruno) + "/liens",
                    R"({"liens": [{"plateforme": "instagram", "url": "https://i.example/x"}]})")
                .Statut,
            200);
  ASSERT_EQ(appeler("PUT", "/v0/profs/" + id(alma) + "/explications", R"({"saut": "sauter"})").Statut, 200);
  ASSERT_EQ(appeler("PUT", "/v0/videos/" + EncoderID(Domaine::Video, video) + "/qualification",
                    EncoderJSON(json::object{{"prof_ids", json::array{json::value(id(alma)), json::value(id(bruno))}}}))
                .Statut,
            200);
  ReponseHTTP r = fusionner(kProfs, id(alma), id(bruno));
  EXPECT_EQ(r.Statut, 200);
  // The body is compared as text, so the order of the keys and the final newline count. The
  // survivor is expected exactly as its creation answered it: the moved links are not part of that
  // view and are read from the list below.
  EXPECT_EQ(r.Corps,
            fmt::format(R"({{"liens_suivis":1,"rattachements":1,"reglage":"adopte","survivant":{}}})", bruno) + "\n");
  const json::array profs = json::parse(appeler("GET", "/v0/profs").Corps).at("profs").as_array();
  // Bruno alone is left in the list, so the absorbed teacher is gone from it and not merely
  // marked.
  ASSERT_EQ(profs.size(), 1u);
  EXPECT_EQ(profs[0].at("id").as_string(), id(bruno));
  EXPECT_EQ(EncoderJSON(profs[0].at("liens")), R"([{"plateforme":"instagram","url":"https://i.example/x"},)"
                                               R"({"plateforme":"site","url":"https://y.example"}])");

  // Nothing followed: neither optional key.
  const std::string carla = creer(kProfs, "Carla");
  r = fusionner(kProfs, id(carla), id(bruno));
  // A missing setting and missing links drop their keys, but the attachment count stays even at 0.
  EXPECT_EQ(r.Corps, fmt::format(R"({{"rattachements":0,"survivant":{}}})", bruno) + "\n");

  // Places and events answer the survivor and the sheets re-pointed, nothing more.
  for (const Carnet* c : {&kLieux, &kEvenements}) {
    const std::string a = creer(*c, "Studio A"), b = creer(*c, "Studio B");
    // The sheet names its place and its event under different keys, and both rounds use the same
    // video. Each merge finds one sheet to re-point.
    const std::string cle = c == &kLieux ? "lieu_perso_id" : "evenement_id";
    ASSERT_EQ(appeler("PUT", "/v0/videos/" + EncoderID(Domaine::Video, video) + "/qualification",
                      EncoderJSON(json::object{{cle, id(a)}}))
                  .Statut,
              200);
    r = fusionner(*c, id(a), id(b));
    EXPECT_EQ(r.Statut, 200) << c->collection;
    EXPECT_EQ(r.Corps, fmt::format(R"({{"rattachements":1,"survivant":{}}})", b) + "\n") << c->collection;
  }
}

// B merged into A: every route that takes a notebook identifier and is given B acts on A.
TEST_P(FusionHTTP, UnIdentifiantAbsorbeAgitSurSonSurvivantDansChaqueRoute) {
  struct Cas {
    const Carnet* carnet;
    // The path, the body and the expected value are templates, because the entries of a row are
    // created only after this table is built. {A} is the survivor, {B} the identifier absorbed
    // into it, {C} a third entry and {N} the row's number.
    std::string methode, chemin, corps;
    int statut;
    std::string pointeur;  // where the answer names the entry acted on; empty: the entry is gone
    std::string attendu;   // "{A}" or "{C}"
  };
  const std::string fiche = "/v0/videos/" + EncoderID(Domaine::Video, video) + "/qualification";
  std::vector<Cas> cas{
      {&kProfs, "PATCH", "/v0/profs/{B}", R"({"nom": "Nouveau {N}"})", 200, "/id", "{A}"},
      {&kProfs, "PUT", "/v0/profs/{B}/liens", R"({"liens": [{"plateforme": "site", "url": "https://a.example"}]})", 200,
       "/id", "{A}"},
      {&kProfs, "PUT", "/v0/profs/{B}/explications", R"({"saut": "sauter"})", 200, "/prof_id", "{A}"},
      {&kProfs, "PUT", fiche, R"({"prof_ids": ["{B}"]})", 200, "/profs/0/id", "{A}"},
      {&kProfs, "DELETE", "/v0/profs/{B}", "", 204, "", "{A}"},
      {&kLieux, "PATCH", "/v0/lieux-perso/{B}", R"({"alias": "Nouveau {N}"})", 200, "/id", "{A}"},
      {&kLieux, "PUT", fiche, R"({"lieu_perso_id": "{B}"})", 200, "/lieu_perso_id", "{A}"},
      {&kLieux, "DELETE", "/v0/lieux-perso/{B}", "", 204, "", "{A}"},
      {&kEvenements, "PATCH", "/v0/evenements/{B}", R"({"nom": "Nouveau {N}"})", 200, "/id", "{A}"},
      {&kEvenements, "PUT", fiche, R"({"evenement_id": "{B}"})", 200, "/evenement_id", "{A}"},
      {&kEvenements, "DELETE", "/v0/evenements/{B}", "", 204, "", "{A}"},
  };
  // Both identifiers of the merge route, in every notebook.
  for (const Carnet* c : kCarnets) {
    // B stands for A here, so A is merged into C and C survives.
    cas.push_back({c, "POST", "/v0/" + c->collection + "/{B}/fusionner", R"({"dans": "{C}"})", 200, "/survivant/id",
                   "{C}"});
    // Now B is the target, so C is merged into A, and the answer must name A and not the
    // identifier that was sent.
    cas.push_back({c, "POST", "/v0/" + c->collection + "/{C}/fusionner", R"({"dans": "{B}"})", 200, "/survivant/id",
                   "{A}"});
  }
  int n = 0;
  for (const Cas& k : cas) {
    const Carnet& c = *k.carnet;
    // The rows work in the same notebooks, so their number goes into the names, the new ones given
    // by the renaming rows included.
    const std::string nom = std::to_string(++n);
    const std::string a = id(creer(c, "A " + nom)), b = id(creer(c, "B " + nom)), cc = id(creer(c, "C " + nom));
    // After this merge B exists only as a tombstone. A route that looked it up without resolving
    // it would answer 404.
    ASSERT_EQ(fusionner(c, b, a).Statut, 200);
    auto ids = [&](std::string t) { return remplacer(remplacer(remplacer(remplacer(t, "{A}", a), "{B}", b), "{C}", cc),
                                                     "{N}", nom); };
    SCOPED_TRACE(k.methode + " " + k.chemin + " " + k.corps);
    ReponseHTTP r = appeler(k.methode, ids(k.chemin), ids(k.corps));
    ASSERT_EQ(r.Statut, k.statut) << r.Corps;
    const std::string attendu = ids(k.attendu);
    // A deletion answers without a body, so the list is asked instead: deleting B must have
    // removed A.
    if (k.pointeur.empty()) {
      EXPECT_FALSE(dans(liste(c), attendu));
      continue;
    }
    const json::value lu = json::parse(r.Corps);
    boost::system::error_code ec;
    // With an error code, find_pointer returns null for a missing path instead of throwing, so the
    // failure below can print the body. For the teacher's sheet the pointer is "/profs/0/id", the
    // first teacher listed.
    const json::value* v = lu.find_pointer(k.pointeur, ec);
    ASSERT_NE(v, nullptr) << r.Corps;
    EXPECT_EQ(v->as_string(), attendu) << r.Corps;
  }
}

// The rows fix both the answer and the order of the checks: first the path's entry, then the body,
// then the entry named by "dans", and last whether both are the same one.
TEST_P(FusionHTTP, ChaqueRefusRepondSonStatutEtSonTexteSansRienFusionner) {
  for (const Carnet* c : kCarnets) {
    SCOPED_TRACE(c->collection);
    const std::string a = id(creer(*c, "Alpha")), b = id(creer(*c, "Beta"));
    // This entry has the same name as a but belongs to the other account, so it must be answered
    // like one that doesn't exist.
    const std::string deBea = id(creer(*c, "Alpha", &jetonBea));
    const std::string absorbe = id(creer(*c, "Zeta"));
    ASSERT_EQ(fusionner(*c, absorbe, b).Statut, 200);
    // An absorbed identifier whose survivor was deleted since.
    const std::string orphelin = id(creer(*c, "Omega")), parti = id(creer(*c, "Psi"));
    // Once parti is deleted, the tombstone of orphelin leads to nothing, and the identifier must
    // be refused on either side of a merge.
    ASSERT_EQ(fusionner(*c, orphelin, parti).Statut, 200);
    ASSERT_EQ(appeler("DELETE", "/v0/" + c->collection + "/" + parti).Statut, 204);
    const Carnet& autre = c == &kProfs ? kLieux : kProfs;
    // The same underlying id is encoded for another notebook. The entry exists, so the 404 can
    // come only from the wrong domain.
    const std::string autreDomaine = EncoderID(autre.domaine, DecoderID(c->domaine, a).value());
    // A well-formed identifier of the right domain that belongs to no entry, unlike
    // "n-importe-quoi", which can't be decoded.
    const std::string absent = EncoderID(c->domaine, NouvelUUID());
    auto corps = [](const std::string& d) { return EncoderJSON(json::object{{"dans", d}}); };

    const std::string requis = "dans (l'entrée qui survit) requis";
    const std::string lui = "une entrée ne se fusionne pas avec elle-même";
    struct Cas {
      std::string chemin, corps;
      int statut;
      std::string message;
    };
    // The last two rows depend on resolving first: absorbe stands for b, so both ask to merge b
    // with itself and get the 400. The store alone, given the raw identifiers, would report an
    // entry not found.
    for (const Cas& k : std::vector<Cas>{
             {"n-importe-quoi", corps(b), 404, c->introuvable},
             {"n-importe-quoi", "", 404, c->introuvable},  // the path is looked at first
             {autreDomaine, corps(b), 404, c->introuvable},
             {absent, corps(b), 404, c->introuvable},
             {deBea, corps(b), 404, c->introuvable},
             {orphelin, corps(b), 404, c->introuvable},
             {a, "", 400, requis},
             {a, "pas du json", 400, requis},
             {a, "[]", 400, requis},
             {a, "{}", 400, requis},
             {a, R"({"dans": ""})", 400, requis},
             {a, R"({"dans": 3})", 400, requis},
             {a, corps("n-importe-quoi"), 404, c->introuvable},
             {a, corps(EncoderID(autre.domaine, DecoderID(c->domaine, b).value())), 404, c->introuvable},
             {a, corps(absent), 404, c->introuvable},
             {a, corps(deBea), 404, c->introuvable},
             {a, corps(orphelin), 404, c->introuvable},
             {a, corps(a), 400, lui},
             {absorbe, corps(b), 400, lui},
             {b, corps(absorbe), 400, lui},
         }) {
      ReponseHTTP r = appeler("POST", "/v0/" + c->collection + "/" + k.chemin + "/fusionner", k.corps);
      EXPECT_EQ(r.Statut, k.statut) << k.chemin << " " << k.corps;
      EXPECT_EQ(r.Corps, erreur(k.message)) << k.chemin << " " << k.corps;
    }
    const std::vector<std::string> ids = liste(*c);
    // Many rows name a valid entry on one side, so both entries must still be listed separately
    // after the refusals.
    EXPECT_TRUE(dans(ids, a));
    EXPECT_TRUE(dans(ids, b));
    const std::string personne;
    // The path and the body are valid, so the token alone can explain the 401. The list is read
    // again to see that nothing was merged.
    EXPECT_EQ(appeler("POST", "/v0/" + c->collection + "/" + a + "/fusionner", corps(b), &personne).Statut, 401);
    EXPECT_TRUE(dans(liste(*c), a));
  }
}

// Two merges of one pair sent at once: one merges, the other finds an entry gone (404) or, when it
// resolved after the first committed, both its identifiers standing for one entry (400).
TEST_P(FusionHTTP, DeuxFusionsSimultaneesDUnePaireNeFontQuUneFusion) {
  for (bool inverse : {true, false}) {
    // Each round races a new pair, since a single try could run the two requests one after the
    // other.
    for (int tour = 0; tour < 6; ++tour) {
      SCOPED_TRACE((inverse ? "croisées, tour " : "répétées, tour ") + std::to_string(tour));
      const std::string nom = std::to_string(inverse) + "-" + std::to_string(tour);
      const std::string a = id(creer(kProfs, "A " + nom)), b = id(creer(kProfs, "B " + nom));
      ASSERT_EQ(appeler("PUT", "/v0/profs/" + a + "/liens",
                        R"({"liens": [{"plateforme": "site", "url": "https://commun.example"}]})")
                    .Statut,
                200);
      // Both teachers have the same link, so the survivor must end with one link whichever way the
      // merge goes.
      ASSERT_EQ(appeler("PUT", "/v0/profs/" + b + "/liens",
                        R"({"liens": [{"plateforme": "site", "url": "https://commun.example"}]})")
                    .Statut,
                200);
      // The latch holds both threads until each is ready to send, so that the two requests can
      // meet in the server.
      std::latch depart(2);
      ReponseHTTP r1, r2;
      std::thread t1([&] {
        depart.arrive_and_wait();
        r1 = fusionner(kProfs, a, b);
      });
      std::thread t2([&] {
        depart.arrive_and_wait();
        r2 = inverse ? fusionner(kProfs, b, a) : fusionner(kProfs, a, b);
      });
      t1.join();
      t2.join();
      // One answer must be a 200 and only one. This stops the round, because the checks below need
      // to know who won.
      ASSERT_NE(r1.Statut == 200, r2.Statut == 200) << r1.Corps << " / " << r2.Corps;
      const ReponseHTTP& perdant = r1.Statut == 200 ? r2 : r1;
      // The loser's text depends on timing. For A into B sent twice, a request that resolves after
      // the first commit turns A into B and is refused as a merge with itself; one that resolved
      // earlier finds A gone when it merges.
      EXPECT_TRUE(perdant.Corps == erreur("prof introuvable") ||
                  perdant.Corps == erreur("une entrée ne se fusionne pas avec elle-même"))
          << perdant.Statut << " " << perdant.Corps;
      // The first request and the repeated one both leave B. Only a crossed second request that
      // wins leaves A.
      const std::string survivant = (r1.Statut == 200 || !inverse) ? b : a;
      const json::array profs = json::parse(appeler("GET", "/v0/profs").Corps).at("profs").as_array();
      int restants = 0;
      for (const json::value& p : profs) {
        const std::string pid(p.at("id").as_string());
        // Survivors of the earlier rounds are still in the list, so teachers outside this pair are
        // skipped.
        if (pid != a && pid != b) { continue; }
        ++restants;
        EXPECT_EQ(pid, survivant);
        EXPECT_EQ(p.at("liens").as_array().size(), 1u);  // the common link once
      }
      // One left means neither that both teachers remained nor that crossed merges removed them
      // both.
      EXPECT_EQ(restants, 1);
      // The loser's absorbed end now stands for the survivor.
      ReponseHTTP l = appeler("PATCH", "/v0/profs/" + (survivant == a ? b : a), R"({"nom": "Toujours )" + nom + "\"}");
      ASSERT_EQ(l.Statut, 200) << l.Corps;
      // The rename was sent to the absorbed identifier, and the answer must carry the survivor's.
      EXPECT_EQ(id(l.Corps), survivant);
    }
  }
}

// The same requests run over the memory store and over Pg, so the answers must not depend on the
// store.
INSTANTIATE_TEST_SUITE_P(Racines, FusionHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
