#pragma once
// The gallery's handler group over the server, and its thumbnail addresses.
#include <expected>
#include <memory>
#include <string>

#include "internal/socle/gardes.hpp"
#include "internal/socle/refus.hpp"
#include "internal/solo/galerie_handlers.hpp"
#include "racine/cablage/stockage_routes.hpp"

struct DepotGalerieEnSession;
struct Serveur;

// Built once at start-up; the routes hold a share of it, so it lives as long as the table.
struct groupeGalerie {
  explicit groupeGalerie(Serveur& s);
  groupeGalerie(const groupeGalerie&) = delete;
  groupeGalerie& operator=(const groupeGalerie&) = delete;

  // The refusal of the page's filters, answered once the guard let the request through, or its read.
  using pageLue = std::expected<std::expected<solo::PageGalerie, Erreur>, Refus>;
  // The page read with the session that asks for it, in one operation of the store (AuthAvec).
  LuAvecSession<pageLue> LirePage(const Requete& r, const std::string& hashJeton);
  void RepondrePage(Reponse& w, const Requete& r, const Compte& c, pageLue& lue);

  const Serveur& serveur;
  DepotGalerieEnSession& pageEnSession;
  adressesDeVignettes vignettes;
  solo::HandlersGalerie handlers;
};

// Step 12 of the route table: the gallery and the grouping counts; the group, for the import gate
// that mounts the gallery's page.
std::shared_ptr<groupeGalerie> enregistrerRoutesGalerie(Multiplexeur& mux, Serveur& s);
