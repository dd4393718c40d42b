// The qualification sheet over real sockets, through the real router and guards, on both roots:
// the exact view, every refusal in its order, and what a refusal leaves stored.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/canal/espaces.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// Each test starts from a store with two accounts, wires the teacher and qualification routes on
// one router, and talks to it over HTTP with Ana's session cookie. SetUp must finish first, since
// it fills the ids, the token and the path of the sheet that the tests share. The helpers seed
// rows straight into the store, which lets a test create Béa's belongings or an ended membership
// without a request. Answers are then compared as exact text, key order included. Only maj_le
// can't be predicted, so sansMajLe takes it out before the comparison.
class QualificationHTTP : public soutien::RacineDepot {
 protected:
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal assertion leaves only the function it is in, so a failed base SetUp still returns
    // here normally. Without this check the next line could dereference a store that was never
    // made.
    if (HasFatalFailure()) { return; }
    // The server object gets its store before the routes are registered with it and before a
    // session is opened through it below.
    s.poserDepot(*depot);
    liens = std::make_unique<liensDesProfs>(*depot);
    cercles = std::make_unique<cerclesDuProf>(*depot);
    // The same store fills all three parts here, and two of the four in HandlersQualification, so
    // the handlers work on the very rows that the helpers seed.
    carnets = std::make_unique<solo::CarnetsResolusParFusion>(*depot, *depot, *depot);
    profs = std::make_unique<solo::HandlersProfs>(solo::HandlersProfs{*depot, *liens, *carnets});
    handlers = std::make_unique<solo::HandlersQualification>(
        solo::HandlersQualification{*depot, *depot, *cercles, *carnets});
    solo::EnregistrerRoutesProfs(mux, *profs, s);
    solo::EnregistrerRoutesQualification(mux, *handlers, s);
    // The server starts from the router once both groups of routes are registered, so no request
    // can come in ahead of its route.
    srv = std::make_unique<soutien::ServeurDeTest>(mux.CommeHandler());
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    bea = NouveauCompte("bea@exemple.fr", "Béa");
    // Only Ana gets a session. Béa exists to own the things that Ana must be refused.
    jetonAna = soutien::OuvrirSessionDeTest(s, ctx, ana);
    video = creerVideo(ana);
    // The raw id stays in video and the path carries its public form. The tests need both, as the
    // raw one must be refused in a path.
    chemin = "/v0/videos/" + EncoderID(Domaine::Video, video) + "/qualification";
  }

  // Sends one request as Ana. A transport error is recorded as a non-fatal failure and gives a
  // default answer, so the caller's comparisons run on without touching a missing value.
  ReponseHTTP appeler(std::string_view methode, const std::string& cible, std::string_view corps = {}) const {
    soutien::EnTetesHTTP entetes{{"Cookie", "velkor_session=" + jetonAna}};
    // An empty body goes out with no Content-Type, which is how the first refusal case below is
    // sent.
    if (!corps.empty()) { entetes.emplace_back("Content-Type", "application/json"); }
    auto r = srv->Envoyer(methode, cible, entetes, corps);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  // Assertions of the ASSERT kind need a function returning void, so the helpers that return a
  // value use EXPECT and give back an empty value on failure.
  std::string creerVideo(const std::string& compte) {
    auto v = depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "Cours", .Source = "fichier"});
    EXPECT_TRUE(v) << (v ? "" : v.error().Message());
    return v ? v->ID : std::string();
  }
  // Returns the whole row and not just its id, because vueProf also needs the name and the
  // creation time to predict the JSON.
  solo::Prof prof(const std::string& compte, const std::string& nom) {
    auto p = depot->CreerProf(ctx, {.CompteID = compte, .Nom = nom});
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? *p : solo::Prof{};
  }
  std::string lieu(const std::string& compte, const std::string& alias) {
    auto l = depot->CreerLieuPerso(ctx, {.CompteID = compte, .Alias = alias});
    EXPECT_TRUE(l) << (l ? "" : l.error().Message());
    return l ? l->ID : std::string();
  }
  std::string evenement(const std::string& compte, const std::string& nom) {
    auto e = depot->CreerEvenement(ctx, {.CompteID = compte, .Nom = nom});
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    return e ? e->ID : std::string();
  }
  // A space Béa runs, and Ana's membership of it with that status (none when empty).
  std::string espace(const std::string& statut) {
    auto e = depot->CreerEspace(ctx, {.AnimateurID = bea, .Type = "cours", .Nom = "Salsa jeudi"});
    EXPECT_TRUE(e) << (e ? "" : e.error().Message());
    if (!e) { return {}; }
    if (!statut.empty()) {
      // A membership can only be ended once it exists, so Ana joins first. For "parti" she joins
      // and is then ended with that status; for "actif" she just joins.
      EXPECT_TRUE(depot->RejoindreEspace(ctx, e->ID, ana, "membre"));
      if (statut != "actif") { EXPECT_TRUE(depot->TerminerAdhesion(ctx, e->ID, ana, statut)); }
    }
    return e->ID;
  }
  static std::string pid(const solo::Prof& p) { return EncoderID(Domaine::Prof, p.ID); }
  // Keys stand in the order the server writes them. The name goes in unescaped, so a test name
  // must hold no quote or backslash.
  static std::string vueProf(const solo::Prof& p) {
    return fmt::format(R"({{"cree_le":"{}","id":"{}","nom":"{}"}})", TempsRFC3339(p.CreeLe), pid(p), p.Nom);
  }
  // Error bodies end with a newline, which is part of the compared text.
  static std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }
  // The body of an answer with its maj_le taken out, and that time.
  static std::pair<std::string, std::string> sansMajLe(const ReponseHTTP& r) {
    // Boost.JSON keeps keys in insertion order, and assigning to an existing key leaves it in
    // place, so the text given back still shows the server's key order. The final newline is lost
    // on the way, which is why callers compare without one.
    json::object o = json::parse(r.Corps).as_object();
    // A null time comes back as the text "null" while the body still gets "T". A caller that
    // expects a real time therefore has to check the second value itself.
    std::string maj = o.at("maj_le").is_string() ? std::string(o.at("maj_le").as_string()) : "null";
    o["maj_le"] = "T";
    return {json::serialize(o), maj};
  }

  // Members are destroyed in reverse order, so srv goes before the handlers, the router and the
  // server object it answers through. Keep it declared after them.
  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<liensDesProfs> liens{};
  std::unique_ptr<cerclesDuProf> cercles{};
  std::unique_ptr<solo::CarnetsResolusParFusion> carnets{};
  std::unique_ptr<solo::HandlersProfs> profs{};
  std::unique_ptr<solo::HandlersQualification> handlers{};
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  std::string ana{}, bea{}, jetonAna{}, video{}, chemin{};
};

