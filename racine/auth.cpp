#include "racine/auth.hpp"

#include <boost/json.hpp>

#include "internal/identite/compte_vues.hpp"
#include "internal/identite/lieu_de_prise_vues.hpp"
#include "racine/depot.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<Compte>, Erreur> comptesDeSession::CompteFrais(const Contexte& ctx, const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

identite::Sessions sessions(const Serveur& s, comptesDeSession& comptes) {
  return identite::Sessions{*s.depot, comptes, s.cookieSecure};
}

boost::json::object compteVue(const Compte& c) { return identite::VueDuCompte(c, {identite::VueDuChoixDeZone(c)}); }

std::optional<Compte> Serveur::compteDeSession(const Contexte& ctx, const Requete& r) const {
  comptesDeSession comptes{*depot};
  return sessions(*this, comptes).Compte(ctx, r);
}

std::expected<void, Erreur> Serveur::ouvrirSession(const Contexte& ctx, Reponse& w, const Requete& r,
                                                   const std::string& compteID) const {
  comptesDeSession comptes{*depot};
  return sessions(*this, comptes).Ouvrir(ctx, w, r, compteID);
}

void Serveur::effacerCookieSession(Reponse& w) const {
  comptesDeSession comptes{*depot};
  sessions(*this, comptes).Effacer(w);
}
