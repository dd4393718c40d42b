#pragma once
// The health and readiness probes.
#include "internal/socle/http_fwd.hpp"

struct Pinger;
class EtatArret;

void handleHealth(Reponse& w, const Requete& r);
// Without a database the server still serves (memory mode), but is not ready; nor is it once it
// is stopping, so that a balancer sends it nothing more while it drains.
void handleReady(Pinger* db, const EtatArret* arret, Reponse& w, const Requete& r);
