/*
 * Mounts the presence routes over the server's store, with a lookup that turns account identifiers
 * into public initials. The handlers and that lookup live in one shared group, handed to the
 * retaining multiplexer before the routes are registered.
 */
#include "racine/cablage/presences.hpp"

#include <memory>

#include "internal/coeur/presences_handlers.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::map<std::string, std::string>, Erreur> pseudonymesDuDepot::InitialesDe(
    const Contexte& ctx, const std::vector<std::string>& compteIDs) {
  auto comptes = depot_.ComptesParID(ctx, compteIDs);
  // A failed read is passed on as an error, never as an empty map.
  if (!comptes) { return std::unexpected(comptes.error()); }
  std::map<std::string, std::string> initiales;
  // An account the store did not return has no entry here.
  for (const auto& [id, c] : *comptes) { initiales.emplace(id, c.InitialePublique); }
  return initiales;
}

namespace {

struct groupePresences {
  explicit groupePresences(Serveur& s) : pseudonymes(*s.depot), handlers{*s.depot, *s.depot, pseudonymes} {}
  groupePresences(const groupePresences&) = delete;
  groupePresences& operator=(const groupePresences&) = delete;

  // Declared before the handlers, which are built from it.
  pseudonymesDuDepot pseudonymes;
  coeur::HandlersPresences handlers;
};

}  // namespace

void enregistrerRoutesPresences(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupePresences>(s);
  multiplexeurQuiRetient m(mux, groupe);
  coeur::EnregistrerRoutesPresences(m, groupe->handlers, s);
}
