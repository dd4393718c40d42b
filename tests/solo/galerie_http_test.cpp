// The gallery's two routes over real sockets, through the real router and guards, on both roots:
// the exact answers, every refusal and its text.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/compte.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/video/video.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/galerie.hpp"
#include "racine/serveur.hpp"
#include "tests/support/client_http.hpp"
#include "tests/support/magasin_reglable.hpp"
#include "tests/support/navigateur.hpp"
#include "tests/support/racine_depot.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;

// Dereferences the parse result unchecked, so it is only fit for literals that are valid RFC 3339.
video::Instant T(const char* rfc3339) { return *LireRFC3339(rfc3339); }

// Each test gets its own store, router, server and signed-in account. The same Serveur object sits
// behind the HTTP routes and the direct store calls, so a test can prepare data through `depot`
// and observe it through `get`.
class GalerieHTTP : public soutien::RacineDepot {
 protected:
  // The base opens the store for the current parameter, and everything after it depends on that
  // store.
  void SetUp() override {
    soutien::RacineDepot::SetUp();
    // A fatal assertion in the base only returns from the base's own SetUp. Without this check the
    // next line would dereference a store that may not exist.
    if (HasFatalFailure()) { return; }
    s.poserDepot(*depot);
    enregistrerRoutesGalerie(mux, s);
    // The server takes its handler from the router once the gallery's routes are on it, and
    // listens for the whole test.
    srv = std::make_unique<soutien::ServeurDeTest>(mux.CommeHandler());
    ana = NouveauCompte("ana@exemple.fr", "Ana");
    // The token `get` sends with each request. Tests about refusals bypass `get` and choose their
    // own cookie.
    jeton = soutien::OuvrirSessionDeTest(s, ctx, ana);
  }
  // A transport failure is recorded as a non-fatal failure and yields a default response, so
  // callers can go on comparing fields without testing for a result first.
  ReponseHTTP get(const std::string& cible) {
    auto r = srv->Envoyer("GET", cible, {{"Cookie", "velkor_session=" + jeton}});
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : ReponseHTTP{};
  }
  // Creates directly in the store under Ana's account, without HTTP. On failure the test is marked
  // failed and an empty record is returned.
  solo::Video video(std::string titre) {
    auto v = depot->CreerVideo(ctx, {.CompteID = ana, .Titre = std::move(titre), .Source = "fichier"});
    EXPECT_TRUE(v);
    return v ? *v : solo::Video{};
  }
  // Builds the exact error body, final newline included: `non connecté` gives {"error":"non
  // connecté"} and a line feed. The doubled braces are fmt's escape for literal ones. The message
  // is inserted unescaped, so it must hold no quote or backslash.
  static std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }

  // Members are destroyed in reverse order of declaration: the server goes first, then the router
  // its handler came from, then the Serveur the routes were registered with. Keep this order when
  // adding members.
  Serveur s{};
  plateforme::Routeur mux{};
  std::unique_ptr<soutien::ServeurDeTest> srv{};
  std::string ana{}, jeton{};
};

