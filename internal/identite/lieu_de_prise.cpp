#include "internal/identite/lieu_de_prise.hpp"

#include "internal/identite/comptes.hpp"

namespace identite {

namespace {
// A "toujours" stamped under older terms no longer counts by itself: new terms never re-arm an old yes.
bool ToujoursCourant(const Compte& c) {
  return c.LieuPriseChoix == "toujours" && c.LieuPriseChoixVersion == VersionConditionsCourante;
}
}  // namespace

bool ChoixZonePriseValide(std::string_view choix) {
  return choix == ChoixZoneDemander || choix == "toujours" || choix == "jamais";
}

bool ZonePriseAutorisee(const Compte* c, bool pourCetteFois) {
  if (c == nullptr || c->LieuPriseChoix == "jamais") { return false; }
  return ToujoursCourant(*c) || pourCetteFois;
}

bool ZoneDePriseADemander(const Compte& c) { return c.LieuPriseChoix != "jamais" && !ToujoursCourant(c); }

}  // namespace identite
