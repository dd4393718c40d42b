#include "racine/auth.hpp"

#include <boost/json.hpp>

#include "internal/identite/compte_vues.hpp"
#include "internal/identite/lieu_de_prise_vues.hpp"
#include "racine/depot/composite.hpp"
#include "racine/transverse/personas.hpp"
#include "racine/serveur.hpp"

identite::Sessions sessions(const Serveur& s) { return identite::Sessions{*s.depot, s.cookieSecure}; }

boost::json::object compteVue(const Compte& c) { return identite::VueDuCompte(c, {identite::VueDuChoixDeZone(c)}); }

std::optional<Compte> Serveur::compteOuvert(std::optional<Compte> c) const {
  // A persona's session was opened without any password: once the acceptance mode is off, it and
  // any other session of the personas' domain open nothing.
  if (c && !recette && estAdresseDeRecette(c->EmailPrincipal)) { return std::nullopt; }
  return c;
}

std::expected<std::string, Erreur> Serveur::ouvrirSession(const Contexte& ctx, const Requete& r,
                                                          const std::string& compteID) const {
  return sessions(*this).Ouvrir(ctx, r, compteID);
}

std::string Serveur::cookieSessionEfface() const { return sessions(*this).CookieEfface(); }
