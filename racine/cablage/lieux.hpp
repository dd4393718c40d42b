#pragma once
// The community place routes over the server (step 26).
#include "internal/socle/http_fwd.hpp"

struct Serveur;

void enregistrerRoutesLieux(Multiplexeur& mux, Serveur& s);
