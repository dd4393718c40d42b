#pragma once
// The places and events notebooks over the server: their store and the resolution of identifiers.
#include <optional>
#include <string>

#include "internal/solo/carnets_perso_handlers.hpp"

class Depot;
struct Serveur;

// An identifier resolved for the account: the entry itself when it is the account's, else the
// survivor a merge tombstone names (resoudreParFusion).
class lieuxEtEvenementsDuDepot final : public solo::LieuxEtEvenementsResolus {
 public:
  explicit lieuxEtEvenementsDuDepot(Depot& depot) : depot_(depot) {}
  std::optional<solo::LieuPerso> ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;
  std::optional<solo::Evenement> ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                   const std::string& id) override;

 private:
  Depot& depot_;
};

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeCarnetsPerso {
  explicit groupeCarnetsPerso(Serveur& s);
  groupeCarnetsPerso(const groupeCarnetsPerso&) = delete;
  groupeCarnetsPerso& operator=(const groupeCarnetsPerso&) = delete;

  lieuxEtEvenementsDuDepot carnets;
  solo::HandlersCarnetsPerso handlers;
};

// The places, events and tag cloud routes, registered with the qualification group (step 11).
void enregistrerRoutesCarnetsPerso(Multiplexeur& mux, Serveur& s);
