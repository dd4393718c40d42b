#include "internal/coeur/lieux.hpp"

#include <boost/json.hpp>

#include <algorithm>

#include "internal/coeur/zones.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

bool TypeLieuValide(std::string_view type) {
  return std::find(typesLieuValides.begin(), typesLieuValides.end(), type) != typesLieuValides.end();
}

std::string RequeteDeGeocodage(const Lieu& l) {
  std::string q = !l.AdresseExacte.empty() ? l.AdresseExacte : l.Nom;
  if (!l.Quartier.empty()) {
    if (!q.empty()) { q += ", "; }
    q += l.Quartier;
  }
  return q;
}

boost::json::object VueLieu(const Lieu& l) {
  boost::json::object o;
  // A home shows only its district, whatever the store holds.
  const bool domicile = l.Type == "domicile";
  if (!domicile && !l.AdresseExacte.empty()) { o["adresse_exacte"] = l.AdresseExacte; }
  o["coordonnee"] = domicile ? boost::json::value(nullptr) : VueCoordonnee(l.Coordonnee);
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
  return o;
}

boost::json::object lieuVueSituee(const LieuSitue& l) {
  boost::json::object o = VueLieu(l);
  o["distance_m"] = l.DistanceM ? boost::json::value(*l.DistanceM) : boost::json::value(nullptr);
  TrierCles(o);
  return o;
}

}  // namespace coeur
