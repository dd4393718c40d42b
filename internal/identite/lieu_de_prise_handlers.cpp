/*
 * Serves the four shooting-zone routes. Those on one video first resolve it through Videos, which
 * also settles ownership, then write through Depot, which checks no owner itself; those on the
 * whole account work from the id of the account passed in. The two PUT handlers read back what
 * they wrote before answering, so the client sees the stored state. Each handler returns at its
 * first failed step, and its checks come before the write.
 */
#include "internal/identite/lieu_de_prise_handlers.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "internal/identite/compte_vues.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/identite/lieu_de_prise_vues.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/gardes.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json_requete.hpp"

namespace identite {

namespace {

// Lat and Lon are optional so that a missing coordinate differs from 0, which is a valid latitude
// and longitude.
struct zonePriseReq {
  std::optional<double> Lat{}, Lon{};  // absent and null alike: no coordinate
  std::string Source{};
  // The default false means that consent for this one video has to be sent explicitly.
  bool PourCetteFois = false;

  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("lat", &zonePriseReq::Lat), Champ("lon", &zonePriseReq::Lon),
                      Champ("source", &zonePriseReq::Source), Champ("pour_cette_fois", &zonePriseReq::PourCetteFois)};
  }
};

struct choixZonePriseReq {
  std::string Choix{};

  static constexpr auto ChampsJSON() { return std::tuple{Champ("choix", &choixZonePriseReq::Choix)}; }
};

constexpr std::string_view kOubliees =
    "Les lieux de prise enregistrés sur ton compte sont effacés. Tes vidéos, elles, n'ont pas bougé.";

}  // namespace

void HandlersLieuDePrise::PoserZoneDePrise(Reponse& w, const Requete& r, const Compte& c) {
  // Ownership first, body after: another account's video is 404 whatever was sent.
  auto v = Videos.Mienne(r, c);
  if (!v) { return WriteRefus(w, v.error()); }
  auto req = DecoderCorps<zonePriseReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  if (!req->Lat || !req->Lon) {
    return WriteErr(w, 400, "lat et lon sont requis (une moitié de position ne désigne rien)");
  }
  // Written so that NaN fails too.
  if (!(*req->Lat >= -90 && *req->Lat <= 90) || !(*req->Lon >= -180 && *req->Lon <= 180)) {
    // The bounds are inclusive: a latitude of 90 passes, 90.5 ends here.
    return WriteErr(w, 400, "coordonnées hors bornes terrestres");
  }
  if (!video::SourceZonePriseValide(req->Source)) { return WriteErr(w, 400, "source attendue : metadonnees|appareil"); }
  // pour_cette_fois covers an account on "demander" or on a "toujours" of older terms; "jamais"
  // refuses even with it.
  if (!ZonePriseAutorisee(&c, req->PourCetteFois)) {
    return WriteErrCode(w, 403, "zone_prise_non_consentie",
                        "le lieu de prise n'a pas été autorisé pour cette vidéo");
  }
  // Always stamped with the terms in force now, also when a remembered "toujours" allowed it.
  const video::ZonePrise zone{.Lat = *req->Lat,
                              .Lon = *req->Lon,
                              .Source = req->Source,
                              .ConsentieLe = std::chrono::system_clock::now(),
                              .ConsentieVersion = std::string(VersionConditionsCourante)};
  if (auto ok = Depot.MajZonePrise(r.Ctx(), v->ID, zone); !ok) {
    return RepondreEchec(w, r, ok.error(), "mise à jour impossible");
  }
  // Re-read, so that the view shows the zone as the store rounded it.
  auto relue = Videos.Relire(r.Ctx(), v->ID);
  if (!relue) { return RepondreEchec(w, r, relue.error()); }
  if (!*relue) { return WriteErr(w, 500, kErreurInterne); }  // gone between the write and the read
  WriteJSON(w, 200, video::Vue(**relue));
}

// Reads no body and ignores the regime: an account now on "jamais" can still erase a zone stored
// earlier. Passing no zone is what erases it.
void HandlersLieuDePrise::OublierZoneDePrise(Reponse& w, const Requete& r, const Compte& c) {
  auto v = Videos.Mienne(r, c);
  if (!v) { return WriteRefus(w, v.error()); }
  if (auto ok = Depot.MajZonePrise(r.Ctx(), v->ID, std::nullopt); !ok) {
    return RepondreEchec(w, r, ok.error(), "effacement impossible");
  }
  WriteVide(w, 204);
}

void HandlersLieuDePrise::ChoisirRegimeDeZone(Reponse& w, const Requete& r, const Compte& c) {
  auto req = DecoderCorps<choixZonePriseReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON invalide"); }
  if (!ChoixZonePriseValide(req->Choix)) { return WriteErr(w, 400, "choix attendu : demander|toujours|jamais"); }
  // "demander" forgets the remembered choice entirely; the two others are stamped anew each time,
  // which is how a "toujours" of older terms is re-armed.
  const bool retenu = req->Choix != ChoixZoneDemander;
  // The time and the version are set together or left empty together: "jamais" gets both,
  // "demander" gets neither.
  std::optional<std::chrono::system_clock::time_point> le;
  if (retenu) { le = std::chrono::system_clock::now(); }
  const std::string version = retenu ? std::string(VersionConditionsCourante) : std::string();
  // The account id comes from c, not from the body, so no request field can point the change at
  // another account.
  if (auto ok = Depot.MajChoixZonePrise(r.Ctx(), c.ID, req->Choix, version, le); !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  // c was loaded before the write and still holds the old regime, so the view is built from a
  // fresh read.
  auto frais = Comptes.CompteFrais(r.Ctx(), c.ID);
  if (!frais) { return RepondreEchec(w, r, frais.error()); }
  if (!*frais) { return WriteErr(w, 500, kErreurInterne); }  // gone between the write and the read
  WriteJSON(w, 200, VueDuCompte(**frais, {VueDuChoixDeZone(**frais)}));
}

// Erases the zones but leaves the regime as it is: an account on a current "toujours" can have new
// zones stored afterwards without being asked.
void HandlersLieuDePrise::OublierMesZonesDePrise(Reponse& w, const Requete& r, const Compte& c) {
  auto n = Depot.OublierZonesPrise(r.Ctx(), c.ID);
  if (!n) { return RepondreEchec(w, r, n.error(), "effacement impossible"); }
  boost::json::object o;
  o["message"] = kOubliees;
  o["oubliees"] = *n;
  WriteJSON(w, 200, o);
}

// The routes keep a plain pointer to h, so h must outlive mux.
void EnregistrerRoutesLieuDePrise(Multiplexeur& mux, HandlersLieuDePrise& h, Gardes& g) {
  mux.Handle("PUT /v0/videos/{id}/zone-de-prise",
             g.Conditions(std::bind_front(&HandlersLieuDePrise::PoserZoneDePrise, &h)));
  mux.Handle("DELETE /v0/videos/{id}/zone-de-prise",
             g.Session(std::bind_front(&HandlersLieuDePrise::OublierZoneDePrise, &h)));
  mux.Handle("PUT /v0/auth/moi/zones-de-prise/choix",
             g.Conditions(std::bind_front(&HandlersLieuDePrise::ChoisirRegimeDeZone, &h)));
  mux.Handle("DELETE /v0/auth/moi/zones-de-prise",
             g.Session(std::bind_front(&HandlersLieuDePrise::OublierMesZonesDePrise, &h)));
}

}  // namespace identite
