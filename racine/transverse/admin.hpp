#pragma once
// The administrators' back office: the account list and statistics, suspension and manual
// verification, the orphan-object journal. Every route is behind Admin.
#include <boost/json/fwd.hpp>

#include "internal/socle/http_fwd.hpp"

struct Serveur;

// The nine keys of an account as the back office sees it, in byte order.
boost::json::object compteAdminVue(const Compte& c);

void handleAdminComptes(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);
// Four exact counts: every account, the verified members, the suspended accounts, the places.
void handleAdminStats(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);
void handleAdminSuspendre(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);
void handleAdminVerifier(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);
// The orphan-object journal, oldest entry first.
void handleAdminObjetsOrphelins(const Serveur& s, Reponse& w, const Requete& r, const Compte& admin);

// Step 28 of the route table.
void enregistrerRoutesAdmin(Multiplexeur& mux, Serveur& s);
