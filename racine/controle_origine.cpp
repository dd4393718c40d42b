/*
 * Builds the list of allowed origins from the environment and wraps a handler so that browser
 * writes from elsewhere are answered 403. Configured values and the request's Origin go through
 * the same normalisation, so plain string equality decides. The configuration is moved into the
 * returned handler, and requests only read it.
 */
#include "racine/controle_origine.hpp"

#include <algorithm>
#include <utility>

#include "internal/socle/ascii.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/utf8.hpp"

namespace {

bool methodeSure(std::string_view m) { return m == "GET" || m == "HEAD" || m == "OPTIONS"; }

}  // namespace

std::string formeOrigine(std::string_view s) {
  std::string o = MinusculesASCII(RognerEspaces(s));
  const auto schema = o.find("://");
  if (schema == std::string::npos) { return o; }
  // The search starts past the scheme's own slashes, which would otherwise match first. For https,
  // `schema` is 5 and the search begins at 8.
  if (auto fin = o.find_first_of("/?#", schema + 3); fin != std::string::npos) { o.resize(fin); }
  const std::string_view nom = std::string_view(o).substr(0, schema);
  for (auto [s2, port] : {std::pair{"https", ":443"}, std::pair{"http", ":80"}}) {
    if (nom == s2 && o.ends_with(port)) { o.resize(o.size() - std::string_view(port).size()); }
  }
  return o;
}

ControleOrigine controleOrigineDepuisEnv(const Environnement& env) {
  ControleOrigine c;
  for (std::string_view nom : {"VELKOR_API_APP_ORIGIN", "VELKOR_API_CORS_ORIGIN", "VELKOR_API_ORIGINE_PUBLIQUE"}) {
    std::string o = formeOrigine(env(nom));
    // Only a real origin can be allowed: "null" is what sandboxed and privacy-stripped pages send.
    if (o.find("://") == std::string::npos) { continue; }
    if (std::find(c.Origines.begin(), c.Origines.end(), o) == c.Origines.end()) { c.Origines.push_back(std::move(o)); }
  }
  return c;
}

Handler avecControleOrigine(ControleOrigine config, Handler suivant) {
  return [config = std::move(config), suivant = std::move(suivant)](Reponse& w, const Requete& r) {
    if (methodeSure(r.Methode) || !r.AEnTete("Origin")) { return suivant(w, r); }
    bool admise = false;
    if (config.Origines.empty()) {
      admise = MinusculesASCII(RognerEspaces(r.EnTete("Sec-Fetch-Site"))) != "cross-site";
    } else {
      // "null" matches nothing here, since the configured list holds only texts with "://".
      const std::string origine = formeOrigine(r.EnTete("Origin"));
      admise = std::find(config.Origines.begin(), config.Origines.end(), origine) != config.Origines.end();
    }
    if (!admise) { return WriteErr(w, 403, "origine refusée"); }
    suivant(w, r);
  };
}
