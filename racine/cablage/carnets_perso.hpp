#pragma once
// The places and events notebooks over the server: their store and the resolution of identifiers.
#include <memory>

#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/fusion_carnets.hpp"

struct Serveur;

// Built once at start-up; the routes hold it, so it lives exactly as long as the table.
struct groupeCarnetsPerso {
  explicit groupeCarnetsPerso(Serveur& s);
  groupeCarnetsPerso(const groupeCarnetsPerso&) = delete;
  groupeCarnetsPerso& operator=(const groupeCarnetsPerso&) = delete;

  solo::CarnetsResolusParFusion carnets;
  solo::HandlersCarnetsPerso handlers;
};

// The places, events and tag cloud routes (step 11, after the teachers); the group, for the import
// gate that mounts its routes.
std::shared_ptr<groupeCarnetsPerso> enregistrerRoutesCarnetsPerso(Multiplexeur& mux, Serveur& s);
