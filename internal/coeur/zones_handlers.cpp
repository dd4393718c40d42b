/*
 * Serves the shared list of zones and the caller's own zone. A creation passes the checks on its
 * name, takes a quota ticket, settles a centroid from the request or the geocoder, and only then
 * reaches the store. Once the ticket is taken, an exit that writes no zone has to give it back.
 * Setting one's own zone goes through Resoudre, so the account receives the identifier of a zone
 * the store returned, or an empty one.
 */
#include "internal/coeur/zones_handlers.hpp"

#include <boost/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/ecrivains_json.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/utf8.hpp"

namespace coeur {

namespace {

// The coordinates are optional rather than defaulted to 0, because 0 is a valid latitude and
// longitude and must stay distinct from a field that was not sent.
struct creerReq {
  std::string Nom{};
  std::optional<double> Latitude{}, Longitude{};

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("nom", &creerReq::Nom), Champ("latitude", &creerReq::Latitude),
                      Champ("longitude", &creerReq::Longitude)};
  }
};

struct maZoneReq {
  std::optional<std::string> ZoneID{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("zone_id", &maZoneReq::ZoneID)}; }
};

// Shared by the write and the read of the caller's zone, so both answer with the same shape.
boost::json::object VueMaZone(const std::string& zoneID) {
  return boost::json::object{{"zone_id", EncoderIDOuNil(Domaine::Zone, zoneID)}};
}

}  // namespace

void HandlersZones::CreerZone(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<creerReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  const std::string nom(RognerEspaces(req->Nom));
  // Judged on the trimmed name, which is also the one stored: 80 characters between two spaces
  // still pass.
  if (nom.empty() || DepasseBorne(nom, NomMax)) {
    return WriteRefus(w, {400, "donne un nom à la zone : un quartier, une commune, un bassin — 80 caractères au plus",
                          "zone_nom_requis"});
  }
  // Compares presence, not values. Past this line both halves are there or neither is, which is
  // why testing Latitude alone is enough below before both are dereferenced.
  if (req->Latitude.has_value() != req->Longitude.has_value()) {
    return WriteRefus(w, {400, "une coordonnée, ce sont les deux moitiés : latitude ET longitude",
                          "zone_point_hors_monde"});
  }
  // Counted before the geocoder is asked; given back when no zone is written (one already there).
  auto ticket = AdmettreAuQuota(r, Quotas, c.ID, QuotaZones);
  if (!ticket) { return WriteRefus(w, ticket.error()); }
  std::optional<Coordonnee> centroide;
  if (req->Latitude) {
    if (!CoordonneeDansLeMonde(*req->Latitude, *req->Longitude)) {
      RendreAuQuota(r, Quotas, *ticket);
      return WriteRefus(w, {400, "ce point n'est pas sur Terre — latitude entre −90 et 90, longitude entre −180 et 180",
                            "zone_point_hors_monde"});
    }
    centroide = Coordonnee{*req->Latitude, *req->Longitude};
  } else if (Geocodeur != nullptr) {
    // Enrichment only: a failed search leaves the zone without a centroid, silently.
    if (auto trouve = Geocodeur->Chercher(r.Ctx(), nom)) { centroide = *trouve; }
  }
  auto z = Depot.CreerZone(r.Ctx(), Zone{.Nom = nom, .CreePar = c.ID, .Centroide = centroide});
  if (!z) {
    RendreAuQuota(r, Quotas, *ticket);
    // No earlier read looks for a duplicate: the store's ErrDejaLa is what reveals one, and it
    // becomes a 409 instead of a general failure.
    if (z.error().est(ErrDejaLa)) {
      return WriteRefus(w, {409, "cette zone est déjà au référentiel — choisis-la dans la liste", "zone_deja_la"});
    }
    return RepondreEchec(w, r, z.error(), "référencement impossible");
  }
  // Renders the zone the store returned, not the one passed in, whose ID and CreeLe were left at
  // their defaults.
  WriteJSON(w, 201, VueZone(*z));
}

void HandlersZones::ListerZones(Reponse& w, const Requete& r, const Compte&) {
  auto zones = Depot.Zones(r.Ctx());
  if (!zones) { return RepondreEchec(w, r, zones.error()); }
  // Written into the body one zone after the other: no tree of the whole list beside it.
  std::string corps;
  EcrivainJSON e(corps);
  e.Objet();
  e.Cle("zones");
  e.Tableau();
  for (const Zone& z : *zones) { e.Valeur(VueZone(z)); }
  e.FinTableau();
  e.FinObjet();
  WriteJSONTexte(w, 200, std::move(corps));
}

void HandlersZones::PoserMaZone(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<maZoneReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  std::string zoneID;  // absent, null or blank: the zone is cleared
  if (req->ZoneID && !RognerEspaces(*req->ZoneID).empty()) {
    auto z = Resoudre(r.Ctx(), Depot, *req->ZoneID);
    if (!z) { return WriteRefus(w, z.error()); }
    // The stored identifier, not the public form the client sent; VueMaZone encodes it again for
    // the answer.
    zoneID = z->ID;
  }
  if (auto ok = Profil.MajZoneDuCompte(r.Ctx(), c.ID, zoneID); !ok) {
    return RepondreEchec(w, r, ok.error(), "mise à jour impossible");
  }
  WriteJSON(w, 200, VueMaZone(zoneID));
}

// The account the guard loaded for this request: the zones table is not read.
void HandlersZones::LireMaZone(Reponse& w, const Requete&, const Compte& c) { WriteJSON(w, 200, VueMaZone(c.ZoneID)); }

// The shared list sits behind Conditions, the caller's own zone behind Auth. Handlers are bound to
// the address of h, so h must outlive the routes.
void EnregistrerRoutesZones(Multiplexeur& mux, HandlersZones& h, Gardes& g) {
  mux.Handle("POST /v0/zones", g.Conditions(std::bind_front(&HandlersZones::CreerZone, &h)));
  mux.Handle("GET /v0/zones", g.Conditions(std::bind_front(&HandlersZones::ListerZones, &h)));
  mux.Handle("PUT /v0/profil/zone", g.Auth(std::bind_front(&HandlersZones::PoserMaZone, &h)));
  mux.Handle("GET /v0/profil/zone", g.Auth(std::bind_front(&HandlersZones::LireMaZone, &h)));
}

}  // namespace coeur
