// A gallery entry is written straight as text: it must read exactly as the video's own view with
// the sheet set under "qualification" and the thumbnail's address set in "vignette".
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/galerie_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"

namespace json = boost::json;
using namespace std::chrono;

namespace {

// The 250 ms bring the writing of fractional seconds into every comparison.
const system_clock::time_point kT0 = sys_days{2026y / 3 / 14} + 9h + 26min + 53s + 250ms;

// The smallest entry: no object, thumbnail, sheet or capture date. Its title holds angle brackets,
// an ampersand and quotes, so each case also covers text escaping.
solo::VideoQualifiee base() {
  solo::VideoQualifiee q;
  q.V.ID = "0b7e6f0e-8a5c-4c1e-9d43-2f6a4b1c9e01";
  q.V.Titre = "Cours <salsa> & \"co\"";
  q.V.Source = "fichier";
  q.V.DureeS = 93.5;
  q.V.CreeLe = kT0;
  q.V.VignetteOrigine = "auto";
  return q;
}

// The entry as the tree views compose it.
json::object composee(const solo::VideoQualifiee& q, const video::AdresseLecture* adresse) {
  json::object vue = video::Vue(q.V);
  vue["qualification"] = solo::QualificationVue(q.Quali, q.Profs);
  // Puts the added "qualification" in its sorted place, since the result is compared as text.
  TrierCles(vue);
  // An address is shown only inside a thumbnail object. If the view gives none, the address is
  // ignored.
  if (adresse && vue["vignette"].is_object()) {
    json::object& o = vue["vignette"].as_object();
    o["expire_dans_s"] = adresse->ExpireDansS;
    o["url"] = adresse->URL;
    // These two keys were added after the first sort, so the thumbnail object needs its own.
    TrierCles(o);
  }
  return vue;
}

// Two implementations of the same entry are compared: the direct writer against the composed tree.
// A field added to one and not to the other shows up here, provided a case fills it.
TEST(EntreeDeGalerie, LeTexteEcritDirectementEstCeluiDeLaVueComposee) {
  const video::ObjetVideo arrive{.Cle = "c", .TypeContenu = "image/jpeg", .TailleOctets = 38'000, .DeposeLe = kT0};
  const video::AdresseLecture adresse{.URL = "http://127.0.0.1:9000/b/u/v.jpg?X-Amz-Signature=ab&x=<1>",
                                      .ExpireDansS = 3600};
  // The preparation is a plain function pointer, so the lambdas in the table cannot capture
  // anything, including the objects declared above.
  struct Cas {
    const char* nom;
    void (*preparer)(solo::VideoQualifiee&);
    bool avecAdresse;
  };
  const Cas cas[] = {
      {"neuve, sans fiche", [](solo::VideoQualifiee&) {}, false},
      {"copie attendue", [](solo::VideoQualifiee& q) { q.V.Objet = video::ObjetVideo{.TypeContenu = "video/mp4"}; },
       false},
      {"tout rempli",
       [](solo::VideoQualifiee& q) {
         q.V.Objet = video::ObjetVideo{.Cle = "o", .TypeContenu = "video/mp4", .TailleOctets = 48'000'000,
                                       .DeposeLe = kT0 + 40s};
         q.V.Vignette = video::ObjetVideo{.Cle = "c", .TypeContenu = "image/jpeg", .TailleOctets = 38'000,
                                          .DeposeLe = kT0 + 50s};
         q.V.LargeurPx = 1080;
         q.V.HauteurPx = 1920;
         q.V.RefLocale = "ph://A1";
         q.V.Danse = "west coast swing";
         q.V.DatePriseDeduite = kT0 - 24h;
         q.V.DatePriseSource = "metadonnees";
         // No store is involved to derive the effective date, so it is set by hand to the deduced
         // one.
         q.V.DatePrise = q.V.DatePriseDeduite;
         q.V.ZonePrise = video::ZonePrise{.Lat = 48.857, .Lon = -0.5, .Source = "appareil", .ConsentieLe = kT0,
                                          .ConsentieVersion = "2026-12"};
         q.Quali = solo::Qualification{.Niveau = "avance",
                                       .LieuPersoID = "11111111-1111-4111-8111-111111111111",
                                       .EvenementID = "22222222-2222-4222-8222-222222222222",
                                       .EspaceID = "33333333-3333-4333-8333-333333333333",
                                       .Etiquettes = {"musicalité", "sugar push", "whip"},
                                       .MajLe = kT0 + 1h};
         q.Profs = {{.ID = "44444444-4444-4444-8444-444444444444", .Nom = "Camille", .CreeLe = kT0},
                    {.ID = "55555555-5555-4555-8555-555555555555", .Nom = "Dominique <D>", .CreeLe = kT0}};
       },
       true},
      {"vignette arrivée sans adresse (pas de magasin)", [](solo::VideoQualifiee&) {}, false},
      {"fiche vide, vignette impossible",
       [](solo::VideoQualifiee& q) {
         // A sheet that exists but holds nothing except its update time, as distinct from the
         // first case, where there is no sheet.
         q.Quali = solo::Qualification{.MajLe = kT0};
         q.V.VignetteImpossibleMotif = "format";
       },
       false},
  };
  for (const Cas& c : cas) {
    solo::VideoQualifiee q = base();
    c.preparer(q);
    // Its lambda cannot capture `arrive`, so the case is recognised by its name's prefix. Renaming
    // it, or starting another name with "vignette", changes what is tested.
    if (std::string_view(c.nom).starts_with("vignette")) { q.V.Vignette = arrive; }
    const video::AdresseLecture* a = c.avecAdresse ? &adresse : nullptr;
    std::string texte;
    EcrivainJSON e(texte);
    solo::EcrireVideoQualifiee(e, q, a);
    // The same function also writes into a tree builder, so both kinds of output go through one
    // description of the entry.
    ConstructeurJSON b;
    solo::EcrireVideoQualifiee(b, q, a);
    const json::object attendue = composee(q, a);
    // Holds the text to the exact bytes, key order and escaping included.
    EXPECT_EQ(texte, EncoderJSON(attendue)) << c.nom;
    // Compares values instead: Boost.JSON's object equality does not look at key order.
    EXPECT_EQ(std::move(b).Resultat(), json::value(attendue)) << c.nom;
  }
}

}  // namespace
