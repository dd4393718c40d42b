/*
 * Gives the qualification sheet its store, its membership check and its notebook resolution, then
 * mounts its routes. The group is shared between the multiplexer and the caller.
 */
#include "racine/cablage/qualification.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<solo::AdhesionAuCours>, Erreur> cerclesDuProf::AdhesionDe(const Contexte& ctx,
                                                                                     const std::string& espaceID,
                                                                                     const std::string& compteID) {
  auto a = adhesions_.AdhesionDe(ctx, espaceID, compteID);
  if (!a) { return std::unexpected(a.error()); }
  // No membership is a successful answer with nothing in it, distinct from the error returned
  // above when the read fails.
  if (!*a) { return std::nullopt; }
  return solo::AdhesionAuCours{.Statut = (*a)->Statut};
}

// The handlers are initialised last, since they receive cercles and carnets.
groupeQualification::groupeQualification(Serveur& s)
    : cercles(*s.depot), carnets(*s.depot, *s.depot, *s.depot), handlers{*s.depot, *s.depot, cercles, carnets} {}

std::shared_ptr<groupeQualification> enregistrerRoutesQualification(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeQualification>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesQualification(m, groupe->handlers, s);
  return groupe;
}
