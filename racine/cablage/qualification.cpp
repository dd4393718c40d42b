#include "racine/cablage/qualification.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> liensDesProfs::LiensDesProfsDuCompte(
    const Contexte& ctx, const std::string& compteID) {
  return depot_.LiensDesProfsDuCompte(ctx, compteID);
}

std::expected<void, Erreur> liensDesProfs::RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                              const std::string& profID,
                                                              const std::vector<solo::LienProf>& liens) {
  return depot_.RemplacerLiensProf(ctx, compteID, profID, liens);
}

std::expected<std::optional<solo::AdhesionM16>, Erreur> cerclesDuProf::AdhesionDe(const Contexte& ctx,
                                                                                 const std::string& espaceID,
                                                                                 const std::string& compteID) {
  auto a = adhesions_.AdhesionDe(ctx, espaceID, compteID);
  if (!a) { return std::unexpected(a.error()); }
  if (!*a) { return std::nullopt; }
  return solo::AdhesionM16{.Statut = (*a)->Statut};
}

groupeQualification::groupeQualification(Serveur& s)
    : liens(*s.depot),
      cercles(*s.depot),
      carnets(*s.depot),
      vignettes(s),
      handlers{*s.depot, *s.depot, liens, cercles, carnets, vignettes, {*s.depot, carnets}} {}

std::shared_ptr<groupeQualification> enregistrerRoutesQualification(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeQualification>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesQualification(m, groupe->handlers, s);
  return groupe;
}
