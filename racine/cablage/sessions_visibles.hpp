#pragma once
// The sessions screen: every live session of the account, addressed by its own identifier (never
// by its token or digest), and closing one or all the others. Behind Session, so a suspended
// account can still close what it left open.
#include <boost/json/fwd.hpp>

#include <string>

#include "internal/identite/sessions.hpp"
#include "internal/socle/http_fwd.hpp"

struct Serveur;

boost::json::object sessionVue(const identite::Session& s, bool courante);
// The digest of the request's session cookie; empty without one.
std::string jetonHashCourant(const Requete& r);

// The screen's routes over the sessions' port, and the cookie that goes when the current one closes.
struct HandlersSessionsVisibles {
  identite::DepotSessionsVisibles& Depot;
  identite::Sessions Sessions;

  void MesSessions(Reponse& w, const Requete& r, const Compte& c) const;
  void FermerSession(Reponse& w, const Requete& r, const Compte& c) const;
  void FermerPartout(Reponse& w, const Requete& r, const Compte& c) const;
};

// "GET /v0/auth/sessions", "DELETE /v0/auth/sessions/{id}", "POST /v0/auth/sessions/fermer-partout".
void enregistrerRoutesSessionsVisibles(Multiplexeur& mux, Serveur& s);