// A video without a sheet answers 200 with the full shape, not 404. The null maj_le is what tells
// it from a sheet that was stored and then emptied, which has a time.
TEST_P(QualificationHTTP, UneVideoJamaisQualifieeSeLitVide) {
  ReponseHTTP r = appeler("GET", chemin);
  EXPECT_EQ(r.Statut, 200);
  EXPECT_EQ(r.Corps, R"({"cours_id":null,"etiquettes":[],"evenement_id":null,"lieu_perso_id":null,"maj_le":null,)"
                     R"("niveau":"","profs":[]})"
                     "\n");
}

TEST_P(QualificationHTTP, UneFicheRemplaceeSeRelitTelleQueStockee) {
  // The lower-case "bruno" is deliberate in its effect: plain byte order would give Alma, Zoé,
  // bruno, while the answer expected below is Alma, bruno, Zoé.
  const solo::Prof zoe = prof(ana, "Zoé"), alma = prof(ana, "Alma"), bruno = prof(ana, "bruno");
  const std::string cours = espace("actif");
  const std::string salle = lieu(ana, "La Salle"), stage = evenement(ana, "Stage d'été");
  // The five first labels come down to one "salsa" once trimmed, lower-cased and rid of blanks and
  // repeats.
  std::vector<std::string> soixante{" Salsa", "salsa ", "", "  ", "SALSA"};
  // These 49 labels bring the distinct total to 50. The expected list keeps the order sent: sorted
  // as text, tag10 would come before tag2.
  for (int i = 0; i < 49; ++i) { soixante.push_back("tag" + std::to_string(i)); }
  // Six copies of "Tag0" fill the list from 54 to 60 and fold into tag0. The request passes with
  // 60 entries, so the limit on labels counts what is left after cleaning.
  while (soixante.size() < 60) { soixante.push_back("Tag0"); }
  // The body also shows what the reader tolerates: an empty teacher id is dropped, COURS_ID is
  // matched whatever its case, and an unknown key is ignored.
  const std::string corps = json::serialize(json::object{
      {"prof_ids", json::array{pid(zoe), "", pid(bruno), pid(zoe), pid(alma)}},
      {"niveau", "avance"},
      {"COURS_ID", EncoderID(Domaine::Espace, cours)},
      {"lieu_perso_id", EncoderID(Domaine::LieuPerso, salle)},
      {"evenement_id", EncoderID(Domaine::Evenement, stage)},
      {"etiquettes", json::value_from(soixante)},
      {"inconnu", 1}});
  ReponseHTTP r = appeler("PUT", chemin, corps);
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  auto [sans, maj] = sansMajLe(r);
  std::string etiquettes = R"("salsa")";
  for (int i = 0; i < 49; ++i) { etiquettes += fmt::format(R"(,"tag{}")", i); }
  // Teachers by name, whatever the order sent; a repeat gives one link.
  EXPECT_EQ(sans, fmt::format(R"({{"cours_id":"{}","etiquettes":[{}],"evenement_id":"{}","lieu_perso_id":"{}",)"
                              R"("maj_le":"T","niveau":"avance","profs":[{},{},{}]}})",
                              EncoderID(Domaine::Espace, cours), etiquettes, EncoderID(Domaine::Evenement, stage),
                              EncoderID(Domaine::LieuPerso, salle), vueProf(alma), vueProf(bruno), vueProf(zoe)));
  // This also rules out a null time, which the "T" in the compared body would hide.
  EXPECT_TRUE(LireRFC3339(maj)) << maj;
  // The whole text must match, time included, so the PUT has to answer with the time as it is
  // stored and not a more precise one.
  EXPECT_EQ(appeler("GET", chemin).Corps, r.Corps);

  // An empty object clears every part, with a new time.
  ReponseHTTP vide = appeler("PUT", chemin, "{}");
  ASSERT_EQ(vide.Statut, 200) << vide.Corps;
  auto [sansVide, majVide] = sansMajLe(vide);
  EXPECT_EQ(sansVide, R"({"cours_id":null,"etiquettes":[],"evenement_id":null,"lieu_perso_id":null,"maj_le":"T",)"
                      R"("niveau":"","profs":[]})");
  // Equality is allowed because two quick writes can carry the same time.
  EXPECT_GE(*LireRFC3339(majVide), *LireRFC3339(maj));
}

