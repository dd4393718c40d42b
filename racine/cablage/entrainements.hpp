#pragma once
// The cards, trainings and training sessions over the server's store.
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// Step 33 of the route table.
void enregistrerRoutesEntrainements(Multiplexeur& mux, Serveur& s);
