#pragma once
// The zone and proximity routes over the server (steps 24 and 25).
#include "internal/socle/http_fwd.hpp"

struct Serveur;

void enregistrerRoutesZones(Multiplexeur& mux, Serveur& s);
void enregistrerRoutesProximite(Multiplexeur& mux, Serveur& s);
