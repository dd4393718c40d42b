/*
 * Keeps the rules for zone names and coordinates, shapes zones as JSON, and turns an identifier
 * sent by a client into a stored zone. In Resoudre the raw text is decoded, then looked up in the
 * store. Each way this can fail becomes a Refus that a handler can write as it stands.
 */
#include "internal/coeur/zones.hpp"

#include <boost/json.hpp>

#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/utf8.hpp"

namespace coeur {

std::string CleNom(std::string_view nom) { return MinusculesUTF8(RognerEspaces(nom)); }

bool CoordonneeDansLeMonde(double latitude, double longitude) {
  // Written so that NaN fails too.
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

boost::json::value VueCoordonnee(const std::optional<Coordonnee>& c) {
  if (!c) { return nullptr; }
  return boost::json::object{{"latitude", c->Latitude}, {"longitude", c->Longitude}};
}

boost::json::object VueZone(const Zone& z) {
  boost::json::object o;
  o["centroide"] = VueCoordonnee(z.Centroide);
  o["cree_le"] = TempsRFC3339(z.CreeLe);
  o["id"] = EncoderID(Domaine::Zone, z.ID);
  o["nom"] = z.Nom;
  return o;
}

std::expected<Zone, Refus> Resoudre(const Contexte& ctx, DepotZones& depot, std::string_view brut) {
  const Refus inconnue{404, "cette zone n'est pas au référentiel", "zone_inconnue"};
  if (RognerEspaces(brut).empty()) {
    return std::unexpected(Refus{400,
                                 "il manque la zone : une annonce dit OÙ elle se propose — choisis une zone du "
                                 "référentiel, ou référence-la",
                                 "zone_requise"});
  }
  // Decoded as sent: only the emptiness test trims.
  auto id = IDDuCorps(Domaine::Zone, brut);
  if (!id) { return std::unexpected(inconnue); }
  auto z = depot.ZoneParID(ctx, *id);
  if (!z) { return std::unexpected(Refus{500, "erreur interne"}); }
  // Two layers: the expected says whether the read worked, the optional inside it whether a row
  // was found. An identifier that matches no row gets the same 404 as one that does not decode.
  if (!*z) { return std::unexpected(inconnue); }
  return **z;
}

}  // namespace coeur
