/*
 * Connects the teachers notebook to the store: link reads and writes are forwarded with their
 * results and errors unchanged. Registration builds one group, gives the multiplexer a share of it
 * and returns another to the caller.
 */
#include "racine/cablage/profs.hpp"

#include <memory>

#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> liensDesProfs::LiensDesProfsDuCompte(
    const Contexte& ctx, const std::string& compteID) {
  return depot_.LiensDesProfsDuCompte(ctx, compteID);
}

std::expected<std::map<std::string, std::vector<solo::LienProf>>, Erreur> liensDesProfs::LiensDesProfs(
    const Contexte& ctx, const std::string& compteID, const std::vector<std::string>& profIDs) {
  return depot_.LiensDesProfs(ctx, compteID, profIDs);
}

std::expected<void, Erreur> liensDesProfs::RemplacerLiensProf(const Contexte& ctx, const std::string& compteID,
                                                              const std::string& profID,
                                                              const std::vector<solo::LienProf>& liens) {
  return depot_.RemplacerLiensProf(ctx, compteID, profID, liens);
}

// One store fills every role here, including the three that carnets takes. The handlers come last
// because they receive liens and carnets.
groupeProfs::groupeProfs(Serveur& s)
    : liens(*s.depot), carnets(*s.depot, *s.depot, *s.depot), handlers{*s.depot, liens, carnets} {}

std::shared_ptr<groupeProfs> enregistrerRoutesProfs(Multiplexeur& mux, Serveur& s) {
  auto groupe = std::make_shared<groupeProfs>(s);
  multiplexeurQuiRetient m(mux, groupe);
  solo::EnregistrerRoutesProfs(m, groupe->handlers, s);
  // The caller mounts further routes on this same group, so both sets use the same handlers.
  return groupe;
}
