#pragma once
// The routes of applications to announcements and of the training sessions they lead to, over the
// server (step 23).
#include "internal/coeur/annonces_handlers.hpp"
#include "internal/socle/http_fwd.hpp"

struct Serveur;

void enregistrerRoutesCandidatures(Multiplexeur& mux, Serveur& s, coeur::HorlogeAnnonces horloge = {});
