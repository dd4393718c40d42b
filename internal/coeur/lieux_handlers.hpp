#pragma once
// The community place routes: deposit a place, list them nearest first, read one, confirm one.
#include <expected>

#include "internal/coeur/lieux.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/quotas.hpp"

namespace coeur {

// Every member reads the whole referential: one account adds to it at most this many a day.
inline constexpr Quota QuotaLieux{.Famille = "lieux",
                                  .Limite = 50,
                                  .Fenetre = std::chrono::hours(24),
                                  .Message = "50 lieux ajoutés par jour au plus — réessaie plus tard"};

struct HandlersLieux {
  DepotLieux& Depot;
  GeocodeurLieux& Geocodeur;
  DepotZonesPourProximite& Zones;
  DepotQuotas& Quotas;

  void CreerLieu(Reponse& w, const Requete& r, const Compte& c);
  void Referentiel(Reponse& w, const Requete& r, const Compte& c);
  void DetailLieu(Reponse& w, const Requete& r, const Compte& c);
  void Confirmer(Reponse& w, const Requete& r, const Compte& c);
};

// The place named by the path's `id`: a missing place and an identifier that names none answer the
// same 404; a store failure is logged and answers 500.
std::expected<Lieu, Refus> LieuDeLaRoute(Lieux& lieux, const Requete& r);

void EnregistrerRoutesLieux(Multiplexeur& mux, HandlersLieux& h, Gardes& g);

}  // namespace coeur
