#pragma once
// The two wrappers around the route table.
#include <string>

#include "internal/socle/http_fwd.hpp"

// Every answer under /v0/ must never be stored by a cache, the multiplexer's own 404 included.
Handler sansCache(Handler suivant);
// CORS for the one configured front-end origin; every OPTIONS request is answered here.
Handler avecCORS(std::string origine, Handler suivant);