TEST_P(GalerieHTTP, UnePageEstLaVueDeChaqueVideoEtSesCurseurs) {
  // The angle brackets in the title bring the escaping of such characters into the exact
  // comparison below.
  const solo::Video v = video("Cours <jeudi>");
  ReponseHTTP r = get("/v0/videos");
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  // The expected entry starts from the video's own view and adds the sheet of an unqualified
  // video: every key is present, with null, an empty text or an empty list.
  json::object entree = video::Vue(v);
  entree["qualification"] = json::parse(R"({"cours_id":null,"etiquettes":[],"evenement_id":null,"lieu_perso_id":null,)"
                                        R"("maj_le":null,"niveau":"","profs":[]})");
  // Boost.JSON appends a new key at the end of the object, whereas the response is compared as
  // text, so "qualification" has to be moved to its sorted place first.
  TrierCles(entree);
  // Compares the whole body byte for byte: envelope keys in alphabetical order, both cursors null
  // because a single video fits on one page, and the final newline.
  EXPECT_EQ(r.Corps, R"({"curseur_arriere":null,"curseur_avant":null,"tri_applique":"ajout","videos":[)" +
                         EncoderJSON(entree) + "]}\n");

  video("deux");
  video("trois");
  // Three videos with a limit of 2 make pages of 2 and 1. The first page has no backward cursor
  // and the last has no forward one.
  auto page = json::parse(get("/v0/videos?limite=2").Corps).as_object();
  EXPECT_EQ(page.at("videos").as_array().size(), 2u);
  EXPECT_EQ(page.at("curseur_arriere"), nullptr);
  // The cursor goes into the next URL without percent-encoding, which works because its alphabet
  // is the URL one and it carries no padding.
  const std::string suite(page.at("curseur_avant").as_string());
  auto fin = json::parse(get("/v0/videos?limite=2&curseur=" + suite).Corps).as_object();
  EXPECT_EQ(fin.at("videos").as_array().size(), 1u);
  EXPECT_EQ(fin.at("curseur_avant"), nullptr);
  EXPECT_TRUE(fin.at("curseur_arriere").is_string());

  // Before the first page: nothing, the applied sort, no cursor.
  EXPECT_EQ(get("/v0/videos?sens=arriere&non_datees=true").Corps,
            R"({"curseur_arriere":null,"curseur_avant":null,"tri_applique":"prise","videos":[]})" "\n");

  // `%2B2` decodes to `+2` and limits the page to 2. The other values fall back to the default of
  // 50 or are capped at 200, both above the three videos present, so all three come back and no
  // value is refused.
  for (auto [limite, nb] : std::vector<std::pair<std::string, std::size_t>>{
           {"%2B2", 2}, {"-5", 3}, {"abc", 3}, {"99999999999", 3}, {"2.0", 3}}) {
    auto p = json::parse(get("/v0/videos?limite=" + limite).Corps).as_object();
    EXPECT_EQ(p.at("videos").as_array().size(), nb) << limite;
  }
}

// The address of a thumbnail is not stored with the video: it is made while answering, and only if
// an object store is set.
TEST_P(GalerieHTTP, UneVignetteArriveeVientAvecSonAdresseQuandUnMagasinEstArme) {
  const solo::Video v = video("vignette");
  const std::string cle = "u/" + ana + "/" + v.ID + "/vignette.jpg";
  // Records the thumbnail as already deposited, without sending any bytes. Its deposit date is
  // what makes it count as arrived.
  ASSERT_TRUE(depot->MajVignetteVideo(ctx, v.ID, video::ObjetVideo{.Cle = cle, .TypeContenu = "image/jpeg",
                                                                    .TailleOctets = 9, .DeposeLe = v.CreeLe}));
  // Requests the page anew at each call, so the calls below see the state of the server at that
  // moment.
  auto vignette = [&] {
    auto page = json::parse(get("/v0/videos").Corps).as_object();
    return page.at("videos").as_array().at(0).at("vignette").as_object();
  };
  EXPECT_FALSE(vignette().contains("url"));  // no store
  // Set after the routes were registered and while the server is running, so the handler has to
  // look the store up on each request rather than keep what it saw at registration.
  s.stockage = std::make_unique<soutien::MagasinReglable>();
  // The test store puts the key and the lifetime in the address it returns, which shows that both
  // reached it. The lifetime of 3600 is also the value announced to the client.
  EXPECT_EQ(vignette().at("url").as_string(), "https://magasin.test/lecture/" + cle + "?ttl=3600");
  EXPECT_EQ(vignette().at("expire_dans_s"), 3600);
}

