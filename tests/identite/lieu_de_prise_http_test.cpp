// The shooting-zone routes through the whole route table over real sockets, on both roots: the
// consent rules, every refusal in its order, the exact answers, and what each erasure touches.
#include "racine/cablage/lieu_de_prise.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "tests/support/navigateur.hpp"

namespace {

namespace json = boost::json;
using soutien::Navigateur;
using soutien::ReponseHTTP;

// Builds the exact error body, final newline included. The doubled braces are how fmt writes a
// literal brace. The message is inserted without JSON escaping, so it must not contain quotes or
// backslashes.
std::string erreur(std::string_view message) { return fmt::format(R"({{"error":"{}"}})", message) + "\n"; }
const std::string kNonConsentie =
    R"({"code":"zone_prise_non_consentie","error":"le lieu de prise n'a pas été autorisé pour cette vidéo"})"
    "\n";
// More decimals than are kept, and a longitude ending on a half: stored and answered, this
// position becomes 48.858 and 2.295.
constexpr std::string_view kCorpsZone = R"({"lat": 48.857712345, "lon": 2.2945, "source": "appareil"})";
// Identical to the body above but for the one-time consent, so any difference in the answer comes
// from that field.
constexpr std::string_view kCorpsZoneCetteFois =
    R"({"lat": 48.857712345, "lon": 2.2945, "source": "appareil", "pour_cette_fois": true})";

// Each test starts with a running server, one account on the current terms, a browser signed in as
// that account, and one video of hers without a zone. Tests arrange state directly through the
// store and act through the browser, then read the store again to check what was really written.
class LieuDePriseHTTP : public soutien::RacineHTTP {
 protected:
  void SetUp() override {
    RacineHTTP::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be tested
    // here; going on would use a store or server that may not be ready.
    if (HasFatalFailure()) { return; }
    Demarrer();
    ana = aJour(Creer("ana@exemple.fr", "Ana"));
    nav = std::make_unique<Navigateur>(ConnecterDirectement(ana.ID));
    video = poser(ana.ID);
  }
  // Brings an account onto the terms in force, which the writing routes require. The value
  // returned is the one passed in, not read again, so its acceptance fields do not show the
  // change; use it for its ID.
  Compte aJour(Compte c) {
    EXPECT_TRUE(depot->AccepterConditions(ctx, c.ID, "2026-12", true, std::chrono::system_clock::now()));
    return c;
  }
  std::string poser(const std::string& compte) {
    return depot->CreerVideo(ctx, {.CompteID = compte, .Titre = "cours", .Source = "fichier"}).value().ID;
  }
  // Routes take the encoded public ID while the store takes the raw one, hence the conversion here
  // and nowhere in the calls to the store.
  static std::string chemin(const std::string& videoID) {
    return "/v0/videos/" + EncoderID(Domaine::Video, videoID) + "/zone-de-prise";
  }
  // Sets the regime behind the routes, which is how a test gets a choice made under older terms.
  // The time goes with every choice except "demander", which carries none.
  void regime(const std::string& choix, const std::string& version) {
    std::optional<std::chrono::system_clock::time_point> le;
    if (choix != "demander") { le = std::chrono::system_clock::now(); }
    ASSERT_TRUE(depot->MajChoixZonePrise(ctx, ana.ID, choix, version, le));
  }
  // Reads the zone afresh from the store. An empty result means the video has no zone; a video
  // that does not exist makes value() throw instead, so pass existing ones.
  std::optional<video::ZonePrise> zoneDe(const std::string& videoID) {
    return depot->VideoParID(ctx, videoID).value().value().ZonePrise;
  }

