// The place view written straight as text is, byte for byte, the tree the server built before:
// texts that need escaping, every kind of coordinate and distance, a home.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "internal/coeur/lieux.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace {

namespace json = boost::json;
using coeur::LieuSitue;

// The view as a tree, as it was built before: the detail's keys in order, the list's sorted once
// its distance is added.
json::object Arbre(const LieuSitue& l, bool situe) {
  json::object o;
  // A home is told apart by its type alone, and the two rules below that hide where it stands both
  // hang on this flag.
  const bool domicile = l.Type == "domicile";
  // An empty address leaves the key out altogether instead of writing an empty string; a home's
  // address is left out even when it is filled in.
  if (!domicile && !l.AdresseExacte.empty()) { o["adresse_exacte"] = l.AdresseExacte; }
  // Unlike the address, this key is present for each place: a home gets null even if its record
  // carries a point.
  o["coordonnee"] = domicile ? json::value(nullptr) : coeur::VueCoordonnee(l.Coordonnee);
  o["couvert"] = l.Couvert;
  o["cree_le"] = TempsRFC3339(l.CreeLe);
  o["id"] = EncoderID(Domaine::Lieu, l.ID);
  o["miroir"] = l.Miroir;
  o["nom"] = l.Nom;
  o["quartier"] = l.Quartier;
  o["sol"] = l.Sol;
  o["sono"] = l.Sono;
  o["statut_verif"] = l.StatutVerif;
  o["surface"] = l.Surface;
  o["type"] = l.Type;
  if (situe) {
    // The key lands after "type", out of order, so the keys are sorted again; it ends up between
    // "cree_le" and "id".
    o["distance_m"] = l.DistanceM ? json::value(*l.DistanceM) : json::value(nullptr);
    TrierCles(o);
  }
  return o;
}

TEST(VueLieu, LaListeEcriteEnTexteEstOctetPourOctetLArbreDAvant) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'765'000'000'123'456'789));
  auto lieu = [&](std::string type, std::string nom, std::optional<Coordonnee> c, std::optional<double> d) {
    LieuSitue l;
    l.ID = "0190a4c2-7b1e-7c3d-8e4f-5a6b7c8d9e0f";
    l.Type = std::move(type);
    l.Nom = std::move(nom);
    l.Quartier = "Croix-Rousse \"haut\"";
    l.AdresseExacte = "12 rue \\ d'Austerlitz\t</script>";
    // Control characters here, and two-, three- and four-byte UTF-8 sequences in the surface
    // below.
    l.Sol = "parquet\n\x01\x1f";
    l.Surface = "\xe2\x80\xa8 120 m\xc2\xb2 \xf0\x9f\x92\x83";
    l.Couvert = true;
    l.Sono = true;
    l.StatutVerif = "a_confirmer";
    l.CreeLe = t;
    l.Coordonnee = c;
    l.DistanceM = d;
    return l;
  };
  // A distance of 0.0 must be written as a number, while a missing one gives null. The home has a
  // point, which has to stay hidden although its distance is shown.
  const std::vector<LieuSitue> lieux{
      lieu("public", "Quai \"Saint-Vincent\"", Coordonnee{45.7578, 4.832}, 0.0),
      lieu("studio", "Studio \x7f \xff\xfe invalide", Coordonnee{-89.999999999, -179.5}, 1234.5678901234),
      lieu("studio", "", Coordonnee{1e-7, -0.0}, 1e21),
      lieu("public", "sans point", std::nullopt, std::nullopt),
      lieu("domicile", "chez moi", Coordonnee{45.0, 4.0}, std::numeric_limits<double>::min()),
  };
  json::array arbre;
  std::string texte;
  EcrivainJSON e(texte);
  e.Tableau();
  // All the places go through one writer into one string, so the separators between elements are
  // compared as well.
  for (const LieuSitue& l : lieux) {
    arbre.push_back(Arbre(l, true));
    coeur::EcrireVueLieu(e, l, &l.DistanceM);
    EXPECT_EQ(EncoderJSON(coeur::lieuVueSituee(l)), EncoderJSON(Arbre(l, true)));
    EXPECT_EQ(EncoderJSON(coeur::VueLieu(l)), EncoderJSON(Arbre(l, false)));
  }
  e.FinTableau();
  EXPECT_EQ(texte, EncoderJSON(arbre));
}

}  // namespace
