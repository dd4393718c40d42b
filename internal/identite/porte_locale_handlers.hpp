#pragma once
// The local gate's routes: sign-up, sign-in, sign-out and the signed-in account's own view.
#include <boost/json/fwd.hpp>

#include <functional>
#include <string_view>

#include "internal/identite/porte_locale.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/socle/http_fwd.hpp"

namespace identite {

// The account view the server answers with (compteVue).
using VueDeCompte = std::function<boost::json::object(const Compte&)>;

struct HandlersPorteLocale {
  DepotPorteLocale& Depot;
  identite::Sessions Sessions;
  VueDeCompte FicheDuCompte{};
  Derivations& Argon;
  // An address no one may sign up with (the acceptance personas' domain); empty: none is.
  std::function<bool(std::string_view email)> AdresseReservee{};

  void Inscrire(Reponse& w, const Requete& r);
  void Connecter(Reponse& w, const Requete& r);
  void Deconnecter(Reponse& w, const Requete& r);
  void FicheDeMonCompte(Reponse& w, const Requete& r, const Compte& c);
};

// "POST /v0/auth/inscription", "POST /v0/auth/connexion", "POST /v0/auth/deconnexion" (no guard),
// "GET /v0/auth/moi" (Auth).
void EnregistrerRoutesPorteLocale(Multiplexeur& mux, HandlersPorteLocale& h, Gardes& g);

}  // namespace identite