// Each refused request is compared with its complete body, so changing a message, even its
// punctuation, breaks this test.
TEST_P(GalerieHTTP, ChaqueRefusRepondSonTexte) {
  video("une");
  // A second video is needed for a page limited to 1 to have something after it, and therefore a
  // forward cursor.
  video("deux");
  auto premiere = json::parse(get("/v0/videos?limite=1").Corps).as_object();
  ASSERT_TRUE(premiere.at("curseur_avant").is_string());
  const std::string curseur(premiere.at("curseur_avant").as_string());
  // Both identifiers are well formed but belong to different domains, so the refusals below come
  // from the domain and not from a malformed text.
  const std::string vid = EncoderID(Domaine::Video, NouvelUUID());
  const std::string prof = EncoderID(Domaine::Prof, NouvelUUID());
  const std::string illisible = "curseur illisible ou étranger au tri demandé";
  struct Cas {
    std::string cible, corps;
  };
  // The cursor was made under `ajout`. `%3D` decodes to a trailing `=`, which is refused although
  // the rest is intact. With several bad filters at once, a single one is named: `lieu=x&prof=y`
  // answers about `lieu`. Level and grouping names are case-sensitive, so `Avance` and `Prof` are
  // refused.
  for (const Cas& c : std::vector<Cas>{
           // An unfiltered page's cursor under a filter that switches the sort.
           {"/v0/videos?niveau=avance&curseur=" + curseur, erreur(illisible)},
           {"/v0/videos?tri=prise&curseur=" + curseur, erreur(illisible)},
           {"/v0/videos?curseur=" + curseur + "%3D", erreur(illisible)},
           {"/v0/videos?curseur=" + curseur.substr(0, curseur.size() / 2), erreur(illisible)},
           {"/v0/videos?curseur=pas-un-curseur", erreur(illisible)},
           {"/v0/videos?prof=" + vid, erreur("le filtre « prof » n'est pas un identifiant de ce domaine")},
           {"/v0/videos?lieu=x&prof=y&evenement=" + prof,
            erreur("le filtre « lieu » n'est pas un identifiant de ce domaine")},
           {"/v0/videos?cours=" + prof, erreur("le filtre « cours » n'est pas un identifiant de ce domaine")},
           {"/v0/videos?niveau=Avance", erreur("niveau invalide (debutant|intermediaire|avance)")},
           {"/v0/videos/regroupements", erreur("par attendu : prof|danse|evenement|cours|lieu|niveau|etiquette")},
           {"/v0/videos/regroupements?par=Prof",
            erreur("par attendu : prof|danse|evenement|cours|lieu|niveau|etiquette")},
       }) {
    ReponseHTTP r = get(c.cible);
    // Non-fatal checks, labelled with the target, let the remaining cases run after one has
    // failed.
    EXPECT_EQ(r.Statut, 400) << c.cible;
    EXPECT_EQ(r.Corps, c.corps) << c.cible;
  }
  // With the sort stated, the same cursor is accepted under a filter.
  EXPECT_EQ(get("/v0/videos?niveau=avance&tri=ajout&curseur=" + curseur).Statut, 200);
  // Behind Auth.
  auto sans = srv->Envoyer("GET", "/v0/videos");
  // Must be fatal, since the next line dereferences the result.
  ASSERT_TRUE(sans);
  EXPECT_EQ(sans->Statut, 401);
}

