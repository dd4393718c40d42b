#pragma once
// Session wiring of the server and the account view.
#include <boost/json/fwd.hpp>

#include "internal/identite/sessions.hpp"

class Depot;
struct Serveur;

// A Sessions over the server's store and cookie flag.
identite::Sessions sessions(const Serveur& s);

// The account view with the shooting-zone regime fragment: 18 keys.
boost::json::object compteVue(const Compte& c);
