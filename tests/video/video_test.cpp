/*
 * Pins the JSON view of a video and the rules around it: when a thumbnail may be replaced, how
 * coordinates are rounded, which keys a video occupies in the object store. The view and rule
 * tests start from base(), a video with no object and no capture data, and set just the fields
 * they are about. Times derive from kT0, so the expected dates can be written out as literals. The
 * last test covers rounding alone, with exact results.
 */
#include "internal/video/video.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <vector>

#include "internal/socle/json.hpp"

namespace {
using namespace std::chrono;
using video::ObjetVideo;
using video::Video;

const system_clock::time_point kT0 = sys_days{2026y / 3 / 14} + 9h + 26min + 53s;

// An arrived object has a deposit time and a size, a reserved one only a reservation time. The
// cases below expect `depose` for a working copy of the first kind and `attendu` for the second.
ObjetVideo arrive(std::string cle, std::string type, std::int64_t taille) {
  return {.Cle = std::move(cle), .TypeContenu = std::move(type), .TailleOctets = taille, .DeposeLe = kT0};
}
ObjetVideo reserve(std::string cle, std::string type) {
  return {.Cle = std::move(cle), .TypeContenu = std::move(type), .ReserveLe = kT0};
}

// ID and CompteID are fixed because they reappear in expected text, in the view's `id` and in the
// excerpt's key.
Video base() {
  Video v;
  v.ID = "0b7e6f0e-8a5c-4c1e-9d43-2f6a4b1c9e01";
  v.CompteID = "7d1f4e2a-3b6c-4d5e-8f90-a1b2c3d4e5f6";
  v.Titre = "Cours <salsa> & co";
  v.Source = "fichier";
  v.DureeS = 210.0;
  v.CreeLe = kT0;
  v.VignetteOrigine = "auto";
  v.Moderation = "neutre";
  return v;
}

// Compared as one string, the view also has its sorted key order fixed, along with the `vid_`
// prefix, the escaping of <, > and & in the title, and whole numbers written without decimals
// (210.0 gives 210).
TEST(VueVideo, NeufVideNaQueDesClesNulles) {
  const std::string attendu =
      R"({"cree_le":"2026-03-14T09:26:53Z","danse":"","date_prise":null,"date_prise_connue":false,)"
      R"("date_prise_deduite":null,"date_prise_source":"","duree_s":210,"hauteur_px":null,)"
      R"("id":"vid_0b7e6f0e-8a5c-4c1e-9d43-2f6a4b1c9e01","largeur_px":null,"ref_locale":null,)"
      R"("reference_externe":"","source":"fichier","stockage":{"etat":"absent"},)"
      R"("titre":"Cours \u003csalsa\u003e \u0026 co","vignette":null,"vignette_etat":"impossible",)"
      R"("vignette_origine":"auto","zone_prise":null})";
  EXPECT_EQ(EncoderJSON(video::Vue(base())), attendu);
  EXPECT_EQ(video::Vue(base()).size(), 19u);
}

TEST(VueVideo, EtatsDuStockageEtDeLaVignette) {
  struct Cas {
    const char* nom;
    std::optional<ObjetVideo> objet, vignette;
    std::optional<std::string> motif;
    // Null leaves the storage view unchecked for that case.
    const char* stockage;
    const char* vignetteVue;
    const char* etat;
  };
  // An arrived thumbnail gives `prete` even when a reason is set. Without one, the state is
  // `attendue` only if the working copy has arrived and the reason is absent or empty; a copy
  // merely reserved gives `impossible`.
  const Cas cas[] = {
      {"copie reservee", reserve("u/a/b/travail.mp4", "video/mp4"), {}, {},
       R"({"etat":"attendu","type_contenu":"video/mp4"})", "null", "impossible"},
      {"copie arrivee", arrive("u/a/b/travail.mp4", "video/mp4", 1234), {}, {},
       R"({"depose_le":"2026-03-14T09:26:53Z","etat":"depose","taille_octets":1234,"type_contenu":"video/mp4"})",
       "null", "attendue"},
      {"copie arrivee, motif vide", arrive("k", "video/mp4", 1), {}, std::string(""), nullptr, "null", "attendue"},
      {"copie arrivee, renoncement", arrive("k", "video/mp4", 1), {}, std::string("trop courte"), nullptr, "null",
       "impossible"},
      {"vignette reservee", arrive("k", "video/mp4", 1), reserve("v", "image/jpeg"), {}, nullptr, "null", "attendue"},
      {"vignette arrivee malgre un motif", arrive("k", "video/mp4", 1), arrive("v", "image/jpeg", 77),
       std::string("x"), nullptr,
       R"({"depose_le":"2026-03-14T09:26:53Z","taille_octets":77,"type_contenu":"image/jpeg"})", "prete"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Video v = base();
    v.Objet = c.objet;
    v.Vignette = c.vignette;
    v.VignetteImpossibleMotif = c.motif;
    auto vue = video::Vue(v);
    if (c.stockage) { EXPECT_EQ(EncoderJSON(vue.at("stockage")), c.stockage); }
    EXPECT_EQ(EncoderJSON(vue.at("vignette")), c.vignetteVue);
    EXPECT_EQ(vue.at("vignette_etat").as_string(), c.etat);
  }
}

TEST(VueVideo, DatesDimensionsEtZone) {
  Video v = base();
  v.RefLocale = "IMG_0042";
  v.LargeurPx = 1920;
  v.HauteurPx = 1080;
  // Two different days, so that a swap shows: kT0 less 24 h is 13 March, less 48 h is 12 March.
  v.DatePriseDeduite = kT0 - 24h;
  v.DatePriseSaisie = kT0 - 48h;  // never shown
  v.DatePrise = kT0 - 48h;
  v.DatePriseSource = "metadonnees";
  v.ZonePrise = video::ZonePrise{.Lat = 45.765, .Lon = -4.836, .Source = "appareil", .ConsentieLe = kT0,
                                 .ConsentieVersion = "2026-12"};
  auto vue = video::Vue(v);
  EXPECT_EQ(EncoderJSON(vue.at("ref_locale")), R"("IMG_0042")");
  EXPECT_EQ(vue.at("largeur_px").as_int64(), 1920);
  EXPECT_EQ(vue.at("date_prise").as_string(), "2026-03-12T09:26:53Z");
  EXPECT_EQ(vue.at("date_prise_deduite").as_string(), "2026-03-13T09:26:53Z");
  EXPECT_TRUE(vue.at("date_prise_connue").as_bool());
  EXPECT_EQ(EncoderJSON(vue.at("zone_prise")),
            R"({"consentie_le":"2026-03-14T09:26:53Z","consentie_version":"2026-12","lat":45.765,"lon":-4.836,)"
            R"("precision_decimales":3,"source":"appareil"})");
}

TEST(ReglesVideo, VignetteOrigineArrondiEtCles) {
  Video v = base();
  // An automatic thumbnail may only fill an empty place whose origin is still `auto`; a chosen one
  // replaces either kind.
  EXPECT_TRUE(video::PeutEcraserVignette(v, "auto"));
  v.VignetteOrigine = "choisie";
  EXPECT_FALSE(video::PeutEcraserVignette(v, "auto"));  // chosen, even with no image yet
  EXPECT_TRUE(video::PeutEcraserVignette(v, "choisie"));
  v.VignetteOrigine = "auto";
  v.Vignette = arrive("v", "image/jpeg", 1);
  EXPECT_FALSE(video::PeutEcraserVignette(v, "auto"));
  EXPECT_TRUE(video::PeutEcraserVignette(v, "choisie"));

  EXPECT_EQ(video::OrigineValide("choisie"), "choisie");
  // The match is case-sensitive, and a value that fails it falls back to `auto`.
  EXPECT_EQ(video::OrigineValide("Choisie"), "auto");
  EXPECT_EQ(video::OrigineValide(""), "auto");

  EXPECT_DOUBLE_EQ(video::ArrondirZone(45.7645), 45.765);
  EXPECT_DOUBLE_EQ(video::ArrondirZone(-4.8355), -4.836);
  EXPECT_DOUBLE_EQ(video::ArrondirZone(0.0005), 0.001);

  Video w = base();
  EXPECT_TRUE(video::ClesDansLeMagasin(w).empty());
  // An object with an empty key adds nothing to the list.
  w.Objet = reserve("", "video/mp4");
  w.Vignette = arrive("u/x/vignette.jpg", "image/jpeg", 1);
  EXPECT_EQ(video::ClesDansLeMagasin(w), std::vector<std::string>{"u/x/vignette.jpg"});
  // Once the working copy has a key, even just reserved, the excerpt's key is listed too. It is
  // built from the video's CompteID and ID, not from the working copy's path, which differs here.
  w.Objet->Cle = "u/c/v/travail.webm";
  EXPECT_EQ(video::ClesDansLeMagasin(w),
            (std::vector<std::string>{
                "u/c/v/travail.webm", "u/x/vignette.jpg",
                "u/7d1f4e2a-3b6c-4d5e-8f90-a1b2c3d4e5f6/0b7e6f0e-8a5c-4c1e-9d43-2f6a4b1c9e01/extrait.mp4"}));
}
}  // namespace

namespace {
// Halves are those of the decimal as written: several of these are held a hair below their half
// (0.5005, 1.0005, -2.0015), which multiplying by 1000 before rounding would take down.
TEST(ArrondirZone, TroisDecimalesLaMoitieSEloigneDeZero) {
  struct Cas {
    double brut, arrondi;
  };
  // Rounding happens once, on the full decimal: 12.3454999 gives 12.345, where passing through
  // 12.3455 would give 12.346.
  for (const Cas& c : std::vector<Cas>{
           {0.0005, 0.001},       {-0.0005, -0.001},     {0.0004999, 0},         {-0.0004999, 0},
           {0.5005, 0.501},       {-0.5005, -0.501},     {1.0005, 1.001},        {-2.0015, -2.002},
           {45.7645, 45.765},     {-4.8355, -4.836},     {48.857712345, 48.858}, {-48.857212345, -48.857},
           {179.9995, 180},       {-179.9995, -180},     {90, 90},               {-180, -180},
           {12.3454999, 12.345},  {12.3455, 12.346},     {0, 0},                 {-0.0, 0},
       }) {
    const double r = video::ArrondirZone(c.brut);
    // Exact equality: the result must be the very double that the three-decimal literal denotes.
    EXPECT_EQ(r, c.arrondi) << c.brut;
    // -0.0 == 0 holds, so the check above accepts a negative zero; signbit is what tells them
    // apart, as for -0.0004999.
    EXPECT_FALSE(std::signbit(r) && r == 0) << c.brut << ": un zéro négatif s'écrirait -0";
  }
}
}  // namespace
