// What anyone reads: the latest publication only, never the working list.
#include "internal/commun/glossaire.hpp"

#include <boost/json.hpp>

#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"

namespace commun {

namespace json = boost::json;

void HandlersGlossaire::ServirGlossaire(Reponse& w, const Requete& r) {
  auto publie = Depot.GlossairePublie(r.Ctx());
  if (!publie) { return RepondreEchec(w, r, publie.error()); }
  json::array termes;
  // Before the first publication the answer is still 200, with version 0, no terms and no
  // "publie_le". Real numbers start at 1, so 0 cannot be mistaken for a publication.
  if (!*publie) { return WriteJSON(w, 200, json::object{{"termes", std::move(termes)}, {"version", 0}}); }
  termes.reserve((*publie)->Termes.size());
  for (const TermePublie& t : (*publie)->Termes) {
    termes.push_back(json::object{{"danse", t.Danse}, {"terme", t.Terme}});
  }
  WriteJSON(w, 200, json::object{{"publie_le", TempsRFC3339((*publie)->Version.PublieLe)},
                                 {"termes", std::move(termes)},
                                 {"version", (*publie)->Version.Numero}});
}

void HandlersGlossaire::VersionDuGlossaire(Reponse& w, const Requete& r) {
  auto versions = Depot.VersionsGlossaire(r.Ctx());
  if (!versions) { return RepondreEchec(w, r, versions.error()); }
  // The list is ascending, so its last entry is the latest. With versions 1, 2 and 3 the answer is
  // 3; with none it is 0, as in ServirGlossaire, so a client can compare the two numbers directly.
  const std::int64_t numero = versions->empty() ? 0 : versions->back().Numero;
  WriteJSON(w, 200, json::object{{"version", numero}});
}

}  // namespace commun