TEST_P(QualificationHTTP, ChaqueRefusRepondSonTexteEtLaisseLaFicheStockee) {
  const solo::Prof mien = prof(ana, "Mien");
  const solo::Prof sien = prof(bea, "Sien");
  // The sheet starts with a level and a teacher so that a refusal which cleared or replaced either
  // part would show in the last comparison.
  ASSERT_EQ(appeler("PUT", chemin, json::serialize(json::object{{"niveau", "debutant"},
                                                                {"prof_ids", json::array{pid(mien)}}}))
                .Statut,
            200);
  const std::string avant = appeler("GET", chemin).Corps;
  // Three ways of not being an active member: Ana left, was excluded, or never joined. The course
  // is refused with the same text in each.
  const std::string parti = espace("parti"), exclu = espace("exclu"), etranger = espace("");
  const std::string lieuDeBea = lieu(bea, "Chez Béa"), evenementDeBea = evenement(bea, "Festival");
  const std::string monLieu = lieu(ana, "Chez moi");
  // Ten blanks and one real teacher make 11 entries, and the list is refused though only one id
  // would remain. Unlike labels, teachers are counted before blanks are dropped.
  std::vector<std::string> onze(10, "");
  onze.push_back(pid(mien));
  std::vector<std::string> cinquanteEtUn;
  // t0 to t50 are 51 distinct labels, one more than the 50 that the previous test stores.
  for (int i = 0; i < 51; ++i) { cinquanteEtUn.push_back("t" + std::to_string(i)); }
  // Builds a body with a single key, so that just one rule can be the cause of the refusal.
  auto avec = [](const char* cle, const json::value& v) { return json::serialize(json::object{{cle, v}}); };
  // One refused body with the status and the exact message it must get.
  struct Cas {
    std::string corps;
    int statut;
    std::string message;
  };
  // Ids are refused alike whether they belong to Béa, are unknown, lack their public form or carry
  // another domain's, and one bad teacher refuses the whole list. Levels are matched exactly, with
  // no trimming or case folding. The last five bodies each break two neighbouring rules, which
  // together fix the order: niveau, prof_ids, lieu_perso_id, evenement_id, cours_id, etiquettes.
  for (const Cas& c : std::vector<Cas>{
           {"", 400, "corps JSON invalide"},
           {"[1]", 400, "corps JSON invalide"},
           {avec("prof_ids", "prof_x"), 400, "corps JSON invalide"},
           {avec("etiquettes", json::array{1}), 400, "corps JSON invalide"},
           {avec("niveau", "Debutant"), 400, "niveau invalide (debutant|intermediaire|avance)"},
           {avec("niveau", " avance"), 400, "niveau invalide (debutant|intermediaire|avance)"},
           {avec("prof_ids", json::value_from(onze)), 400, "trop de profs sur une seule vidéo"},
           {avec("prof_ids", json::array{pid(mien), pid(sien)}), 404, "prof introuvable"},
           {avec("prof_ids", json::array{mien.ID}), 404, "prof introuvable"},
           {avec("prof_ids", json::array{EncoderID(Domaine::LieuPerso, mien.ID)}), 404, "prof introuvable"},
           {avec("prof_ids", json::array{EncoderID(Domaine::Prof, NouvelUUID())}), 404, "prof introuvable"},
           {avec("lieu_perso_id", json::string(EncoderID(Domaine::LieuPerso, lieuDeBea))), 404, "lieu introuvable"},
           {avec("lieu_perso_id", json::string(EncoderID(Domaine::LieuPerso, NouvelUUID()))), 404, "lieu introuvable"},
           {avec("lieu_perso_id", json::string(monLieu)), 404, "lieu introuvable"},
           {avec("lieu_perso_id", json::string(EncoderID(Domaine::Evenement, monLieu))), 404, "lieu introuvable"},
           {avec("evenement_id", json::string(EncoderID(Domaine::Evenement, evenementDeBea))), 404,
            "événement introuvable"},
           {avec("evenement_id", json::string(EncoderID(Domaine::LieuPerso, monLieu))), 404, "événement introuvable"},
           {avec("cours_id", json::string(EncoderID(Domaine::Espace, parti))), 404, "cours introuvable"},
           {avec("cours_id", json::string(EncoderID(Domaine::Espace, exclu))), 404, "cours introuvable"},
           {avec("cours_id", json::string(EncoderID(Domaine::Espace, etranger))), 404, "cours introuvable"},
           {avec("cours_id", json::string(EncoderID(Domaine::Video, parti))), 404, "cours introuvable"},
           {avec("etiquettes", json::value_from(cinquanteEtUn)), 400, "trop d'étiquettes sur une seule vidéo"},
           // Checked in this order, the first failure answering.
           {json::serialize(json::object{{"niveau", "expert"}, {"prof_ids", json::value_from(onze)}}), 400,
            "niveau invalide (debutant|intermediaire|avance)"},
           {json::serialize(json::object{{"prof_ids", json::array{pid(sien)}}, {"lieu_perso_id", "x"}}), 404,
            "prof introuvable"},
           {json::serialize(json::object{{"lieu_perso_id", "x"}, {"evenement_id", "x"}}), 404, "lieu introuvable"},
           {json::serialize(json::object{{"evenement_id", "x"}, {"cours_id", "x"}}), 404, "événement introuvable"},
           {json::serialize(json::object{{"cours_id", "x"}, {"etiquettes", json::value_from(cinquanteEtUn)}}), 404,
            "cours introuvable"},
       }) {
    ReponseHTTP r = appeler("PUT", chemin, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.corps;
    EXPECT_EQ(r.Corps, erreur(c.message)) << c.corps;
  }
  // The text includes maj_le, so a rewrite with the same values but a new time would also be
  // noticed.
  EXPECT_EQ(appeler("GET", chemin).Corps, avant);
}

TEST_P(QualificationHTTP, LaVideoDUnAutreCompteOuInconnueRepond404) {
  const std::string autre = creerVideo(bea);
  // In turn: Béa's video, an unknown one, Ana's own video as a bare UUID, and that same UUID
  // encoded as a teacher. The last two name a row she owns, so the form of the id alone is enough
  // to refuse it.
  for (const std::string& id : {EncoderID(Domaine::Video, autre), EncoderID(Domaine::Video, NouvelUUID()), video,
                                EncoderID(Domaine::Prof, video)}) {
    for (const char* methode : {"GET", "PUT"}) {
      // "{}" is a body that PUT accepts on a valid video, so the 404 can only come from the video.
      ReponseHTTP r = appeler(methode, "/v0/videos/" + id + "/qualification", "{}");
      EXPECT_EQ(r.Statut, 404) << methode << " " << id;
      EXPECT_EQ(r.Corps, erreur("vidéo introuvable")) << methode << " " << id;
    }
  }
  // Asks the store directly, since Ana can't read this sheet by HTTP: the refused PUT must not
  // have created one.
  EXPECT_FALSE(depot->QualificationDeVideo(ctx, autre).value());
}

TEST_P(QualificationHTTP, UnProfRetireQuitteLaFicheQuiResteEnPlace) {
  const solo::Prof a = prof(ana, "A"), b = prof(ana, "B");
  // Two teachers and a label are stored so that the deletion has something to leave behind: B and
  // "salsa" must survive A.
  ReponseHTTP r = appeler("PUT", chemin, json::serialize(json::object{{"prof_ids", json::array{pid(a), pid(b)}},
                                                                      {"etiquettes", json::array{"salsa"}}}));
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  ASSERT_EQ(appeler("DELETE", "/v0/profs/" + pid(a)).Statut, 204);
  auto [apres, maj] = sansMajLe(appeler("GET", chemin));
  EXPECT_EQ(apres, fmt::format(R"({{"cours_id":null,"etiquettes":["salsa"],"evenement_id":null,"lieu_perso_id":null,)"
                               R"("maj_le":"T","niveau":"","profs":[{}]}})",
                               vueProf(b)));
  EXPECT_EQ(maj, sansMajLe(r).second);  // the sheet itself was not rewritten
}

// The bodies above run once on each root, with the same expected text for both.
INSTANTIATE_TEST_SUITE_P(Racines, QualificationHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
