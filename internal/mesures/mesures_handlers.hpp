#pragma once
// The one route of the measurements: a signed-in account's batch, stored with the time it arrived.
#include "internal/mesures/mesures_cablage.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/socle/quotas.hpp"

namespace mesures {

// Each batch may weigh up to the body's bound and is kept for weeks: one account sends at most
// this many an hour.
inline constexpr Quota QuotaLots{.Famille = "mesures",
                                 .Limite = 120,
                                 .Fenetre = std::chrono::hours(1),
                                 .Message = "120 lots de mesures par heure au plus — réessaie plus tard"};

// Each measurement is a row kept for weeks, whatever the batches it came in.
inline constexpr Quota QuotaMesures{.Famille = "mesures_jour",
                                    .Limite = 5000,
                                    .Fenetre = std::chrono::hours(24),
                                    .Message = "5000 mesures par jour au plus — réessaie plus tard"};

struct Handlers {
  mesures::Depot& Depot;
  DepotQuotas& Quotas;
  Horloge Maintenant{};  // empty: the system's clock

  void Recevoir(Reponse& w, const Requete& r, const Compte& c);

 private:
  Instant maintenant() const;
};

// "POST /v0/mesures" behind Auth.
void EnregistrerRoutesMesures(Multiplexeur& mux, Handlers& h, Gardes& g);

}  // namespace mesures
