#pragma once
// Cross-site request forgery: the session cookie may travel with SameSite=None, so a write sent by
// a browser from another site must be refused before any handler runs.
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/http_fwd.hpp"
#include "racine/config.hpp"

struct ControleOrigine {
  // The front end's and the server's own public origins, as "scheme://host[:port]" in lower case.
  // Empty: nothing configured, the browser's Sec-Fetch-Site marking decides.
  std::vector<std::string> Origines{};
};

// VELKOR_API_APP_ORIGIN, VELKOR_API_CORS_ORIGIN and VELKOR_API_ORIGINE_PUBLIQUE; a value with a
// path keeps only its origin.
ControleOrigine controleOrigineDepuisEnv(const Environnement& env);

// "scheme://host[:port]" in lower case, the default port of http and https left out; the text
// lowered and trimmed when it has no scheme ("null" stays "null").
std::string formeOrigine(std::string_view s);

// Every request but GET, HEAD and OPTIONS that carries an Origin header must come from an allowed
// origin (or, with none configured, must not be marked Sec-Fetch-Site: cross-site); otherwise
// 403 {"error":"origine refusée"}. Requests without Origin (workers, the importer) pass.
Handler avecControleOrigine(ControleOrigine config, Handler suivant);
