// The notebook's lists longer than a page, through the real router on both roots: each answer read a
// page at a time is byte for byte the text of the whole list read at once.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/solo/analyses_vues.hpp"
#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "internal/solo/reglages_lecture_handlers.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/cablage/carnets_perso.hpp"
#include "racine/cablage/profs.hpp"
#include "racine/cablage/reglages_lecture.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/analyses_routes.hpp"
#include "tests/support/deux_comptes_http.hpp"

namespace {

namespace json = boost::json;
using soutien::ReponseHTTP;
using soutien::Sorte;

// More records than a page holds, so that the answer needs a second one and a third.
constexpr int kNombre = 600;

// Builds the body a route must send: an object with the single key cle, the views in the order the
// store read them, then the newline that ends an answer. It encodes the whole array in one go, so
// it owes nothing to how pages are cut.
template <class T, class Vue>
std::string texteEntier(std::string_view cle, const std::vector<T>& lus, Vue vue) {
  json::array a;
  for (const T& x : lus) { a.push_back(vue(x)); }
  return EncoderJSON(json::object{{cle, std::move(a)}}) + "\n";
}

class ListesLonguesHTTP : public soutien::DeuxComptesHTTP {
 protected:
  void Enregistrer(plateforme::Routeur& m, Serveur& serveur) override {
    enregistrerRoutesProfs(m, serveur);
    enregistrerRoutesCarnetsPerso(m, serveur);
    enregistrerRoutesReglagesLecture(m, serveur);
    enregistrerRoutesAnalyses(m, serveur);
  }
  // Returns the identifier as the store holds it; a route's path needs it passed through EncoderID
  // first. A new video is made on each call.
  std::string Video() {
    return depot->CreerVideo(ctx, {.CompteID = ana, .Titre = "cours", .Source = "fichier"}).value().ID;
  }
};

// Names whose order is not the order of creation, each with an escape the encoder writes.
std::string nom(int i) { return "n\"" + std::to_string((i * 7919) % kNombre) + " é"; }

TEST_P(ListesLonguesHTTP, UneListeLuePageAPageEstLeTexteDeLaListeEntiere) {
  std::vector<std::string> profs;
  for (int i = 0; i < kNombre; ++i) {
    // 7919 and 600 share no factor, so i * 7919 % 600 takes 600 different values and no name
    // repeats: 1 gives 119, 2 gives 238, 6 gives 114. A list sorted by name therefore cannot be
    // mistaken for one in creation order.
    profs.push_back(depot->CreerProf(ctx, {.CompteID = ana, .Nom = nom(i)}).value().ID);
    ASSERT_TRUE(depot->CreerLieuPerso(ctx, {.CompteID = ana, .Alias = nom(i)}));
    ASSERT_TRUE(depot->CreerEvenement(ctx, {.CompteID = ana, .Nom = nom(i)}));
    // The setting refers to the teacher just created, so it has to come after the push of that
    // identifier.
    ASSERT_TRUE(depot->PoserReglageExplications(
        ctx, {.CompteID = ana, .Portee = "prof", .ProfID = profs.back(), .Saut = "sauter", .Vitesse = "herite"}));
  }
  // One setting of the other scope, without a teacher, joins the 600 tied to teachers, so the list
  // mixes both shapes.
  ASSERT_TRUE(depot->PoserReglageExplications(
      ctx, {.CompteID = ana, .Portee = "global", .Saut = "garder", .Vitesse = "acceleree", .VitesseX = 2}));
  // Links on teachers of every page, long enough to weigh in a page's bytes.
  for (std::size_t i = 0; i < profs.size(); i += 50) {
    // Twelve teachers get links, at positions 0, 50 and so on to 550. The second address holds <,
    // > and &, so a difference in how the two paths write these characters would show in the
    // comparison.
    ASSERT_TRUE(depot->RemplacerLiensProf(ctx, ana, profs[i],
                                          {{.Plateforme = "site", .URL = "https://exemple.fr/" + std::string(250, 'a')},
                                           {.Plateforme = "instagram", .URL = "https://instagram.com/<x>&y"}}));
  }
  // The analyses list belongs to a video, not to an account, so all 600 must hang on this one to
  // fill several pages.
  const std::string video = Video();
  for (int i = 0; i < kNombre; ++i) {
    ASSERT_TRUE(depot->CreerAnalyse(ctx, {.ID = "job_" + std::to_string(i),
                                          .CompteID = ana,
                                          .VideoID = video,
                                          .Lanes = {"transcript"},
                                          .Origine = "personne"}));
  }
  // Tags on sheets of 30 videos, 20 each, so that counts differ and labels tie.
  for (int v = 0; v < 30; ++v) {
    solo::Qualification q{.VideoID = Video(), .CompteID = ana};
    // Sheets 0 to 27 use tags 0 to 559 once each. Sheet 28 counts modulo 572 and gives 560 to 571,
    // then 0 to 7; sheet 29 counts modulo 571 and gives 9 to 28. That leaves 572 labels, 28 of
    // them used twice and the others once.
    for (int e = 0; e < 20; ++e) { q.Etiquettes.push_back("tag " + std::to_string((v * 20 + e) % (kNombre - v))); }
    ASSERT_TRUE(depot->RemplacerQualification(ctx, q));
  }

  const auto liens = depot->LiensDesProfsDuCompte(ctx, ana).value();
  struct Cas {
    std::string cible;
    // A function rather than a text, so the whole list is read from the store only when its case
    // is checked.
    std::function<std::string()> entier;
  };
  const std::vector<Cas> cas{
      {"/v0/profs",
       [&] {
         return texteEntier("profs", depot->ProfsDuCompte(ctx, ana).value(), [&](const solo::Prof& p) {
           // A teacher without an entry in the map is shown with an empty list of links, so the
           // lookup must not assume one.
           auto l = liens.find(p.ID);
           return solo::ProfVueAvecLiens(p, l == liens.end() ? std::vector<solo::LienProf>{} : l->second);
         });
       }},
      {"/v0/lieux-perso",
       [&] { return texteEntier("lieux", depot->LieuxPersoDuCompte(ctx, ana).value(), solo::LieuPersoVue); }},
      {"/v0/evenements",
       [&] { return texteEntier("evenements", depot->EvenementsDuCompte(ctx, ana).value(), solo::EvenementVue); }},
      {"/v0/explications/reglages",
       [&] {
         return texteEntier("reglages", depot->ReglagesExplicationsDuCompte(ctx, ana).value(), solo::ReglageVue);
       }},
      {"/v0/videos/" + EncoderID(Domaine::Video, video) + "/analyses",
       [&] { return texteEntier("analyses", depot->AnalysesDeVideo(ctx, video).value(), solo::AnalyseEntree); }},
      {"/v0/etiquettes",
       [&] {
         return texteEntier("etiquettes", depot->EtiquettesDuCompte(ctx, ana).value(), [](const solo::Etiquette& e) {
           return json::object{{"libelle", e.Libelle}, {"nb", e.Nb}};
         });
       }},
  };
  for (const Cas& c : cas) {
    ReponseHTTP r = appeler("GET", c.cible);
    ASSERT_EQ(r.Statut, 200) << c.cible << " : " << r.Corps.substr(0, 200);
    EXPECT_EQ(r.EnTete("Content-Type"), "application/json; charset=utf-8") << c.cible;
    const std::string entier = c.entier();
    // Keeps the test honest: with no more than two pages' worth of records, the comparison below
    // could pass without a third page being read. The count is taken from the only key of the
    // expected object.
    EXPECT_GT(json::parse(entier).as_object().begin()->value().as_array().size(), 2 * BornePage{}.Records) << c.cible;
    // Comparing raw text rather than parsed JSON also catches a misplaced comma, a different
    // escape or a missing final newline where two pages join.
    EXPECT_EQ(r.Corps, entier) << c.cible;
  }
}

INSTANTIATE_TEST_SUITE_P(Racines, ListesLonguesHTTP, ::testing::Values(Sorte::Memoire, Sorte::Pg), soutien::NomDeSorte);

}  // namespace
