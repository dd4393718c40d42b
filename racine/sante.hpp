#pragma once
// The health and readiness probes.
#include "internal/socle/http_fwd.hpp"

struct Pinger;

void handleHealth(Reponse& w, const Requete& r);
// Without a database the server still serves (memory mode), but is not ready.
void handleReady(Pinger* db, Reponse& w, const Requete& r);
