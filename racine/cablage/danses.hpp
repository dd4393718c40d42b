#pragma once
// The dance vocabulary's routes over the server's store.
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// Step 14 of the route table: the harvest route only when the harvest is on.
void enregistrerRoutesDanses(Multiplexeur& mux, Serveur& s);