  Compte ana{};
  std::unique_ptr<Navigateur> nav{};
  std::string video{};
};

// Consent comes either from a "toujours" given under the current terms or from the one-time flag
// in the body. "jamais" overrides that flag: the third row sends it and is still refused.
TEST_P(LieuDePriseHTTP, LeRegimeDecideSiLaZoneEstEcrite) {
  struct Cas {
    const char* choix;
    const char* version;
    std::string_view corps;
    bool ecrite;
  };
  for (const Cas& c : std::vector<Cas>{
           {"demander", "", kCorpsZone, false},
           {"demander", "", kCorpsZoneCetteFois, true},
           {"jamais", "2026-12", kCorpsZoneCetteFois, false},
           {"toujours", "2026-12", kCorpsZone, true},
           // A "toujours" of older terms no longer counts by itself.
           {"toujours", "2025-06", kCorpsZone, false},
           {"toujours", "2025-06", kCorpsZoneCetteFois, true},
       }) {
    // Clears what the previous row wrote; otherwise a refused write would leave that zone in place
    // and the check for no zone would fail.
    ASSERT_TRUE(depot->MajZonePrise(ctx, video, std::nullopt));
    regime(c.choix, c.version);
    // One second of margin, so that the strict comparison below does not hinge on how finely the
    // store keeps the time.
    const auto avant = std::chrono::system_clock::now() - std::chrono::seconds(1);
    ReponseHTTP r = nav->Envoyer("PUT", chemin(video), c.corps);
    const std::string cas = std::string(c.choix) + " " + c.version + " " + std::string(c.corps);
    if (!c.ecrite) {
      EXPECT_EQ(r.Statut, 403) << cas;
      EXPECT_EQ(r.Corps, kNonConsentie) << cas;
      // The status alone would not prove the refusal: the store must also have stayed empty.
      EXPECT_FALSE(zoneDe(video)) << cas;
      continue;
    }
    ASSERT_EQ(r.Statut, 200) << cas << r.Corps;
    const auto z = zoneDe(video);
    ASSERT_TRUE(z) << cas;
    // Stamped with the terms in force now, whatever authorised it; answered as stored, rounded.
    EXPECT_EQ(z->ConsentieVersion, "2026-12") << cas;
    EXPECT_GT(z->ConsentieLe, avant) << cas;
    // The answer is the full view of the video, built here from what the store now holds, so it
    // cannot echo the unrounded position that was sent.
    EXPECT_EQ(r.Corps, EncoderJSON(video::Vue(depot->VideoParID(ctx, video).value().value())) + "\n") << cas;
    // The zone is spelled out as well, because the comparison above uses the same view function as
    // the server and would not notice a change in its format. Here 48.857712345 must read 48.858
    // and 2.2945 must read 2.295.
    EXPECT_EQ(EncoderJSON(json::parse(r.Corps).at("zone_prise")),
              R"({"consentie_le":")" + TempsRFC3339(z->ConsentieLe) +
                  R"(","consentie_version":"2026-12","lat":48.858,"lon":2.295,"precision_decimales":3,)"
                  R"("source":"appareil"})")
        << cas;
  }
}

TEST_P(LieuDePriseHTTP, ChaqueRefusDEcritureRepondSonTexteDansSonOrdre) {
  // With a valid "toujours" in place, consent cannot be the cause of a refusal below, so each row
  // meets the check it is meant for.
  regime("toujours", "2026-12");
  const Compte bea = aJour(Creer("bea@exemple.fr", "Béa"));
  const std::string sienne = poser(bea.ID);
  struct Cas {
    std::string chemin;
    std::string corps;
    int statut;
    std::string reponse;
  };
  // One text for three situations: another account's video, an ID encoded for the wrong domain and
  // a video that does not exist. The caller cannot tell them apart, and so does not learn that
  // someone else's video exists.
  const std::string introuvable = erreur("vidéo introuvable");
  for (const Cas& c : std::vector<Cas>{
           // Ownership before the body: another's video is 404 even with a body that does not decode.
           {chemin(sienne), "pas du json", 404, introuvable},
           {"/v0/videos/" + EncoderID(Domaine::Compte, video) + "/zone-de-prise", std::string(kCorpsZone), 404,
            introuvable},
           {chemin("00000000-0000-4000-8000-000000000000"), std::string(kCorpsZone), 404, introuvable},
           {chemin(video), "pas du json", 400, erreur("corps JSON invalide")},
           {chemin(video), R"({"lat": "48.8", "lon": 2.3, "source": "appareil"})", 400, erreur("corps JSON invalide")},
           {chemin(video), R"({"lat": 48.8, "source": "appareil"})", 400,
            erreur("lat et lon sont requis (une moitié de position ne désigne rien)")},
           {chemin(video), R"({"lat": 48.8, "lon": null, "source": "appareil"})", 400,
            erreur("lat et lon sont requis (une moitié de position ne désigne rien)")},
           {chemin(video), R"({"lat": 90.0001, "lon": 0, "source": "appareil"})", 400,
            erreur("coordonnées hors bornes terrestres")},
           {chemin(video), R"({"lat": 0, "lon": -180.0001, "source": "appareil"})", 400,
            erreur("coordonnées hors bornes terrestres")},
           {chemin(video), R"({"lat": 0, "lon": 0})", 400, erreur("source attendue : metadonnees|appareil")},
           {chemin(video), R"({"lat": 0, "lon": 0, "source": "gps"})", 400,
            erreur("source attendue : metadonnees|appareil")},
       }) {
    ReponseHTTP r = nav->Envoyer("PUT", c.chemin, c.corps);
    EXPECT_EQ(r.Statut, c.statut) << c.chemin << " " << c.corps;
    EXPECT_EQ(r.Corps, c.reponse) << c.chemin << " " << c.corps;
  }
  // After all the refusals neither video has a zone, so no check runs after a write.
  EXPECT_FALSE(zoneDe(video));
  EXPECT_FALSE(zoneDe(sienne));

  // The bounds themselves are on the globe.
  ReponseHTTP r = nav->Envoyer("PUT", chemin(video), R"({"lat": 90, "lon": -180, "source": "metadonnees"})");
  // The limits are inclusive: 90 and -180 pass where 90.0001 and -180.0001 were refused above.
  ASSERT_EQ(r.Statut, 200) << r.Corps;
  EXPECT_EQ(zoneDe(video)->Lat, 90);
  EXPECT_EQ(zoneDe(video)->Lon, -180);
}

