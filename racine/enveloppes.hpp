#pragma once
// The two wrappers around the route table, and the front-end origin's cross-origin headers.
#include <string>

#include "internal/socle/http_fwd.hpp"
#include "plateforme/http/serveur.hpp"

// Every answer under /v0/ must never be stored by a cache, the multiplexer's own 404 included.
Handler sansCache(Handler suivant);
// The headers that let the pages of the front-end origin read an answer, with credentials; none
// when the origin is empty.
plateforme::OrigineCroisee CORSDe(std::string origine);
// CORS for the one configured front-end origin; every OPTIONS request is answered here.
Handler avecCORS(std::string origine, Handler suivant);
// Both sides at once, from one source, so they cannot say different things: the wrapper around
// `racine`, and the same headers on the answers the listener writes itself. Nothing when the
// origin is empty.
void armerCORS(const std::string& origine, Handler& racine, plateforme::OptionsServeur& options);
