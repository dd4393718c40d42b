#include "racine/cablage/carnet_fusion.hpp"

#include <boost/json.hpp>

#include <memory>

#include "internal/solo/carnets_perso_handlers.hpp"
#include "internal/solo/qualification_vues.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::optional<solo::Prof> carnetsResolus::ResoudreProf(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& profID) {
  return resoudreParFusion<solo::Prof>(depot_, ctx, compteID, solo::kDomaineProf, profID,
                                       [&](const std::string& id) { return depot_.ProfParID(ctx, id); });
}

std::optional<solo::LieuPerso> carnetsResolus::ResoudreLieuPerso(const Contexte& ctx, const std::string& compteID,
                                                                 const std::string& id) {
  return lieuxEtEvenements_.ResoudreLieuPerso(ctx, compteID, id);
}

std::optional<solo::Evenement> carnetsResolus::ResoudreEvenement(const Contexte& ctx, const std::string& compteID,
                                                                 const std::string& id) {
  return lieuxEtEvenements_.ResoudreEvenement(ctx, compteID, id);
}

std::expected<std::string, Refus> carnetsDuCompte::ProfDeLURL(const Requete& r, const Compte& c) {
  auto p = carnet_.ProfPossede(r, c);
  if (!p) { return std::unexpected(std::move(p.error())); }
  return p->ID;
}

std::expected<std::string, Refus> carnetsDuCompte::LieuPersoDeLURL(const Requete& r, const Compte& c) {
  auto l = carnet_.Perso.LieuPersoPossede(r, c);
  if (!l) { return std::unexpected(std::move(l.error())); }
  return l->ID;
}

std::expected<std::string, Refus> carnetsDuCompte::EvenementDeLURL(const Requete& r, const Compte& c) {
  auto e = carnet_.Perso.EvenementPossede(r, c);
  if (!e) { return std::unexpected(std::move(e.error())); }
  return e->ID;
}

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

std::optional<std::string> carnetsDuCompte::SurvivantDeLEvenement(const Contexte& ctx, const std::string& compteID,
                                                                  const std::string& id, boost::json::object& vue) {
  auto e = resolus_.ResoudreEvenement(ctx, compteID, id);
  if (!e) { return std::nullopt; }
  vue = solo::EvenementVue(*e);
  return e->ID;
}

namespace {

// Built once at start-up with a notebook group of its own for the ownership checks; the routes
// hold it.
struct groupeFusion {
  explicit groupeFusion(Serveur& s)
      : carnet(s), carnets(carnet.handlers, carnet.carnets), handlers{*s.depot, carnets} {}
  groupeFusion(const groupeFusion&) = delete;
  groupeFusion& operator=(const groupeFusion&) = delete;

  groupeQualification carnet;
  carnetsDuCompte carnets;
  solo::HandlersFusion handlers;
};

}  // namespace

void enregistrerRoutesFusionCarnets(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeFusion>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesFusionCarnets(m, groupe->handlers, s);
}
