/*
 * Mounts two separate route groups, local sign-in and consent to the terms, each over a narrow
 * adapter that forwards to the store unchanged. The sign-in group also takes the server's sessions
 * and key derivations, while the consent group needs nothing but the store.
 */
#include "racine/cablage/porte_locale.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/identite/conditions.hpp"
#include "internal/identite/porte_locale_handlers.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/transverse/personas.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

// No account for this address is an empty optional; the error side is kept for a store that
// failed.
std::expected<std::optional<Compte>, Erreur> depotPorteLocale::CompteParEmail(const Contexte& ctx,
                                                                            const std::string& email) {
  return depot_.CompteParEmail(ctx, email);
}

std::expected<Compte, Erreur> depotPorteLocale::CreerCompte(const Contexte& ctx, const Compte& c) {
  return depot_.CreerCompte(ctx, c);
}

std::expected<void, Erreur> depotPorteLocale::SupprimerSession(const Contexte& ctx, const std::string& hash) {
  return depot_.SupprimerSession(ctx, hash);
}

std::expected<std::optional<Compte>, Erreur> comptesPourConditions::CompteParID(const Contexte& ctx,
                                                                              const std::string& id) {
  return depot_.CompteParID(ctx, id);
}

namespace {

struct groupePorteLocale {
  // The server's derivations must be set before this runs, since *argon is dereferenced here.
  // Members initialise in declaration order, so argon and depot are ready when handlers takes
  // them.
  explicit groupePorteLocale(Serveur& s)
      : argon(s.argon), depot(*s.depot), handlers{depot, sessions(s), compteVue, *argon, estAdresseDeRecette} {}
  groupePorteLocale(const groupePorteLocale&) = delete;
  groupePorteLocale& operator=(const groupePorteLocale&) = delete;

  // The group holds its own share, so the derivations given to handlers last as long as the group
  // does.
  std::shared_ptr<identite::Derivations> argon;
  depotPorteLocale depot;
  identite::HandlersPorteLocale handlers;
};

struct groupeConditions {
  explicit groupeConditions(Depot& depot) : comptes(depot), handlers{depot, comptes, compteVue} {}
  groupeConditions(const groupeConditions&) = delete;
  groupeConditions& operator=(const groupeConditions&) = delete;

  // Stays before handlers, which is built from it.
  comptesPourConditions comptes;
  identite::HandlersConditions handlers;
};

}  // namespace

void enregistrerRoutesAuth(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupePorteLocale>(s);
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesPorteLocale(m, groupe->handlers, s);
}

// Passes on the store alone when building the group; the server itself is needed just for mounting
// the routes.
void enregistrerRoutesConsentement(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeConditions>(*s.depot);
  multiplexeurQuiRetient m(mux, groupe);
  identite::EnregistrerRoutesConditions(m, groupe->handlers, s);
}