// Goes round the loop a client makes: list the groups, take a group's key, and pass it unchanged
// to the gallery under the parameter of the same name.
TEST_P(GalerieHTTP, LesClesDesPaquetsOuvrentLaGalerieFiltree) {
  // One video is qualified on every axis and the other on none, so each grouping yields exactly
  // two groups.
  const solo::Video v = video("qualifiée");
  video("autre");
  const solo::Prof p = depot->CreerProf(ctx, {.CompteID = ana, .Nom = "Camille"}).value();
  const std::string lieu = depot->CreerLieuPerso(ctx, {.CompteID = ana, .Alias = "studio"}).value().ID;
  // A single value on each of the four axes, so each grouping has one keyed group holding this
  // video.
  ASSERT_TRUE(depot->RemplacerQualification(
      ctx, {.VideoID = v.ID, .CompteID = ana, .Niveau = "avance", .LieuPersoID = lieu, .Etiquettes = {"tour"},
            .ProfIDs = {p.ID}}));
  for (const std::string par : {"prof", "lieu", "niveau", "etiquette"}) {
    SCOPED_TRACE(par);
    auto paquets = json::parse(get("/v0/videos/regroupements?par=" + par).Corps).at("paquets").as_array();
    ASSERT_EQ(paquets.size(), 2u);
    // The group without a value comes last and counts the video left unqualified.
    EXPECT_EQ(paquets[1].at("nb"), 1);
    const std::string cle(paquets[0].at("cle").as_string());
    auto page = json::parse(get("/v0/videos?" + par + "=" + cle).Corps).as_object();
    ASSERT_EQ(page.at("videos").as_array().size(), 1u);
    EXPECT_EQ(page.at("videos").at(0).at("titre"), "qualifiée");
    // No sort is asked for, so the presence of a filter is what switches it from `ajout` to
    // `prise`.
    EXPECT_EQ(page.at("tri_applique"), "prise");
  }
  // The key is the identifier encoded for its domain, as clients see it, and not the store's raw
  // UUID. The `prof` filter expects that same form.
  EXPECT_EQ(json::parse(get("/v0/videos/regroupements?par=prof").Corps).at("paquets").at(0).at("cle").as_string(),
            EncoderID(Domaine::Prof, p.ID));
  // A filtered page carries the full sheet too: references as encoded identifiers, and the teacher
  // with a name rather than an identifier alone.
  auto qualif = json::parse(get("/v0/videos?prof=" + EncoderID(Domaine::Prof, p.ID)).Corps)
                    .at("videos").at(0).at("qualification").as_object();
  EXPECT_EQ(qualif.at("niveau"), "avance");
  EXPECT_EQ(qualif.at("lieu_perso_id").as_string(), EncoderID(Domaine::LieuPerso, lieu));
  EXPECT_EQ(qualif.at("profs").at(0).at("nom"), "Camille");
}

// With no video at all, the answer is still one group, with a null key and a count of 0, not an
// empty list. Its label depends on the axis.
TEST_P(GalerieHTTP, UnCompteSansVideoNAQueLePaquetSans) {
  for (auto [par, libelle] : std::vector<std::pair<std::string, std::string>>{
           {"niveau", "sans niveau indiqué"}, {"prof", "sans prof indiqué"}, {"etiquette", "sans étiquette"}}) {
    ReponseHTTP r = get("/v0/videos/regroupements?par=" + par);
    EXPECT_EQ(r.Statut, 200);
    EXPECT_EQ(r.Corps, fmt::format(R"({{"paquets":[{{"cle":null,"libelle":"{}","nb":0}}],"par":"{}"}})", libelle, par) +
                           "\n");
  }
}

