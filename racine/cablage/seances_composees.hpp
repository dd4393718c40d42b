#pragma once
// The composed practice sessions over the server's store.
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// Step 36 of the route table.
void enregistrerRoutesSeancesComposees(Multiplexeur& mux, Serveur& s);