// Writing needs the current terms, while erasing needs a session and nothing more, so that
// withdrawing consent never depends on accepting something first.
TEST_P(LieuDePriseHTTP, EcrireDemandeLesConditionsEffacerSeulementUneSession) {
  // Written through the store, so that there is a zone to erase once the account can no longer
  // write one by the route.
  ASSERT_TRUE(depot->MajZonePrise(ctx, video, video::ZonePrise{.Lat = 1, .Lon = 2, .Source = "appareil",
                                                                .ConsentieLe = std::chrono::system_clock::now(),
                                                                .ConsentieVersion = "2026-12"}));
  // Accepting an older version replaces the current one recorded by the set-up and puts the
  // account behind. The session opened earlier stays in use.
  ASSERT_TRUE(depot->AccepterConditions(ctx, ana.ID, "2025-06", false, std::chrono::system_clock::now()));
  const std::string conditions =
      R"({"code":"conditions_a_accepter","conditions_version_courante":"2026-12",)"
      R"("error":"les conditions de service n'ont pas été acceptées"})"
      "\n";
  // Both writing routes are tried, and the first carries a one-time consent: that consent does not
  // stand in for the terms.
  for (const auto& [route, corps] : std::vector<std::pair<std::string, std::string>>{
           {chemin(video), std::string(kCorpsZoneCetteFois)},
           {"/v0/auth/moi/zones-de-prise/choix", R"({"choix": "jamais"})"}}) {
    ReponseHTTP r = nav->Envoyer("PUT", route, corps);
    EXPECT_EQ(r.Statut, 403) << route;
    EXPECT_EQ(r.Corps, conditions) << route;
  }
  // Behind on the terms, even suspended, the account can still erase what it gave.
  ASSERT_TRUE(depot->SuspendreCompte(ctx, ana.ID));
  ReponseHTTP une = nav->Envoyer("DELETE", chemin(video));
  EXPECT_EQ(une.Statut, 204);
  EXPECT_EQ(une.Corps, "");
  EXPECT_FALSE(zoneDe(video));
  // Nothing left to erase: still 204.
  EXPECT_EQ(nav->Envoyer("DELETE", chemin(video)).Statut, 204);
  ReponseHTTP toutes = nav->Envoyer("DELETE", "/v0/auth/moi/zones-de-prise");
  EXPECT_EQ(toutes.Statut, 200);
  // A fresh browser has no session, and that is the one condition under which this erasure is
  // refused here.
  EXPECT_EQ(NouveauNavigateur().Envoyer("DELETE", "/v0/auth/moi/zones-de-prise").Statut, 401);
}

TEST_P(LieuDePriseHTTP, OublierToutesLesZonesNeToucheNiLesAutresComptesNiLeRegime) {
  const Compte bea = aJour(Creer("bea@exemple.fr", "Béa"));
  // Three of Ana's videos in all, one of them without a zone, against one of Béa's with a zone
  // that must survive.
  const std::string autre = poser(ana.ID), sansZone = poser(ana.ID), sienne = poser(bea.ID);
  regime("toujours", "2026-12");
  for (const std::string& v : {video, autre}) { ASSERT_EQ(nav->Envoyer("PUT", chemin(v), kCorpsZone).Statut, 200); }
  // The browser is signed in as Ana and cannot write on Béa's video, so this zone goes in through
  // the store.
  ASSERT_TRUE(depot->MajZonePrise(ctx, sienne, video::ZonePrise{.Lat = 1, .Lon = 2, .Source = "appareil",
                                                                 .ConsentieLe = std::chrono::system_clock::now(),
                                                                 .ConsentieVersion = "2026-12"}));
  const std::string message =
      "Les lieux de prise enregistrés sur ton compte sont effacés. Tes vidéos, elles, n'ont pas bougé.";
  ReponseHTTP r = nav->Envoyer("DELETE", "/v0/auth/moi/zones-de-prise");
  EXPECT_EQ(r.Statut, 200);
  // The count is of zones erased, so 2 and not 3: sansZone had nothing to lose.
  EXPECT_EQ(r.Corps, R"({"message":")" + message + R"(","oubliees":2})"
                                                   "\n");
  for (const std::string& v : {video, autre, sansZone}) { EXPECT_FALSE(zoneDe(v)); }
  EXPECT_TRUE(zoneDe(sienne));
  EXPECT_TRUE(depot->VideoParID(ctx, video).value());  // the videos themselves stay
  EXPECT_EQ(depot->CompteParID(ctx, ana.ID).value()->LieuPriseChoix, "toujours");
  r = nav->Envoyer("DELETE", "/v0/auth/moi/zones-de-prise");
  // The second call is no error: same message, with a count of zero.
  EXPECT_EQ(r.Corps, R"({"message":")" + message + R"(","oubliees":0})"
                                                   "\n");
}

