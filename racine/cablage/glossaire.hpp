#pragma once
// The glossary's routes over the server's store.
#include "internal/socle/http_fwd.hpp"

struct Serveur;

// Step 37 of the route table.
void enregistrerRoutesGlossaire(Multiplexeur& mux, Serveur& s);
