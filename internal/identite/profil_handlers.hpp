#pragma once
// The profile routes: the owner's full view and replacement, anyone's public view.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string>

#include "internal/identite/profil.hpp"
#include "internal/socle/http_fwd.hpp"

namespace identite {

struct HandlersProfil {
  DepotProfil& Depot;
  ComptesPourProfil& Comptes;

  void Mien(Reponse& w, const Requete& r, const Compte& c);
  void Remplacer(Reponse& w, const Requete& r, const Compte& c);
  void Public(Reponse& w, const Requete& r, const Compte& c);
};

// The owner's view; without a profile, the view of an empty one (lists are never null).
boost::json::object VueProfil(const std::optional<Profil>& p);
// Only the public name, the presentation and the dances: nothing else of the profile leaves it.
boost::json::object VueProfilPublic(const std::string& pseudonyme, const std::optional<Profil>& p);

// "GET /v0/profil", "PUT /v0/profil", "GET /v0/profils/{id}", all behind Auth.
void EnregistrerRoutesProfil(Multiplexeur& mux, HandlersProfil& h, Gardes& g);

}  // namespace identite