TEST_P(LieuDePriseHTTP, ChoisirUnRegimeRepondLaVueDuCompteEtNeToucheAucuneZone) {
  // The regime is still "demander", so the one-time consent is needed to put a zone in place. It
  // serves as the witness that changing the regime leaves zones alone.
  ASSERT_EQ(nav->Envoyer("PUT", chemin(video), kCorpsZoneCetteFois).Statut, 200);
  const auto zoneAvant = zoneDe(video);
  const std::string route = "/v0/auth/moi/zones-de-prise/choix";
  // The choice is matched exactly, capitals included, and a missing one gets the same message as
  // an unknown one. A body that does not decode is told apart from both.
  for (const auto& [corps, reponse] : std::vector<std::pair<std::string, std::string>>{
           {"pas du json", erreur("corps JSON invalide")},
           {R"({"choix": "Toujours"})", erreur("choix attendu : demander|toujours|jamais")},
           {"{}", erreur("choix attendu : demander|toujours|jamais")}}) {
    ReponseHTTP r = nav->Envoyer("PUT", route, corps);
    EXPECT_EQ(r.Statut, 400) << corps;
    EXPECT_EQ(r.Corps, reponse) << corps;
  }
  // The refused bodies changed nothing: the account is still on its starting regime.
  EXPECT_EQ(depot->CompteParID(ctx, ana.ID).value()->LieuPriseChoix, "demander");

  // "demander" comes last so that it has to clear the time and version left by "jamais"; placed
  // first, it would find them empty already.
  for (const char* choix : {"toujours", "jamais", "demander"}) {
    const auto avant = std::chrono::system_clock::now() - std::chrono::seconds(1);
    ReponseHTTP r = nav->Envoyer("PUT", route, fmt::format(R"({{"choix": "{}"}})", choix));
    ASSERT_EQ(r.Statut, 200) << choix << r.Corps;
    const Compte frais = depot->CompteParID(ctx, ana.ID).value().value();
    // The very view the account's own routes answer.
    EXPECT_EQ(r.Corps, EncoderJSON(compteVue(frais)) + "\n") << choix;
    const json::object vue = json::parse(r.Corps).as_object();
    EXPECT_EQ(vue.at("zone_prise_choix"), choix);
    if (std::string_view(choix) == "demander") {
      EXPECT_EQ(vue.at("zone_prise_choix_le"), nullptr);
      EXPECT_EQ(vue.at("zone_prise_choix_version"), nullptr);
      // The flag says whether the person must still be asked. It is false for "jamais" as well as
      // for a current "toujours", since both are answers already given.
      EXPECT_EQ(vue.at("zone_prise_a_demander"), true);
    } else {
      EXPECT_GT(frais.LieuPriseChoixLe.value(), avant) << choix;
      EXPECT_EQ(vue.at("zone_prise_choix_version"), "2026-12") << choix;
      EXPECT_EQ(vue.at("zone_prise_a_demander"), false) << choix;
    }
    // Even "jamais" leaves the stored zone and its consent time as they were: a regime governs
    // later writes, and erasing is a separate request.
    EXPECT_EQ(zoneDe(video)->Lat, zoneAvant->Lat) << choix;
    EXPECT_EQ(zoneDe(video)->ConsentieLe, zoneAvant->ConsentieLe) << choix;
  }

  // A "toujours" of older terms shows it must ask again; choosing it anew re-arms it.
  regime("toujours", "2025-06");
  EXPECT_EQ(json::parse(nav->Envoyer("GET", "/v0/auth/moi").Corps).at("zone_prise_a_demander"), true);
  ReponseHTTP r = nav->Envoyer("PUT", route, R"({"choix": "toujours"})");
  EXPECT_EQ(json::parse(r.Corps).at("zone_prise_a_demander"), false);
  EXPECT_EQ(depot->CompteParID(ctx, ana.ID).value()->LieuPriseChoixVersion, "2026-12");
}

// The whole table of routes is exercised once over the memory store and once over PostgreSQL, and
// each run takes the name of its root.
INSTANTIATE_TEST_SUITE_P(Racines, LieuDePriseHTTP,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

}  // namespace
