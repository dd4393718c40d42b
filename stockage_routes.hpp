#pragma once
// The storage group over the server: the store's usage, the tier adapter and the server's object store.
#include "bornes_gratuit.hpp"
#include "internal/solo/stockage_handlers.hpp"

class Depot;
struct Serveur;

// Built once at start-up; the routes hold a share of it, so it lives as long as the table.
struct groupeStockage {
  explicit groupeStockage(Serveur& s);
  groupeStockage(const groupeStockage&) = delete;
  groupeStockage& operator=(const groupeStockage&) = delete;

  bornesDuMagasin bornes;
  solo::HandlersStockage handlers;
};

// Step 16 of the route table.
void enregistrerRoutesStockage(Multiplexeur& mux, Serveur& s);
