#include "racine/cablage/carnets_perso.hpp"

#include <memory>

#include "racine/cablage/carnet_fusion.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::optional<solo::LieuPerso> lieuxEtEvenementsDuDepot::ResoudreLieuPerso(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const std::string& id) {
  return resoudreParFusion<solo::LieuPerso>(depot_, ctx, compteID, solo::kDomaineLieuPerso, id,
                                            [&](const std::string& cle) { return depot_.LieuPersoParID(ctx, cle); });
}

std::optional<solo::Evenement> lieuxEtEvenementsDuDepot::ResoudreEvenement(const Contexte& ctx,
                                                                           const std::string& compteID,
                                                                           const std::string& id) {
  return resoudreParFusion<solo::Evenement>(depot_, ctx, compteID, solo::kDomaineEvenement, id,
                                            [&](const std::string& cle) { return depot_.EvenementParID(ctx, cle); });
}

groupeCarnetsPerso::groupeCarnetsPerso(Serveur& s) : carnets(*s.depot), handlers{*s.depot, carnets} {}

void enregistrerRoutesCarnetsPerso(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeCarnetsPerso>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesCarnetsPerso(m, groupe->handlers, s);
}
