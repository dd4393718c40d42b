/*
 * Gives the merge routes the notebook entries they work on, as identifiers. An entry named in the
 * path comes back as an ID or a ready refusal; a survivor comes back as an ID with its JSON view,
 * or as nothing. In both cases the ID is read from the record found, not copied from the request.
 */
#include "racine/cablage/carnet_fusion.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/fusion_carnets_handlers.hpp"
#include "internal/solo/profs_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

// The refusal is decided by the ownership check and passed on unchanged.
std::expected<std::string, Refus> carnetsDuCompte::ProfDeLURL(const Requete& r, const Compte& c) {
  auto p = solo::ProfPossede(r, c, resolus_);
  if (!p) { return std::unexpected(std::move(p.error())); }
  return p->ID;
}

std::expected<std::string, Refus> carnetsDuCompte::LieuPersoDeLURL(const Requete& r, const Compte& c) {
  auto l = solo::LieuPersoPossede(r, c, resolus_);
  if (!l) { return std::unexpected(std::move(l.error())); }
  return l->ID;
}

std::expected<std::string, Refus> carnetsDuCompte::EvenementDeLURL(const Requete& r, const Compte& c) {
  auto e = solo::EvenementPossede(r, c, resolus_);
  if (!e) { return std::unexpected(std::move(e.error())); }
  return e->ID;
}

// Writes vue only on success: after an empty result it still holds what the caller put there. The
// reason for a failure is not reported.
std::optional<std::string> carnetsDuCompte::SurvivantDuProf(const Contexte& ctx, const std::string& compteID,
                                                            const std::string& id, boost::json::object& vue) {
  auto p = resolus_.ResoudreProf(ctx, compteID, id);
  if (!p) { return std::nullopt; }
  vue = solo::ProfVue(*p);
  return p->ID;
}

std::optional<std::string> carnetsDuCompte::SurvivantDuLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                                 const std::string& id, boost::json::object& vue) {
  auto l = resolus_.ResoudreLieuPerso(ctx, compteID, id);
  if (!l) { return std::nullopt; }
  vue = solo::LieuPersoVue(*l);
  return l->ID;
}

// ID and view come from the same resolved record, so they cannot describe two different events.
std::optional<std::string> carnetsDuCompte::SurvivantDeLEvenement(const Contexte& ctx, const std::string& compteID,
                                                                  const std::string& id, boost::json::object& vue) {
  auto e = resolus_.ResoudreEvenement(ctx, compteID, id);
  if (!e) { return std::nullopt; }
  vue = solo::EvenementVue(*e);
  return e->ID;
}

namespace {

// Built once at start-up; the routes hold it.
struct groupeFusion {
  // Each member is built from the one before it, so the declaration order below must be kept.
  explicit groupeFusion(Serveur& s)
      : resolus(*s.depot, *s.depot, *s.depot), carnets(resolus), handlers{*s.depot, carnets} {}
  // carnets holds a reference to resolus in this same object; a copy would still refer to the
  // first group's.
  groupeFusion(const groupeFusion&) = delete;
  groupeFusion& operator=(const groupeFusion&) = delete;

  solo::CarnetsResolusParFusion resolus;
  carnetsDuCompte carnets;
  solo::HandlersFusionCarnets handlers;
};

}  // namespace

void enregistrerRoutesFusionCarnets(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeFusion>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesFusionCarnets(m, groupe->handlers, s);
}