// The page reads the session in its own exchange with the store; the guard still answers first,
// with Auth's refusals, before any refusal of the page's own.
TEST_P(GalerieHTTP, LaGardeRepondAvantLesRefusDeLaPage) {
  video("une");
  const std::string suspendue = NouveauCompte("sue@exemple.fr", "Sue");
  // The session is opened later, in the table below, for an account already suspended. The token
  // is therefore a known one, and the 403 comes from the state of the account.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, suspendue));
  const std::string persona = NouveauCompte("ana@recette.velkor.invalid", "Ana");
  // Spelled out in full because this refusal carries a `code` beside the message, which `erreur`
  // does not produce.
  const std::string suspendu = R"({"code":"compte_suspendu","error":"compte suspendu"})"
                               "\n";
  struct Cas {
    std::string nom, cookie;
    int statut;
    std::string corps;
  };
  for (const Cas& c : std::vector<Cas>{
           {"aucun cookie", "", 401, erreur("non connecté")},
           {"jeton inconnu", "velkor_session=inconnu", 401, erreur("non connecté")},
           {"jeton vide", "velkor_session=", 401, erreur("non connecté")},
           {"compte suspendu", "velkor_session=" + soutien::OuvrirSessionDeTest(s, ctx, suspendue), 403, suspendu},
           // Without the acceptance mode, the personas' domain opens nothing.
           {"domaine des personas", "velkor_session=" + soutien::OuvrirSessionDeTest(s, ctx, persona), 401,
            erreur("non connecté")},
       }) {
    // With a valid session the first and last targets would answer 200 and the two in the middle
    // 400. The same refusal on all four shows that the guard's verdict does not depend on what the
    // page would have said.
    for (const std::string cible : {"/v0/videos", "/v0/videos?curseur=pas-un-curseur", "/v0/videos?niveau=Avance",
                                    "/v0/videos?sens=arriere"}) {
      SCOPED_TRACE(c.nom + " " + cible);
      // An empty cookie means sending no Cookie header at all, which is a different request from
      // `velkor_session=` with an empty token.
      auto r = c.cookie.empty() ? srv->Envoyer("GET", cible) : srv->Envoyer("GET", cible, {{"Cookie", c.cookie}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Statut, c.statut);
      EXPECT_EQ(r->Corps, c.corps);
    }
  }
}

// On PostgreSQL the session and the page go out in one batch: a failure of either is still answered
// as that read's own, the page's after the guard let the request through.
TEST_P(GalerieHTTP, UnEchecDeLaPageOuDeLaSessionRepondCommeSaLecture) {
  // Table renaming and the shared batch only make sense on PostgreSQL, so the memory run stops
  // here.
  if (!SurPg()) { GTEST_SKIP() << "le lot est celui de PostgreSQL"; }
  video("une");
  ASSERT_EQ(get("/v0/videos").Statut, 200);  // the batch's statements prepared on a connection
  // Hiding this table makes the page's read fail while the session's still succeeds: the guard
  // lets the request through and the failure comes out as a 500.
  Sql("ALTER TABLE qualification_video RENAME TO qualification_video_cachee");
  ReponseHTTP page = get("/v0/videos");
  EXPECT_EQ(page.Statut, 500) << page.Corps;
  // Now the session is unknown and the page's read would fail as well. The answer is 401, so the
  // session's outcome is examined first.
  auto sans = srv->Envoyer("GET", "/v0/videos", {{"Cookie", "velkor_session=inconnu"}});
  ASSERT_TRUE(sans);
  EXPECT_EQ(sans->Statut, 401);
  // Restored before the session table is hidden, so that only one of the two reads is broken at a
  // time.
  Sql("ALTER TABLE qualification_video_cachee RENAME TO qualification_video");
  Sql("ALTER TABLE session RENAME TO session_cachee");
  // A valid token whose session cannot be read is answered like an unknown one, with 401 and not
  // 500.
  EXPECT_EQ(get("/v0/videos").Statut, 401);
  Sql("ALTER TABLE session_cachee RENAME TO session");
  // After both failures the same request succeeds again, so neither leaves a connection or a
  // prepared statement unusable.
  EXPECT_EQ(get("/v0/videos").Statut, 200);
}

// PostgreSQL holds 'infinity' and '-infinity' in a timestamptz; both stores carry them as the
// clock's two ends. Paging one video at a time must pass over them in both sorts and both
// directions, with the order a single page shows.
TEST_P(GalerieHTTP, LesDatesInfiniesSePassentEnPaginantDansLesDeuxSens) {
  using Horloge = std::chrono::system_clock;
  // In memory the store stamps the creation with its clock; on PostgreSQL the row is changed after.
  auto creeeLe = [&](std::string titre, std::optional<video::Instant> cree, std::optional<video::Instant> prise) {
    // Imposes the creation time for this one creation. It is cleared right after, so the next
    // video does not inherit it.
    instantDuMagasin = cree;
    solo::Video v = video(std::move(titre));
    instantDuMagasin.reset();
    if (cree && SurPg()) {
      // Any value other than the clock's maximum is written as '-infinity', so callers must pass
      // one of the two ends or nothing.
      Sql(fmt::format("UPDATE video SET cree_le = '{}' WHERE id = $1",
                      *cree == Horloge::time_point::max() ? "infinity" : "-infinity"), v.ID);
    }
    if (prise) {
      v.DatePriseSaisie = prise;
      EXPECT_TRUE(depot->MajVideo(ctx, v));
    }
    return EncoderID(Domaine::Video, v.ID);
  };
  // By capture date the expected order is infinity, 2025, minus infinity, then the undated video:
  // having no date ranks after even the earliest one. By creation the two infinite ones are at the
  // ends, with the two ordinary ones between them.
  const std::string plusTard = creeeLe("infinie", Horloge::time_point::max(), Horloge::time_point::max());
  const std::string datee = creeeLe("datée", std::nullopt, T("2025-07-01T08:00:00Z"));
  const std::string plusTot = creeeLe("infinie avant", Horloge::time_point::min(), Horloge::time_point::min());
  const std::string sansDate = creeeLe("sans date", std::nullopt, std::nullopt);

  auto ids = [](const json::object& page) {
    std::vector<std::string> lus;
    for (const json::value& v : page.at("videos").as_array()) { lus.emplace_back(v.at("id").as_string()); }
    return lus;
  };
  // A failed request gives an empty object, which ends the forward loop below instead of throwing
  // on a missing key.
  auto page = [&](const std::string& cible) {
    ReponseHTTP r = get(cible);
    EXPECT_EQ(r.Statut, 200) << cible << " " << r.Corps;
    return r.Statut == 200 ? json::parse(r.Corps).as_object() : json::object{};
  };
  // An absent or null cursor becomes an empty string, the loops' signal that there is no further
  // page.
  auto curseur = [](const json::object& p, const char* cle) {
    return p.contains(cle) && p.at(cle).is_string() ? std::string(p.at(cle).as_string()) : std::string();
  };
  for (const std::string tri : {"ajout", "prise"}) {
    SCOPED_TRACE(tri);
    // One page holding everything is the reference that both walks must reproduce.
    const std::vector<std::string> entiere = ids(page("/v0/videos?tri=" + tri));
    ASSERT_EQ(entiere.size(), 4u);
    EXPECT_EQ(entiere.front(), plusTard);
    if (tri == "prise") {
      EXPECT_EQ(entiere, (std::vector<std::string>{plusTard, datee, plusTot, sansDate}));
    } else {
      // Under `ajout` only the two ends are asserted here. The order of the two ordinary videos is
      // taken from the reference page.
      EXPECT_EQ(entiere.back(), plusTot);
    }
    // Forwards to the end, then backwards from the last page to the first.
    std::vector<std::string> avant;
    json::object p = page("/v0/videos?limite=1&tri=" + tri);
    // Four videos at one per page need four requests. The bound of 5 stops a cursor that would
    // keep returning the same page.
    for (int n = 0; n < 5 && !p.empty(); ++n) {
      for (std::string& id : ids(p)) { avant.push_back(std::move(id)); }
      const std::string suite = curseur(p, "curseur_avant");
      // Leaves `p` on the last page, whose backward cursor starts the return walk.
      if (suite.empty()) { break; }
      p = page("/v0/videos?limite=1&tri=" + tri + "&curseur=" + suite);
    }
    EXPECT_EQ(avant, entiere);
    std::vector<std::string> arriere;
    std::string retour = curseur(p, "curseur_arriere");
    for (int n = 0; n < 5 && !retour.empty(); ++n) {
      json::object q = page("/v0/videos?limite=1&sens=arriere&tri=" + tri + "&curseur=" + retour);
      // Each page read backwards precedes the ones already collected, so its video goes to the
      // front.
      for (std::string& id : ids(q)) { arriere.insert(arriere.begin(), std::move(id)); }
      retour = curseur(q, "curseur_arriere");
    }
    // The backward walk starts before the last page's video and never returns it, so it is added
    // by hand to compare with the whole list.
    arriere.push_back(entiere.back());
    EXPECT_EQ(arriere, entiere);
  }
}

// Runs every test above twice, once per kind of store, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Racines, GalerieHTTP, ::testing::Values(soutien::Sorte::Memoire, soutien::Sorte::Pg),
                         soutien::NomDeSorte);

}  // namespace
