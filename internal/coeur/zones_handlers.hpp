#pragma once
// The zone routes: reference a zone, list them, set and read the caller's zone.
#include "internal/coeur/zones.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/quotas.hpp"

namespace coeur {

// Every member reads the whole list: one account adds to it at most this many a day.
inline constexpr Quota QuotaZones{.Famille = "zones",
                                  .Limite = 20,
                                  .Fenetre = std::chrono::hours(24),
                                  .Message = "20 zones ajoutées par jour au plus — réessaie plus tard"};

struct HandlersZones {
  DepotZones& Depot;
  coeur::Profil& Profil;
  DepotQuotas& Quotas;
  GeocodeurZones* Geocodeur = nullptr;  // absent: zones are created without a centroid unless sent one

  void CreerZone(Reponse& w, const Requete& r, const Compte& c);
  void ListerZones(Reponse& w, const Requete& r, const Compte& c);
  void PoserMaZone(Reponse& w, const Requete& r, const Compte& c);
  void LireMaZone(Reponse& w, const Requete& r, const Compte& c);
};

void EnregistrerRoutesZones(Multiplexeur& mux, HandlersZones& h, Gardes& g);

}  // namespace coeur
