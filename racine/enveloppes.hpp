#pragma once
// The wrappers around the route table, and the front-end origin's cross-origin headers.
#include <optional>
#include <string>

#include "internal/socle/http_fwd.hpp"
#include "internal/socle/refus.hpp"
#include "plateforme/http/serveur.hpp"

// Every answer under /v0/ must never be stored by a cache, the multiplexer's own 404 included.
Handler sansCache(Handler suivant);
// A query value that is not UTF-8 text, or holds U+0000, is answered 400 on every path before any
// route reads it: PostgreSQL would cut it at the NUL or refuse its bytes, memory would compare it
// as it is, and the same request would get a different page per store, or a 500.
Handler sansRequeteIllisible(Handler suivant);
// That refusal, for a route's check that runs on the header alone, before the table; none when
// every value reads.
std::optional<Refus> refusRequeteIllisible(const Requete& r);
// The headers that let the pages of the front-end origin read an answer, with credentials; none
// when the origin is empty.
plateforme::OrigineCroisee corsDe(std::string origine);
// CORS for the one configured front-end origin; every OPTIONS request is answered here.
Handler avecCORS(std::string origine, Handler suivant);
// The route table as the listener serves it, and the headers of the listener's own answers.
struct RacineServie {
  Handler Racine{};
  plateforme::OrigineCroisee CORS{};
};
// Both sides at once, from one source, so they cannot say different things: `racine` wrapped, and
// the same headers for the answers the listener writes itself. Nothing added when the origin is
// empty. The table is taken and handed back by value: a caller that passed it by reference and read
// it again beside this call would serve the unwrapped copy, depending on the order of evaluation.
RacineServie armerCORS(const std::string& origine, Handler racine);
