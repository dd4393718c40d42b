#pragma once
// The gallery's handler group over the server, and its thumbnail addresses.
#include "internal/solo/galerie_handlers.hpp"
#include "racine/cablage/stockage_routes.hpp"

struct DepotGalerieEnSession;
struct Serveur;

// Built once at start-up; the routes hold a share of it, so it lives as long as the table.
struct groupeGalerie {
  explicit groupeGalerie(Serveur& s);
  groupeGalerie(const groupeGalerie&) = delete;
  groupeGalerie& operator=(const groupeGalerie&) = delete;

  // The page behind Auth, its session read in the page's own exchange with the store.
  void PageEnUneLecture(Reponse& w, const Requete& r);

  const Serveur& serveur;
  DepotGalerieEnSession& pageEnSession;
  adressesDeVignettes vignettes;
  solo::HandlersGalerie handlers;
  Handler ordinaire;  // the guard's own read, then the page's
};

// Step 12 of the route table: the gallery and the grouping counts.
void enregistrerRoutesRegroupements(Multiplexeur& mux, Serveur& s);
