#pragma once
// The zone routes: reference a zone, list them, set and read the caller's zone.
#include "internal/coeur/zones.hpp"
#include "internal/socle/http_fwd.hpp"

namespace coeur {

struct HandlersZones {
  DepotZones& Depot;
  coeur::Profil& Profil;
  GeocodeurZones* Geocodeur = nullptr;  // absent: zones are created without a centroid unless sent one

  void CreerZone(Reponse& w, const Requete& r, const Compte& c);
  void ListerZones(Reponse& w, const Requete& r, const Compte& c);
  void PoserMaZone(Reponse& w, const Requete& r, const Compte& c);
  void LireMaZone(Reponse& w, const Requete& r, const Compte& c);
};

void EnregistrerRoutesZones(Multiplexeur& mux, HandlersZones& h, Gardes& g);

}  // namespace coeur
